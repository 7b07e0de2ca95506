// The frame encoder by effect: its bytes are replayed on libvterm and the
// emulated cells, colours and cursor must show the model. libvterm does not
// take OSC 4 palette updates, so a small OSC handler here applies them.
#include "console.h"
#include "cp437.h"
#include "terminal/terminal_frame.h"
#include "frame_oracle.h"
#include "model_edits.h"

#include <gtest/gtest.h>

#include <array>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

const ColourMode ALL_MODES[] = {ColourMode::TRUECOLOR, ColourMode::COLOURS_256, ColourMode::PALETTE_16};

const char* mode_name(ColourMode mode)
{
    switch (mode) {
    case ColourMode::TRUECOLOR: return "truecolor";
    case ColourMode::COLOURS_256: return "256 colours";
    case ColourMode::PALETTE_16: return "palette";
    case ColourMode::PLAIN_16: return "16 colours";
    case ColourMode::PLAIN_16_BOLD_BLINK: return "16 colours, bright by SGR 1 and 5";
    case ColourMode::CONSOLE_PALETTE: return "console palette";
    }
    return "?";
}

// A terminal with a colour theme of its own: no palette entry is what the
// program shows (not even black), so a frame must set every entry it uses.
void set_theme(VirtualTerminal& terminal)
{
    std::string theme;
    for (int n = 0; n < 16; ++n) {
        char entry[40];
        std::snprintf(entry, sizeof entry, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\", n, 10 + n, 40 + n, 70 + n);
        theme += entry;
    }
    terminal.feed(theme);
}

// Whether a frame's bytes open and close one synchronized update around all they send.
std::string synchronized_update_fault(const std::string& bytes)
{
    if (bytes.empty())
        return "";
    if (!bytes.starts_with("\x1b[?2026h"))
        return "the frame does not open with \\e[?2026h";
    if (!bytes.ends_with("\x1b[?2026l"))
        return "the frame does not close with \\e[?2026l";
    if (bytes.find("\x1b[?2026", 1) != bytes.size() - 8)
        return "the frame holds more than one synchronized update";
    return "";
}

// A fresh mode 3 screen with a little of everything on it.
Display base_display()
{
    Display model = fresh_screen();
    const char* title = "drel: a request for art";
    for (int i = 0; title[i]; ++i) {
        model.screen_buffer[(0 * 80 + 2 + i) * 2] = static_cast<uint8_t>(title[i]);
        model.screen_buffer[(0 * 80 + 2 + i) * 2 + 1] = 0x1F;
    }
    for (int c = 0; c < 80; ++c) {
        model.screen_buffer[(3 * 80 + c) * 2] = static_cast<uint8_t>(176 + c % 4);
        model.screen_buffer[(3 * 80 + c) * 2 + 1] = static_cast<uint8_t>(c % 16 | (c / 10 % 8) << 4);
    }
    return model;
}

struct Edit {
    const char* name;
    std::function<void(Display&)> before;  // on the base screen, frame 0
    std::function<void(Display&, int& columns, int& rows, int64_t& frame)> after;
    std::size_t max_bytes;  // 0: no limit
};

const Edit EDITS[] = {
    {"no change", [](Display&) {}, [](Display&, int&, int&, int64_t&) {}, 0},
    {"one cell", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) { set_cell(m, 40, 12, 'X', 0x1E); }, 64},
    {"a typed character echoed", [](Display& m) { m.cursor_column = 20, m.cursor_row = 10; },
     [](Display& m, int&, int&, int64_t&) {
         set_cell(m, 20, 10, 'k', 0x07);
         m.cursor_column = 21;
     },
     64},
    {"a row", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) {
         for (int c = 1; c <= 80; ++c)
             set_cell(m, c, 5, 0xB2, 0x4E);
     },
     0},
    {"full image", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) {
         for (int i = 0; i < 2000; ++i)
             set_cell(m, i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13 % 128));
     },
     0},
    {"glyphs 0, 13, 255 and 254", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) {
         set_cell(m, 1, 20, 0, 0x1F);
         set_cell(m, 2, 20, 13, 0x1F);
         set_cell(m, 3, 20, 255, 0x2F);
         set_cell(m, 4, 20, 254, 0x0B);
     },
     0},
    {"palette entry of light blue", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) {
         m.dac[57 * 3] = 63, m.dac[57 * 3 + 1] = 10, m.dac[57 * 3 + 2] = 0;
     },
     0},
    {"whole palette to black", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) { std::memset(m.dac, 0, PALETTE_BYTES); }, 0},
    {"unused palette entry", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) { m.dac[100 * 3] = 63; }, 0},
    {"cursor move", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) { m.cursor_column = 70, m.cursor_row = 20; }, 16},
    {"cursor hide", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) { m.cursor_start = 7, m.cursor_end = 0; }, 8},
    {"cursor show", [](Display& m) { m.cursor_start = 7, m.cursor_end = 0; },
     [](Display& m, int&, int&, int64_t&) { m.cursor_start = 6, m.cursor_end = 7; }, 16},
    {"blink off", [](Display& m) { set_cell(m, 10, 9, 'B', 0x8E); },
     [](Display&, int&, int&, int64_t& frame) { frame = BLINK_FRAMES; }, 64},
    {"blink frames within a phase", [](Display& m) { set_cell(m, 10, 9, 'B', 0x8E); },
     [](Display&, int&, int&, int64_t& frame) { frame = BLINK_FRAMES - 1; }, 0},
    {"blink attribute on a shown cell", [](Display&) {},
     [](Display& m, int&, int&, int64_t& frame) {
         set_cell(m, 10, 9, 'B', 0x8E);
         frame = BLINK_FRAMES;
     },
     0},
    {"full blocks, bright, dark and blinking", [](Display&) {},
     [](Display& m, int&, int&, int64_t&) {
         set_cell(m, 5, 6, 0xDB, 0x0C);
         set_cell(m, 6, 6, 0xDB, 0x1C);
         set_cell(m, 7, 6, 0xDB, 0x04);
         set_cell(m, 8, 6, 0xDB, 0x9E);
     },
     0},
    {"a blinking full block's off phase", [](Display& m) { set_cell(m, 8, 6, 0xDB, 0x9E); },
     [](Display&, int&, int&, int64_t& frame) { frame = BLINK_FRAMES; }, 64},
    {"cursor onto a full block", [](Display& m) { set_cell(m, 30, 12, 0xDB, 0x0E); },
     [](Display& m, int&, int&, int64_t&) { m.cursor_column = 30, m.cursor_row = 12; }, 48},
    {"cursor off a full block",
     [](Display& m) {
         set_cell(m, 30, 12, 0xDB, 0x0E);
         m.cursor_column = 30, m.cursor_row = 12;
     },
     [](Display& m, int&, int&, int64_t&) { m.cursor_column = 31; }, 48},
    {"cursor hidden on a full block",
     [](Display& m) {
         set_cell(m, 30, 12, 0xDB, 0x0E);
         m.cursor_column = 30, m.cursor_row = 12;
     },
     [](Display& m, int&, int&, int64_t&) { m.cursor_start = 7, m.cursor_end = 0; }, 48},
    {"smaller terminal", [](Display&) {},
     [](Display&, int& columns, int& rows, int64_t&) { columns = 70, rows = 20; }, 0},
    {"larger terminal, centred", [](Display&) {},
     [](Display&, int& columns, int& rows, int64_t&) { columns = 100, rows = 30; }, 0},
    {"one row short", [](Display& m) { m.cursor_column = 5, m.cursor_row = 25; },
     [](Display&, int& columns, int& rows, int64_t&) { columns = 80, rows = 24; }, 0},
};

// A diff from one frame to the next leaves the terminal showing the next one, and costs little.
TEST(TerminalFrame, EditsReplayedOnATerminalShowTheModel)
{
    for (ColourMode mode : ALL_MODES) {
        for (const Edit& edit : EDITS) {
            SCOPED_TRACE(std::string(mode_name(mode)) + ": " + edit.name);
            Display model = base_display();
            edit.before(model);
            FrameSnapshot unknown, before, after;
            take_snapshot(model, 80, 25, 0, before);
            VirtualTerminal terminal(80, 25);
            set_theme(terminal);
            std::string bytes;
            encode_frame(unknown, before, mode, true, bytes);
            EXPECT_EQ(synchronized_update_fault(bytes), "");
            terminal.feed(bytes);
            ASSERT_EQ(frame_difference(terminal, before, mode), "");

            int columns = 80, rows = 25;
            int64_t frame = 0;
            edit.after(model, columns, rows, frame);
            take_snapshot(model, columns, rows, frame, after);
            bytes.clear();
            encode_frame(before, after, mode, false, bytes);
            terminal.resize(columns, rows);
            terminal.feed(bytes);
            EXPECT_EQ(frame_difference(terminal, after, mode), "");
            if (edit.max_bytes > 0) {
                EXPECT_LE(bytes.size(), edit.max_bytes);
            }
            const std::string name = edit.name;
            if (name == "no change" || name == "unused palette entry" || name == "blink frames within a phase") {
                EXPECT_EQ(bytes.size(), 0u);
            }

            FrameSnapshot again = after;
            bytes.clear();
            encode_frame(after, again, mode, true, bytes);
            EXPECT_EQ(bytes.size(), 0u) << "a frame with no change sends bytes";
        }
    }
}

// The border around the screen of a larger terminal takes colour 0 and follows it through a fade.
TEST(TerminalFrame, BorderFollowsColourZero)
{
    for (ColourMode mode : ALL_MODES) {
        SCOPED_TRACE(mode_name(mode));
        Display model = base_display();
        FrameSnapshot unknown, before, after;
        take_snapshot(model, 100, 30, 0, before);
        VirtualTerminal terminal(100, 30);
        set_theme(terminal);
        std::string bytes;
        encode_frame(unknown, before, mode, false, bytes);
        terminal.feed(bytes);
        ASSERT_EQ(frame_difference(terminal, before, mode), "");
        for (int k = 0; k < 3; ++k)
            model.dac[colour_palette_entry[0] * 3 + k] = static_cast<uint8_t>(20 + 10 * k);
        take_snapshot(model, 100, 30, 0, after);
        bytes.clear();
        encode_frame(before, after, mode, false, bytes);
        terminal.feed(bytes);
        EXPECT_EQ(frame_difference(terminal, after, mode), "");
        // The next frame of the same colours sends nothing: the border is painted once a change.
        FrameSnapshot again = after;
        bytes.clear();
        encode_frame(after, again, mode, false, bytes);
        EXPECT_EQ(bytes.size(), 0u);
    }
}

// Guards against a frame whose size grows with the terminal's whole area
// (a 10000x10000 terminal taking minutes a frame): the border costs a few
// bytes a row, whatever the width, and still shows in the border colour.
TEST(TerminalFrame, BorderBytesGrowWithRowsNotArea)
{
    const auto full_frame = [](int columns, int rows, ColourMode mode) {
        Display model = base_display();
        set_cell(model, 1, 1, 'A', 0x1E);
        for (int k = 0; k < 3; ++k)
            model.dac[colour_palette_entry[0] * 3 + k] = static_cast<uint8_t>(20 + 10 * k);
        FrameSnapshot unknown, frame;
        take_snapshot(model, columns, rows, 0, frame);
        std::string bytes;
        encode_frame(unknown, frame, mode, false, bytes);
        return std::pair{bytes, frame};
    };
    for (ColourMode mode : ALL_MODES) {
        SCOPED_TRACE(mode_name(mode));
        const std::size_t base = full_frame(80, 25, mode).first.size();
        const struct {
            int columns, rows;
        } sizes[] = {{200, 60}, {1000, 25}, {80, 1000}, {1000, 1000}, {4000, 3000}};
        for (const auto size : sizes) {
            const std::size_t bytes = full_frame(size.columns, size.rows, mode).first.size();
            EXPECT_LE(bytes, base + 40 + static_cast<std::size_t>(size.rows - 25) * 14 + 25 * 30)
                << size.columns << "x" << size.rows << ": " << bytes << " bytes against " << base << " at 80x25";
        }
        const auto [bytes, frame] = full_frame(300, 90, mode);
        VirtualTerminal terminal(300, 90);
        terminal.feed(bytes);
        EXPECT_EQ(frame_difference(terminal, frame, mode), "");
    }
}

// A terminal that is not UTF-8 gets one byte a cell: Latin-1 letters, DEC
// line drawing for frames (and G0 again at the end of each frame), the full
// block as a space in its colour; no byte a Latin-1 terminal would act on.
TEST(TerminalFrame, Latin1TerminalShowsFramesAndLetters)
{
    Display model = base_display();
    const uint8_t row[] = {0xC9, 0xCD, 0xBB, 'N', 0x82, 0x8E, 0xDB, 0xB1, 0xE0};
    for (int column = 0; column < 9; ++column)
        set_cell(model, column + 1, 1, row[column], 0x1E);
    FrameSnapshot unknown, frame;
    take_snapshot(model, 80, 25, 0, frame);
    std::string bytes;
    encode_frame(unknown, frame, ColourMode::TRUECOLOR, false, bytes, Charset::LATIN1);
    for (unsigned char byte : bytes)
        EXPECT_FALSE(byte >= 0x80 && byte < 0xA0) << "C1 byte " << int{byte};
    VirtualTerminal terminal(80, 25);
    vterm_set_utf8(terminal.vt, 0);
    terminal.feed(bytes + "\x1b[25;1Hx");
    // libvterm shows no Latin-1 upper half in 8-bit mode: the letters are checked as bytes.
    EXPECT_NE(bytes.find("N\xE9\xC4"), std::string::npos);
    const char32_t shown[] = {U'\x250C', U'\x2500', U'\x2510', U'N', 0, 0, U' ', U'\x2592', U'a'};
    for (int column = 0; column < 9; ++column)
        if (shown[column] != 0) {
            EXPECT_EQ(static_cast<uint32_t>(terminal.cell(0, column).chars[0] == 0 ? U' ' : terminal.cell(0, column).chars[0]),
                  static_cast<uint32_t>(shown[column]))
            << "column " << column + 1;
        }
    VTermColor solid = terminal.cell(0, 6).bg;
    vterm_screen_convert_color_to_rgb(terminal.screen, &solid);
    EXPECT_EQ((std::array<int, 3>{solid.rgb.red, solid.rgb.green, solid.rgb.blue}), (std::array<int, 3>{0xFF, 0xFF, 0x55}))
        << "the full block is not in its foreground colour";
    EXPECT_EQ(terminal.cell(24, 0).chars[0], static_cast<uint32_t>('x')) << "the frame left the line drawing set shifted in";
}

// A palette change in palette mode goes out as OSC 4 updates, not as cells.
TEST(TerminalFrame, PaletteModeSendsPaletteEntriesOnly)
{
    Display model = base_display();
    FrameSnapshot unknown, before, after;
    take_snapshot(model, 80, 25, 0, before);
    std::string bytes;
    encode_frame(unknown, before, ColourMode::PALETTE_16, false, bytes);
    for (int level = 62; level >= 0; --level) {
        for (std::size_t i = 0; i < PALETTE_BYTES; ++i)
            model.dac[i] = static_cast<uint8_t>(standard_palette[i] * level / 63);
        take_snapshot(model, 80, 25, 0, after);
        bytes.clear();
        encode_frame(before, after, ColourMode::PALETTE_16, false, bytes);
        EXPECT_EQ(bytes.find("\x1b[", 0), std::string::npos) << "cells re-sent at level " << level;
        EXPECT_LE(bytes.size(), 1024u);
        before = after;
    }
}

// The Linux console with the program's font: glyphs by number (U+F000 plus
// the byte, whatever the byte), bright foregrounds by SGR 1 and dark ones by
// SGR 22 (the console keeps the intensity of SGR 90-97 through SGR 30-37),
// colours by ESC ] P n rrggbb in ANSI order, and a fade step as those alone.
TEST(TerminalFrame, LinuxConsoleTakesGlyphNumbersAndItsPalette)
{
    Display model = fresh_screen();
    set_cell(model, 1, 1, 'A', 0x0E);   // yellow (14) on black
    set_cell(model, 2, 1, 0xB1, 0x01);  // blue (1) on black
    set_cell(model, 3, 1, 0x00, 0x4C);  // light red (12) on red (4)
    set_cell(model, 4, 1, 0x0A, 0x03);  // a control code's glyph, cyan (3)
    FrameSnapshot unknown, before, after;
    take_snapshot(model, 80, 25, 0, before);
    std::string bytes;
    encode_frame(unknown, before, ColourMode::CONSOLE_PALETTE, false, bytes, Charset::CONSOLE_FONT);
    for (const char* entry : {"\x1b]P0000000", "\x1b]P1aa0000", "\x1b]P3aa5500", "\x1b]P600aaaa", "\x1b]P7aaaaaa",
                              "\x1b]P8555555", "\x1b]P9ff5555", "\x1b]PBffff55", "\x1b]PFffffff"})
        EXPECT_NE(bytes.find(entry), std::string::npos) << "palette entry " << entry + 3;
    EXPECT_NE(bytes.find("\x1b[40m\x1b[1H\x1b[1;33m\xef\x81\x81\x1b[22;34m\xef\x82\xb1\x1b[1;31;41m\xef\x80\x80"
                         "\x1b[22;36;40m\xef\x80\x8a"),
              std::string::npos)
        << "the first four cells";
    EXPECT_EQ(bytes.find("\x1b]4;"), std::string::npos) << "OSC 4 on the console";
    EXPECT_EQ(bytes.find("\x1b)0"), std::string::npos) << "a line drawing set on the console";

    for (std::size_t i = 0; i < PALETTE_BYTES; ++i)
        model.dac[i] = static_cast<uint8_t>(standard_palette[i] / 2);
    take_snapshot(model, 80, 25, 1, after);
    bytes.clear();
    encode_frame(before, after, ColourMode::CONSOLE_PALETTE, false, bytes, Charset::CONSOLE_FONT);
    // Levels 42 -> 21 (85) and 63 -> 31 (125), 21 -> 10 (40); black stays.
    EXPECT_EQ(bytes.substr(0, 20), "\x1b]P4000055\x1b]P2005500");
    EXPECT_NE(bytes.find("\x1b]PF7d7d7d"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b]P8282828"), std::string::npos);
    EXPECT_EQ(bytes.find("\x1b["), std::string::npos) << "cells re-sent in a fade step";
    EXPECT_EQ(bytes.size(), 15u * 10u);
}

// Eterm's own 16 colours: bright foregrounds by SGR 1 and dark ones by
// SGR 22, bright backgrounds (a full block as a space on its colour) by
// SGR 5 and dark ones by SGR 25; never SGR 90-97 or 100-107.
TEST(TerminalFrame, BrightsBySgr1And5)
{
    Display model = fresh_screen();
    set_cell(model, 1, 1, 'A', 0x0F);   // white (15) on black
    set_cell(model, 2, 1, 'b', 0x17);   // light grey (7) on blue (1)
    set_cell(model, 3, 1, 0xDB, 0x08);  // a dark grey (8) full block
    set_cell(model, 4, 1, 'c', 0x48);   // dark grey on red (4)
    set_cell(model, 5, 1, 0xDB, 0x04);  // a red full block
    model.cursor_start = 7, model.cursor_end = 0;
    FrameSnapshot unknown, frame;
    take_snapshot(model, 80, 25, 0, frame);
    std::string bytes;
    encode_frame(unknown, frame, ColourMode::PLAIN_16_BOLD_BLINK, false, bytes, Charset::LATIN1, CursorShape::KEPT);
    EXPECT_NE(bytes.find("\x1b[25;40m\x1b[1H\x1b[1;37mA\x1b[22;37;25;44mb\x1b[5;40m \x1b[1;30;25;41mc \x1b[25;40m "),
              std::string::npos)
        << "the first five cells";
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || bytes[end] != 'm')
            continue;
        std::string parameters = bytes.substr(at + 2, end - at - 2);
        for (std::size_t from = 0; from <= parameters.size();) {
            const std::size_t semicolon = std::min(parameters.find(';', from), parameters.size());
            const int parameter = std::atoi(parameters.substr(from, semicolon - from).c_str());
            EXPECT_FALSE(parameter >= 90 && parameter <= 107) << "SGR " << parameter;
            from = semicolon + 1;
        }
    }
}

// The first frame gives the cursor the PC's blinking shape as the terminal
// shows it: an underline, a block where its underline does not show, or
// its own shape where that cannot be given back; later frames leave it.
TEST(TerminalFrame, CursorShapeSetOnceAsAsked)
{
    const struct {
        CursorShape cursor;
        const char* sets;  // "" for none
    } cases[] = {{CursorShape::UNDERLINE, "\x1b[3 q"}, {CursorShape::BLOCK, "\x1b[1 q"}, {CursorShape::KEPT, ""}};
    for (const auto& c : cases) {
        Display model = base_display();
        FrameSnapshot unknown, first, next;
        take_snapshot(model, 80, 25, 0, first);
        std::string bytes;
        encode_frame(unknown, first, ColourMode::PALETTE_16, false, bytes, Charset::UTF8, c.cursor);
        const std::size_t shape = bytes.find(" q");
        EXPECT_EQ(shape == std::string::npos ? "" : bytes.substr(shape - 3, 5), c.sets);
        model.cursor_column = 40;
        take_snapshot(model, 80, 25, 1, next);
        bytes.clear();
        encode_frame(first, next, ColourMode::PALETTE_16, false, bytes, Charset::UTF8, c.cursor);
        EXPECT_EQ(bytes.find(" q"), std::string::npos) << "the shape set again";
    }
}

// Random runs of model changes replayed frame after frame never drift from the model.
TEST(TerminalFrame, SeededRandomRunStaysInStep)
{
    for (ColourMode mode : ALL_MODES) {
        SCOPED_TRACE(mode_name(mode));
        std::mt19937 random(20240601);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Display model = base_display();
        int columns = 80, rows = 25;
        int64_t frame = 0;
        FrameSnapshot shown, next;
        VirtualTerminal terminal(columns, rows);
        set_theme(terminal);
        for (int step = 0; step < 400; ++step) {
            for (int edits = 1 + below(3); edits > 0; --edits) {
                const int kind = below(9);
                switch (kind) {
                case 0:
                case 1:
                case 2:
                case 3:
                case 4:
                case 5:
                    random_edit(model, random, std::max(kind - 1, 0));
                    break;
                case 6:
                    frame += below(20);
                    break;
                case 7:
                    if (below(8) == 0) {
                        static const int sizes[][2] = {{80, 25}, {100, 30}, {70, 20}, {80, 24}, {81, 26}};
                        const int pick = below(5);
                        columns = sizes[pick][0];
                        rows = sizes[pick][1];
                    }
                    break;
                default:
                    for (int i = 0; i < 2000; ++i)
                        model.screen_buffer[i * 2 + 1] ^= static_cast<uint8_t>(below(2) << 7);
                    break;
                }
            }
            take_snapshot(model, columns, rows, frame, next);
            std::string bytes;
            encode_frame(shown, next, mode, true, bytes);
            ASSERT_EQ(synchronized_update_fault(bytes), "") << "step " << step;
            terminal.resize(columns, rows);
            terminal.feed(bytes);
            ASSERT_EQ(frame_difference(terminal, next, mode), "") << "step " << step;
            shown = next;
        }
    }
}

// Guards against the screen sitting elsewhere than centred in a larger
// terminal (or a smaller one showing other than its top-left part): the
// layout of each terminal size is written out here, and a replayed frame
// shows cell (1, 1) at the layout's top-left on libvterm.
TEST(TerminalFrame, ScreenSitsCentredInTheTerminal)
{
    const struct {
        int columns, rows;
        int left, top, shown_columns, shown_rows;
        bool notice;
    } cases[] = {
        {80, 25, 0, 0, 80, 25, false},  {81, 26, 0, 0, 80, 25, false},    {83, 28, 1, 1, 80, 25, false},
        {100, 30, 10, 2, 80, 25, false}, {200, 60, 60, 17, 80, 25, false}, {70, 20, 0, 0, 70, 19, true},
        {80, 24, 0, 0, 80, 23, true},   {120, 24, 20, 0, 80, 23, true},   {70, 40, 0, 7, 70, 25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        const FrameLayout layout = frame_layout(c.columns, c.rows);
        EXPECT_EQ(layout.left, c.left);
        EXPECT_EQ(layout.top, c.top);
        EXPECT_EQ(layout.shown_columns, c.shown_columns);
        EXPECT_EQ(layout.shown_rows, c.shown_rows);
        EXPECT_EQ(layout.notice, c.notice);

        Display model = base_display();
        set_cell(model, 1, 1, 'A', 0x1E);
        FrameSnapshot unknown, frame;
        take_snapshot(model, c.columns, c.rows, 0, frame);
        std::string bytes;
        encode_frame(unknown, frame, ColourMode::TRUECOLOR, false, bytes);
        VirtualTerminal terminal(c.columns, c.rows);
        terminal.feed(bytes);
        EXPECT_EQ(terminal.cell(c.top, c.left).chars[0], U'A');
    }
}

// The 6-bit DAC levels scale to the full 8-bit range; VGA's 0/21/42/63 give 00/55/AA/FF.
TEST(TerminalFrame, DacLevelsScaleToEightBits)
{
    const struct {
        uint8_t level, expected;
    } cases[] = {{0, 0x00}, {21, 0x55}, {42, 0xAA}, {63, 0xFF}, {1, 4}, {32, 130}};
    for (auto c : cases)
        EXPECT_EQ(dac_level_8bit(c.level), c.expected) << int{c.level};
}

}  // namespace
