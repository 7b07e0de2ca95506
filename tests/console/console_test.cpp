#include "console.h"
#include "keyboard.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Position {
    int column, row;
};

Position cursor() { return {display.cursor_column, display.cursor_row}; }

// Fill row `row` with a letter so a scroll can be seen.
void mark_row(int row, uint8_t c)
{
    for (int column = 1; column <= 80; ++column)
        display.screen_buffer[(row - 1) * 160 + (column - 1) * 2] = c;
}

}  // namespace

// Guards against the cursor rules of the output drifting: wrap, scroll,
// backspace at column 1, CR, LF, bell, out-of-range positions.
TEST(OutputRules, CursorAfterEachCharacter)
{
    struct Case {
        const char* what;
        Position start;
        std::vector<uint8_t> written;
        Position expected;
        bool scrolled;
    };
    const Case cases[] = {
        {"letter", {5, 3}, {'a'}, {6, 3}, false},
        {"column 80 wraps", {80, 10}, {'a'}, {1, 11}, false},
        {"cell (80, 25) scrolls", {80, 25}, {'a'}, {1, 25}, true},
        {"backspace", {5, 3}, {8}, {4, 3}, false},
        {"backspace at column 1 stays", {1, 7}, {8}, {1, 7}, false},
        {"carriage return", {40, 9}, {13}, {1, 9}, false},
        {"line feed keeps the column", {40, 9}, {10}, {40, 10}, false},
        {"line feed on row 25 scrolls", {40, 25}, {10}, {40, 25}, true},
        {"bell does not move", {40, 9}, {7}, {40, 9}, false},
        {"other control codes are characters", {40, 9}, {1, 9, 27}, {43, 9}, false},
        {"CR LF on row 25", {12, 25}, {13, 10}, {1, 25}, true},
    };
    for (const Case& c : cases) {
        fresh_console();
        mark_row(2, 'X');
        set_cursor_pos(static_cast<uint8_t>(c.start.column), static_cast<uint8_t>(c.start.row));
        for (uint8_t ch : c.written)
            console_output(ch);
        EXPECT_EQ(cursor().column, c.expected.column) << c.what;
        EXPECT_EQ(cursor().row, c.expected.row) << c.what;
        EXPECT_EQ(cell_at(1, 1).character == 'X', c.scrolled) << c.what;
    }
}

// Guards against a scroll filling the new bottom row with the wrong attribute
// or writes landing on the wrong cell.
TEST(OutputRules, WritesAndScrollUseTextAttribute)
{
    fresh_console();
    text_attribute = 0x1E;
    set_cursor_pos(80, 25);
    console_output('z');
    EXPECT_EQ(cell_at(80, 24).character, 'z');
    EXPECT_EQ(cell_at(80, 24).attribute, 0x1E);
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(cell_at(column, 25).character, ' ');
        EXPECT_EQ(cell_at(column, 25).attribute, 0x1E);
    }
    // Backspace erases nothing.
    set_cursor_pos(80, 24);
    console_output(8);
    EXPECT_EQ(cell_at(80, 24).character, 'z');
}

// Guards against a half-applied out-of-range cursor move.
TEST(Console, SetCursorPosOutOfRangeChangesNothing)
{
    const Position bad[] = {{81, 5}, {0, 5}, {5, 0}, {5, 26}, {255, 255}};
    for (Position p : bad) {
        fresh_console();
        set_cursor_pos(10, 12);
        set_cursor_pos(static_cast<uint8_t>(p.column), static_cast<uint8_t>(p.row));
        EXPECT_EQ(cursor().column, 10);
        EXPECT_EQ(cursor().row, 12);
    }
}

// Guards against set_text_colour touching the background or keeping blink.
TEST(Console, SetTextColour)
{
    struct Case {
        uint8_t before, colour, after;
    };
    const Case cases[] = {{0x1F, 11, 0x1B}, {0x9F, 11, 0x1B}, {0x1F, 27, 0x9B}, {0x07, 0, 0x00}, {0x70, 16, 0xF0}};
    for (const Case& c : cases) {
        text_attribute = c.before;
        set_text_colour(c.colour);
        EXPECT_EQ(text_attribute, c.after) << int(c.before) << " " << int(c.colour);
    }
}

// Guards against clear_screen ignoring the text attribute or the cursor.
TEST(Console, ClearScreenAndShowImage)
{
    fresh_console();
    set_text_colour(9);
    set_cursor_pos(30, 20);
    clear_screen();
    EXPECT_EQ(cell_at(1, 1).attribute, 0x09);
    EXPECT_EQ(cell_at(80, 25).attribute, 0x09);
    EXPECT_EQ(cell_at(40, 12).character, ' ');
    EXPECT_EQ(cursor().column, 1);
    EXPECT_EQ(cursor().row, 1);

    std::vector<uint8_t> canvas(16000, 0);
    for (std::size_t i = 0; i < canvas.size(); i += 2) {
        canvas[i] = static_cast<uint8_t>(i < SCREEN_BYTES ? 'A' : 'B');
        canvas[i + 1] = 0x4F;
    }
    set_cursor_pos(7, 8);
    show_image(canvas);
    EXPECT_EQ(cell_at(80, 25).character, 'A');
    EXPECT_EQ(cell_at(80, 25).attribute, 0x4F);
    EXPECT_EQ(cursor().column, 7);
    EXPECT_EQ(text_attribute, 0x09);
}

// Guards against a fresh screen or text mode 3 leaving anything of the run
// behind: palette, font, cursor, cells.
TEST(Console, TextMode3RestoresStandardState)
{
    fresh_console();
    EXPECT_EQ(text_attribute, 0x07);
    std::memset(display.dac, 0, PALETTE_BYTES);
    display.font[65 * 16] = 0xFF;
    set_cursor_shape(7, 0);
    set_text_colour(11);
    write_text("hello");
    set_text_mode_3();
    EXPECT_EQ(0, std::memcmp(display.dac, standard_palette.data(), PALETTE_BYTES));
    EXPECT_EQ(0, std::memcmp(display.font, standard_font, FONT_BYTES));
    EXPECT_EQ(cell_at(1, 1).character, ' ');
    EXPECT_EQ(cell_at(1, 1).attribute, 0x07);
    EXPECT_EQ(display.cursor_start, 6);
    EXPECT_EQ(display.cursor_end, 7);
    EXPECT_TRUE(cursor_visible(display));
    set_cursor_shape(7, 0);
    EXPECT_FALSE(cursor_visible(display));
}

// Guards against the 16 text colours showing the wrong DAC levels.
TEST(Console, StandardPaletteTable)
{
    const uint8_t rgb[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                                {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int colour = 0; colour < 16; ++colour)
        for (int component = 0; component < 3; ++component)
            EXPECT_EQ(standard_palette[colour_palette_entry[colour] * 3 + component], rgb[colour][component]) << colour;
}
