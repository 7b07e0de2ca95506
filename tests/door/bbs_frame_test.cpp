// The ANSI-BBS frame encoder by effect: its code page 437 bytes are read
// the way a BBS client reads them (every byte a glyph but the escape
// sequences), replayed on libvterm, and the emulated cells must show the
// model in the 16 ANSI colours with bold and blink. A small model of a
// CTerm client's cursor checks that no write ever scrolls the screen.
#include "console.h"
#include "cp437.h"
#include "door/bbs_frame.h"
#include "terminal/colours.h"
#include "terminal/terminal_frame.h"
#include "model_edits.h"
#include "../terminal/virtual_terminal.h"
#include "client_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

const BbsColours ALL_COLOURS[] = {BbsColours::NEAREST_16, BbsColours::PALETTE};

Display base_display()
{
    Display model = fresh_screen();
    for (int c = 1; c <= 80; ++c) {
        set_cell(model, c, 4, static_cast<uint8_t>(176 + c % 4), static_cast<uint8_t>(c % 16 | (c / 10 % 8) << 4));
        set_cell(model, c, 25, static_cast<uint8_t>('a' + c % 26), static_cast<uint8_t>(0x1E + c % 2));
    }
    return model;
}

// The 16 colours of a fresh screen and the ANSI number of the one nearest to a colour.
int nearest_ansi(const uint8_t rgb[3], int count)
{
    int best = 0;
    long best_distance = -1;
    for (int n = 0; n < count; ++n) {
        long distance = 0;
        for (int k = 0; k < 3; ++k) {
            const long d = dac_level_8bit(standard_palette[colour_palette_entry[n] * 3 + k]) - rgb[k];
            distance += d * d;
        }
        if (best_distance < 0 || distance < best_distance)
            best = n, best_distance = distance;
    }
    return palette_index_of_colour(best);
}

// Whether a libvterm colour (the pen's default is light grey on black on a
// BBS client; bold brightens) shows text colour n of a frame.
bool shows_colour(VirtualTerminal& terminal, VTermColor colour, bool bold, const FrameSnapshot& frame, int n,
                  bool background, BbsColours colours)
{
    const bool is_default = background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour);
    if (!is_default && !VTERM_COLOR_IS_INDEXED(&colour))
        return false;
    const int index = (is_default ? (background ? 0 : 7) : colour.indexed.idx) + (bold ? 8 : 0);
    if (colours == BbsColours::NEAREST_16)
        return index == nearest_ansi(frame.colours[n], background ? 8 : 16);
    if (index != palette_index_of_colour(n))
        return false;
    VTermColor shown;
    vterm_state_get_palette_color(terminal.state, index, &shown);
    return shown.rgb.red == frame.colours[n][0] && shown.rgb.green == frame.colours[n][1] &&
           shown.rgb.blue == frame.colours[n][2];
}

// Whether the emulated client shows the snapshot: glyphs, colours, blink, cursor.
testing::AssertionResult shows(VirtualTerminal& terminal, const FrameSnapshot& frame, BbsColours colours)
{
    static const std::string stand_ins = std::string("\0\a\b\t\n\f\r\x1b", 8);
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const uint8_t character = frame.cells[(row * 80 + column) * 2];
            const uint8_t attribute = frame.cells[(row * 80 + column) * 2 + 1];
            const VTermScreenCell cell = terminal.cell(row, column);
            const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            const bool stand_in = stand_ins.find(static_cast<char>(character)) != std::string::npos;
            const bool blank = character == ' ' || character == 0 || character == 255;
            if (!stand_in && shown != cp437_to_unicode[character] && !(character == ' ' && shown == U' '))
                return testing::AssertionFailure() << "cell (" << column + 1 << ", " << row + 1 << ") shows U+"
                                                   << std::hex << static_cast<unsigned>(shown) << " for "
                                                   << int{character};
            if (!shows_colour(terminal, cell.bg, false, frame, (attribute >> 4) & 7, true, colours) ||
                (!blank && !shows_colour(terminal, cell.fg, cell.attrs.bold, frame, attribute & 15, false, colours)) ||
                (!blank && cell.attrs.blink != ((attribute & 0x80) != 0)))
                return testing::AssertionFailure() << "cell (" << column + 1 << ", " << row + 1
                                                   << ") has other colours than attribute " << int{attribute};
        }
    }
    if (terminal.cursor_visible != frame.cursor_shown)
        return testing::AssertionFailure() << "cursor visible " << terminal.cursor_visible;
    VTermPos at;
    vterm_state_get_cursorpos(terminal.state, &at);
    if (frame.cursor_shown && (at.row != frame.cursor_row - 1 || at.col != frame.cursor_column - 1))
        return testing::AssertionFailure() << "cursor at row " << at.row << " column " << at.col;
    return testing::AssertionSuccess();
}

// Replays frames on an emulated client and a CTerm cursor, checking each.
struct Client {
    explicit Client(BbsColours c) : colours(c) {}

    BbsColours colours;
    VirtualTerminal terminal{80, 25};
    CtermCursor cterm;
    FrameSnapshot shown;

    std::string present(const Display& model)
    {
        FrameSnapshot next = shown;
        take_snapshot(model, 80, 25, 0, next);
        std::string bytes;
        encode_bbs_frame(shown, next, colours, Charset::CP437, bytes);
        terminal.feed(as_client_sees(bytes));
        cterm.feed(bytes);
        shown = next;
        return bytes;
    }
};

// Guards against bytes a client would take as controls, or any UTF-8 or xterm private mode.
testing::AssertionResult plain_ansi_bbs(const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte == 0 || byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 12 || byte == 13)
            return testing::AssertionFailure() << "control byte " << int{byte} << " at " << i;
        if (bytes.compare(i, 3, "\x1b[?") == 0 && bytes.compare(i, 6, "\x1b[?25h") != 0 &&
            bytes.compare(i, 6, "\x1b[?25l") != 0)
            return testing::AssertionFailure() << "private mode at " << i << ": " << bytes.substr(i, 8);
        const bool csi = bytes.compare(i, 2, "\x1b[") == 0 && i + 2 < bytes.size();
        if (bytes.compare(i, 4, "\x1b[3 ") == 0 || (csi && (bytes[i + 2] == '>' || bytes[i + 2] == '=')))
            return testing::AssertionFailure() << "xterm sequence at " << i;
    }
    return testing::AssertionSuccess();
}

struct Edit {
    const char* name;
    std::function<void(Display&)> change;
    std::size_t max_bytes;  // 0: no limit
};

const Edit EDITS[] = {
    {"no change", [](Display&) {}, 0},
    {"one bright cell", [](Display& m) { set_cell(m, 40, 12, 'X', 0x1E); }, 32},
    {"bright to dark on the same background", [](Display& m) { set_cell(m, 3, 4, 0xB2, 0x03); }, 32},
    // SGR 0 ends the blink and leaves the client's own background: black (40) is set again.
    {"blinking cell and back", [](Display& m) { set_cell(m, 10, 9, 'B', 0x8E); set_cell(m, 11, 9, 'C', 0x0E); }, 35},
    {"bottom-right cell", [](Display& m) { set_cell(m, 80, 25, 0xDB, 0x4F); }, 48},
    {"last column of every row", [](Display& m) {
         for (int r = 1; r <= 25; ++r)
             set_cell(m, 80, r, static_cast<uint8_t>('A' + r), static_cast<uint8_t>(r * 9 % 128));
     }, 0},
    {"glyphs clients act on and 255", [](Display& m) {
         const uint8_t glyphs[] = {0, 7, 8, 9, 10, 12, 13, 27, 255, 1, 26, 127};
         for (int i = 0; i < 12; ++i)
             set_cell(m, 1 + i, 20, glyphs[i], 0x1F);
     }, 0},
    {"whole screen", [](Display& m) {
         for (int i = 0; i < 2000; ++i)
             set_cell(m, i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13));
     }, 0},
    {"light blue recoloured", [](Display& m) { m.dac[57 * 3] = 63, m.dac[57 * 3 + 1] = 10, m.dac[57 * 3 + 2] = 0; }, 0},
    {"palette to black", [](Display& m) { std::memset(m.dac, 0, PALETTE_BYTES); }, 0},
    {"palette to solid blue", [](Display& m) {
         for (int n = 0; n < 16; ++n)
             m.dac[colour_palette_entry[n] * 3] = 0, m.dac[colour_palette_entry[n] * 3 + 1] = 0,
             m.dac[colour_palette_entry[n] * 3 + 2] = 42;
     }, 0},
    {"cursor moved and hidden", [](Display& m) { m.cursor_column = 70, m.cursor_row = 20, m.cursor_start = 7, m.cursor_end = 0; }, 16},
};

// Guards against a diff that leaves the client showing something else than the model.
TEST(BbsFrame, EditsReplayedOnAClientShowTheModel)
{
    for (BbsColours colours : ALL_COLOURS) {
        for (const Edit& edit : EDITS) {
            SCOPED_TRACE(std::string(colours == BbsColours::PALETTE ? "CTerm palette: " : "nearest 16: ") + edit.name);
            Display model = base_display();
            Client client(colours);
            const std::string full = client.present(model);
            ASSERT_TRUE(shows(client.terminal, client.shown, colours));
            EXPECT_TRUE(plain_ansi_bbs(full));
            edit.change(model);
            const std::string bytes = client.present(model);
            EXPECT_TRUE(shows(client.terminal, client.shown, colours));
            EXPECT_TRUE(plain_ansi_bbs(bytes));
            EXPECT_FALSE(client.cterm.scrolled) << "the client's screen scrolled";
            if (edit.max_bytes > 0) {
                EXPECT_LE(bytes.size(), edit.max_bytes);
            }
            if (std::string(edit.name) == "no change") {
                EXPECT_EQ(bytes.size(), 0u);
            }
            EXPECT_EQ(client.present(model).size(), 0u) << "a frame with no change sends bytes";
        }
    }
}

// Guards against fades that send cells on CTerm, and elsewhere frames
// where no colour's nearest fixed colour changed (every colour is on screen).
TEST(BbsFrame, FadesAsPaletteUpdatesOrNearestColourSteps)
{
    for (BbsColours colours : ALL_COLOURS) {
        Display model = base_display();
        Client client(colours);
        client.present(model);
        std::string nearest_before;
        for (int level = 63; level >= 0; --level) {
            for (std::size_t i = 0; i < PALETTE_BYTES; ++i)
                model.dac[i] = static_cast<uint8_t>(standard_palette[i] * level / 63);
            const std::string bytes = client.present(model);
            ASSERT_TRUE(shows(client.terminal, client.shown, colours)) << "level " << level;
            std::string nearest;
            for (int n = 0; n < 16; ++n)
                nearest += static_cast<char>(nearest_ansi(client.shown.colours[n], 16));
            for (int n = 0; n < 8; ++n)
                nearest += static_cast<char>(nearest_ansi(client.shown.colours[n], 8));
            if (colours == BbsColours::PALETTE) {
                EXPECT_EQ(bytes.find("\x1b["), std::string::npos) << "cells re-sent at level " << level;
                EXPECT_LT(bytes.size(), 1024u);
                EXPECT_EQ(bytes.empty(), level == 63);
            } else if (level < 63) {
                EXPECT_EQ(bytes.empty(), nearest == nearest_before) << "level " << level;
            }
            nearest_before = nearest;
        }
    }
}

// Guards against drift between the model and the client over many random frames.
TEST(BbsFrame, SeededRandomRunStaysInStep)
{
    for (BbsColours colours : ALL_COLOURS) {
        std::mt19937 random(20261231);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Display model = base_display();
        Client client(colours);
        for (int step = 0; step < 400; ++step) {
            for (int edits = 1 + below(3); edits > 0; --edits)
                random_edit(model, random, below(RANDOM_EDIT_KINDS));
            const std::string bytes = client.present(model);
            ASSERT_TRUE(shows(client.terminal, client.shown, colours)) << "step " << step;
            ASSERT_TRUE(plain_ansi_bbs(bytes)) << "step " << step;
            ASSERT_FALSE(client.cterm.scrolled) << "step " << step;
        }
    }
}

}  // namespace

// Guards against black set by SGR 0 alone: after it a client shows its own
// background, black only in most clients, so the form's black selector
// boxes showed on a client with a light one. Black is set again (40).
TEST(BbsFrame, BlackAfterAResetIsSetAgain)
{
    for (const BbsColours colours : ALL_COLOURS) {
        Display model = fresh_screen();
        set_cell(model, 1, 1, 'X', 0x0F);
        set_cell(model, 2, 1, 0xFE, 0x00);
        FrameSnapshot before, after;
        take_snapshot(model, 80, 25, 0, after);
        std::string out;
        encode_bbs_frame(before, after, colours, Charset::CP437, out);
        EXPECT_NE(out.find("X\x1b[0;30;40m\xfe"), std::string::npos) << testing::PrintToString(out.substr(0, 40));
        EXPECT_NE(out.find("\x1b[1H\x1b[1;40mX"), std::string::npos) << "the first cells after the clear" << testing::PrintToString(out.substr(0, 40));
    }
}

// Guards against a 24-row caller shown the wrong 24 rows: row 1 is left
// out where it is blank, else row 25 where that is, else the one with less
// drawn, never the cursor's; the cursor moves with the rows.
TEST(BbsFrame, TwentyFourRowCallersLoseABlankRow)
{
    const struct {
        const char* what;
        std::function<void(Display&)> draw;
        int first;  // the first row shown
    } cases[] = {
        {"all blank", [](Display&) {}, 2},
        {"row 25 drawn (a marquee)", [](Display& m) { set_cell(m, 40, 25, 'p', 0x08); }, 2},
        {"row 1 drawn", [](Display& m) { set_cell(m, 1, 1, 'c', 0x07); }, 1},
        {"row 1 a blue background", [](Display& m) { set_cell(m, 80, 1, ' ', 0x10); }, 1},
        {"both drawn, row 1 more", [](Display& m) {
             set_cell(m, 1, 1, 'a', 7); set_cell(m, 2, 1, 'b', 7); set_cell(m, 1, 25, 'c', 7);
         }, 1},
        {"both drawn, row 25 more", [](Display& m) {
             set_cell(m, 1, 1, 'a', 7); set_cell(m, 2, 25, 'b', 7); set_cell(m, 1, 25, 'c', 7);
         }, 2},
        {"both drawn, the cursor on row 25", [](Display& m) {
             set_cell(m, 1, 1, 'a', 7); set_cell(m, 2, 1, 'b', 7); set_cell(m, 1, 25, 'c', 7);
             m.cursor_row = 25;
         }, 2},
        {"row 25 blank but for the cursor", [](Display& m) { set_cell(m, 1, 1, 'a', 7); m.cursor_row = 25; }, 2},
        {"row 1 only glyph 255 (blank)", [](Display& m) {
             for (int column = 1; column <= 80; ++column)
                 set_cell(m, column, 1, 0xFF, 0x07);
             set_cell(m, 1, 25, 'c', 7);
         }, 2},
        {"both drawn, row 25 more, the cursor on row 1", [](Display& m) {
             set_cell(m, 1, 1, 'a', 7); set_cell(m, 1, 25, 'b', 7); set_cell(m, 2, 25, 'c', 7);
             m.cursor_row = 1;
         }, 1},
    };
    for (const auto& c : cases) {
        Display model = fresh_screen();
        model.cursor_column = 5;
        model.cursor_row = 12;
        c.draw(model);
        FrameSnapshot whole;
        take_snapshot(model, 80, 24, 0, whole);
        EXPECT_EQ(first_shown_row(whole, 24), c.first) << c.what;
        EXPECT_EQ(first_shown_row(whole, 25), 1) << c.what;
        EXPECT_EQ(first_shown_row(whole, 60), 1) << c.what;
        const int cursor_row = model.cursor_row;
        show_rows_from(whole, 24, first_shown_row(whole, 24));
        EXPECT_EQ(whole.cursor_row, cursor_row - (c.first - 1)) << c.what;
        EXPECT_EQ(whole.rows, 24);
        EXPECT_EQ(whole.cells[0], model.screen_buffer[(c.first - 1) * 160]) << c.what;
        EXPECT_EQ(std::count(whole.cells + 24 * 160, whole.cells + SCREEN_BYTES, 0), 160) << "row 25 cleared";
    }
    EXPECT_EQ(shown_caller_rows(24), 24);
    EXPECT_EQ(shown_caller_rows(25), 25);
    EXPECT_EQ(shown_caller_rows(23), 25);
    EXPECT_EQ(shown_caller_rows(50), 25);
}

namespace {

// Guards against a UTF-8 caller shown other glyphs than the screen's: the
// glyphs a code page 437 client would take as controls (and 7Fh) go as the
// characters they draw, as the blocks and lines do.
TEST(BbsFrame, Utf8CallerGetsEveryGlyphAsItsCharacter)
{
    const struct {
        uint8_t glyph;
        uint32_t character;
    } glyphs[] = {{0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x10, 0x25BA}, {0x1B, 0x2190},
                  {0x7F, 0x2302}, {0x80, 0x00C7}, {0xB2, 0x2593}, {0xC4, 0x2500}, {0xDB, 0x2588}, {'A', 'A'}};
    Display model = fresh_screen();
    int column = 1;
    for (const auto& g : glyphs)
        set_cell(model, column++, 3, g.glyph, 0x07);
    FrameSnapshot shown, next;
    take_snapshot(model, 80, 25, 0, next);
    std::string bytes;
    encode_bbs_frame(shown, next, BbsColours::NEAREST_16, Charset::UTF8, bytes);
    VirtualTerminal terminal{80, 25};
    terminal.feed(bytes);
    column = 0;
    for (const auto& g : glyphs)
        EXPECT_EQ(terminal.cell(2, column++).chars[0], g.character) << "glyph " << int{g.glyph};
}

}  // namespace
