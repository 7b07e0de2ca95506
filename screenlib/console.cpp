// The screen side of the console: the model of colour text video memory,
// the DAC, the font and the hardware cursor, and the cursor-based output
// rules (wrap at column 80, scroll at row 25, BS/CR/LF/bell).
#include "console.h"

#include "failure.h"
#include "host.h"
#include "keyboard.h"

#include <algorithm>
#include <array>
#include <cstring>

Display display;
uint8_t text_attribute = 0x07;

const uint8_t colour_palette_entry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

namespace {

// Entries 0-63 hold the EGA colours the BIOS loads for mode 3 (bits 0-2 the
// two-thirds levels of blue, green, red, bits 3-5 the one-third levels);
// the entries above 63 are black.
constexpr std::array<uint8_t, PALETTE_BYTES> make_standard_palette()
{
    std::array<uint8_t, PALETTE_BYTES> dac{};
    for (int i = 0; i < 64; ++i) {
        dac[i * 3 + 0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
        dac[i * 3 + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
        dac[i * 3 + 2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
    }
    return dac;
}

// Fill a stretch of cells with spaces in the text attribute.
void blank_cells(std::size_t first_byte, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        display.screen_buffer[first_byte + i * 2] = ' ';
        display.screen_buffer[first_byte + i * 2 + 1] = text_attribute;
    }
}

// Move rows 2-25 up one row and blank row 25.
void scroll_up()
{
    std::memmove(display.screen_buffer, display.screen_buffer + 160, SCREEN_BYTES - 160);
    blank_cells(SCREEN_BYTES - 160, SCREEN_COLUMNS);
}

// Move the cursor to the next row, scrolling on row 25.
void line_feed()
{
    if (display.cursor_row == SCREEN_ROWS)
        scroll_up();
    else
        ++display.cursor_row;
}

}  // namespace

constexpr std::array<uint8_t, PALETTE_BYTES> standard_palette = make_standard_palette();

FieldString field_string(std::string_view text)
{
    FieldString field;
    field.length = static_cast<uint8_t>(std::min<std::size_t>(text.size(), sizeof field.text));
    std::memcpy(field.text, text.data(), field.length);
    return field;
}

void console_init()
{
    set_text_mode_3();
    text_attribute = cell_at(display.cursor_column, display.cursor_row).attribute & 0x7F;
    keyboard_init();
}

bool cursor_visible(const Display& state)
{
    return state.cursor_start <= state.cursor_end && state.cursor_start < 32;
}

void show_image(ScreenImage image)
{
    std::memcpy(display.screen_buffer, image.data(), std::min(image.size(), SCREEN_BYTES));
}

void set_cursor_shape(uint8_t start, uint8_t end)
{
    display.cursor_start = start;
    display.cursor_end = end;
}

void set_cursor_pos(uint8_t column, uint8_t row)
{
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS)
        return;
    display.cursor_column = column;
    display.cursor_row = row;
}

void set_text_colour(uint8_t colour)
{
    if (colour < 16)
        text_attribute = static_cast<uint8_t>((text_attribute & 0x70) | colour);
    else
        text_attribute = static_cast<uint8_t>((text_attribute & 0x70) | (colour & 0x0F) | 0x80);
}

void console_output(uint8_t c)
{
    switch (c) {
    case 7:
        host().beep();
        return;
    case 8:
        if (display.cursor_column > 1)
            --display.cursor_column;
        return;
    case 10:
        line_feed();
        return;
    case 13:
        display.cursor_column = 1;
        return;
    default: {
        std::size_t at = static_cast<std::size_t>((display.cursor_row - 1) * 160 + (display.cursor_column - 1) * 2);
        display.screen_buffer[at] = c;
        display.screen_buffer[at + 1] = text_attribute;
        if (++display.cursor_column > SCREEN_COLUMNS) {
            display.cursor_column = 1;
            line_feed();
        }
    }
    }
}

void write_char(uint8_t c)
{
    console_output(c);
    break_check();
}

void write_text(std::string_view text)
{
    for (char c : text)
        console_output(static_cast<uint8_t>(c));
    break_check();
}

void write_text(const FieldString& text) { write_text(text.view()); }

void write_line_end()
{
    console_output(13);
    console_output(10);
    break_check();
}

void clear_screen()
{
    blank_cells(0, SCREEN_COLUMNS * SCREEN_ROWS);
    display.cursor_column = 1;
    display.cursor_row = 1;
}

void delay_ms(int32_t ms)
{
    if (ms < 0 || ms > 65535)
        run_time_error(ERROR_RANGE_CHECK);
    if (ms > 0)
        host().delay(static_cast<uint32_t>(ms));
}

void set_text_mode_3()
{
    uint8_t attribute = text_attribute;
    text_attribute = 0x07;
    clear_screen();
    text_attribute = attribute;
    std::memcpy(display.dac, standard_palette.data(), PALETTE_BYTES);
    std::memcpy(display.font, standard_font, FONT_BYTES);
    set_cursor_shape(6, 7);
}

bool in_vertical_retrace() { return host().poll_retrace(); }
