// Frame encoding for a terminal. A cell's look ("ink") is its glyph and the
// colour values of its foreground and background in the colour mode; a
// blank glyph has no foreground. Cells are compared by ink, so a palette
// change re-sends exactly the cells whose colours changed (palette mode
// sends the changed entries instead), and a blink toggle the blinking ones.
//
// The ANSI-BBS flavour writes the same cells the way a BBS client takes
// them: the glyph is the code page 437 byte itself, a colour value is the
// ANSI colour number (bright ones as SGR 1 with 30-37), blink is SGR 5 and
// the client blinks the cells itself. Such clients move to the next line as
// soon as the last column is written, so the bottom-right cell is put in
// place by insertion instead, and the screen never scrolls.
#include "terminal_frame.h"

#include "colours.h"
#include "cp437.h"
#include "common/frame_schedule.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t NO_COLOUR = 0xFFFFFFFF;  // the foreground of a blank glyph
constexpr uint32_t DEFAULT_COLOUR = 0xFFFFFFFE;  // the pen after SGR 0 (xterm flavour)
constexpr uint32_t BBS_DEFAULT_FG = 7;  // the pen after SGR 0 on a BBS client
// The background after SGR 0 is the client's own, black only in most
// clients: the first cell after it sets black (40) again.
constexpr uint32_t BBS_DEFAULT_BG = 0xFFFFFFFD;

using Encoding = FrameEncoding;

Encoding encoding_of(ColourMode mode)
{
    switch (mode) {
    case ColourMode::TRUECOLOR: return Encoding::TRUECOLOR;
    case ColourMode::COLOURS_256: return Encoding::COLOURS_256;
    case ColourMode::PLAIN_16: return Encoding::PLAIN_16;
    case ColourMode::PLAIN_16_BOLD_BLINK: return Encoding::PLAIN_16_BOLD_BLINK;
    case ColourMode::CONSOLE_PALETTE: return Encoding::CONSOLE_PALETTE;
    case ColourMode::PALETTE_16: break;
    }
    return Encoding::PALETTE_16;
}

// A character sent in a one-byte character set: NARROW_GLYPH plus the set
// (NarrowGlyph::Set) times 256 plus the byte; ASCII text stays itself.
constexpr char32_t NARROW_GLYPH = 0x110000;
// The Linux console shows U+F000 plus n as glyph n of its font.
constexpr char32_t CONSOLE_GLYPHS = 0xF000;

bool is_bbs(Encoding encoding) { return encoding == Encoding::BBS_NEAREST || encoding == Encoding::BBS_PALETTE; }

// Whether colours change by OSC 4 updates rather than by re-sent cells.
bool by_palette(Encoding encoding)
{
    return encoding == Encoding::PALETTE_16 || encoding == Encoding::CONSOLE_PALETTE || encoding == Encoding::BBS_PALETTE;
}

struct Ink {
    char32_t glyph;  // a Unicode code point; a code page 437 byte on a BBS client
    uint32_t fg;
    uint32_t bg;
    bool blink = false;  // BBS flavour: the client blinks the glyph
    bool operator==(const Ink&) const = default;
};

// The colour value of each text colour in a mode, as foreground and as
// background (on a BBS client a background is one of the 8 dark colours).
struct ColourValues {
    uint32_t value[16];
    uint32_t background[8];
};

// The snapshot's colour values, worked out again only when its colours or the encoding changed.
ColourValues colour_values(const FrameSnapshot& snapshot, Encoding encoding)
{
    ColourValues values;
    static_assert(sizeof values == sizeof snapshot.values);
    if (snapshot.values_encoding == static_cast<int>(encoding) &&
        std::memcmp(snapshot.valued_colours, snapshot.colours, sizeof snapshot.colours) == 0) {
        std::memcpy(&values, snapshot.values, sizeof values);
        return values;
    }
    for (int n = 0; n < 16; ++n) {
        const uint8_t* rgb = snapshot.colours[n];
        switch (encoding) {
        case Encoding::TRUECOLOR:
            values.value[n] = static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
            break;
        case Encoding::COLOURS_256:
            values.value[n] = static_cast<uint32_t>(nearest_256_colour(rgb[0], rgb[1], rgb[2]));
            break;
        case Encoding::PALETTE_16:
        case Encoding::CONSOLE_PALETTE:
        case Encoding::BBS_PALETTE:
            values.value[n] = static_cast<uint32_t>(palette_index_of_colour(n));
            break;
        case Encoding::PLAIN_16:
        case Encoding::PLAIN_16_BOLD_BLINK:
        case Encoding::BBS_NEAREST:
            values.value[n] = nearest_fixed_colour(rgb, 16);
            break;
        }
        if (n < 8)
            values.background[n] = encoding == Encoding::BBS_NEAREST ? nearest_fixed_colour(rgb, 8) : values.value[n];
    }
    std::memcpy(snapshot.values, &values, sizeof values);
    std::memcpy(snapshot.valued_colours, snapshot.colours, sizeof snapshot.colours);
    snapshot.values_encoding = static_cast<int>(encoding);
    return values;
}

// The glyph a cell's character is sent as; `solid` for one shown as a space in the foreground colour.
char32_t glyph_of(uint8_t character, Charset charset, bool& solid)
{
    solid = false;
    if (charset == Charset::CONSOLE_FONT)
        return CONSOLE_GLYPHS + character;
    if (charset == Charset::UTF8)
        return character == 0 ? U' ' : cp437_to_unicode[character];
    const NarrowGlyph narrow = narrow_glyph(character, charset);
    solid = narrow.set == NarrowGlyph::SOLID;
    if (narrow.set == NarrowGlyph::SOLID || (narrow.set == NarrowGlyph::TEXT && narrow.byte == 0xA0))
        return U' ';
    if (narrow.set == NarrowGlyph::TEXT && narrow.byte < 0x80)
        return narrow.byte;
    return NARROW_GLYPH + narrow.set * 256u + narrow.byte;
}

bool blank_glyph(char32_t glyph) { return glyph == U' ' || glyph == U'\x00A0'; }

// Whether a colour value can be a cell's background: on the Linux console
// only the eight dark ones (its bright backgrounds blink).
bool background_takes(Encoding encoding, uint32_t value)
{
    return encoding != Encoding::CONSOLE_PALETTE || value < 8;
}

// The byte a BBS client shows a character with: the character itself, but
// for the control bytes that clients act on, which get a look-alike.
uint8_t bbs_byte(uint8_t character)
{
    switch (character) {
    case 0: return ' ';
    case 7: return 0xF9;    // bullet: small bullet
    case 8: return 0xDB;    // inverse bullet: full block
    case 9: return 'o';     // circle
    case 10: return 0xDB;   // inverse circle: full block
    case 12: return '+';    // female sign
    case 13: return 0x0E;   // note: double note
    case 27: return 0x11;   // left arrow: left triangle
    default: return character;
    }
}

// A cell's ink; `under_cursor` for the cell the shown cursor is on.
Ink ink_of(const FrameSnapshot& snapshot, const ColourValues& values, Encoding encoding, Charset charset, int cell,
           bool under_cursor)
{
    const uint8_t character = snapshot.cells[cell * 2];
    const uint8_t attribute = snapshot.cells[cell * 2 + 1];
    const uint32_t bg = values.background[(attribute >> 4) & 0x07];
    if (is_bbs(encoding)) {
        // A UTF-8 client is sent every glyph (Writer::put); a code page 437 one gets look-alikes for its controls.
        const uint8_t byte = charset == Charset::UTF8 ? (character == 0 ? ' ' : character) : bbs_byte(character);
        const bool blank = byte == ' ' || byte == 0xFF;
        return {byte, blank ? NO_COLOUR : values.value[attribute & 0x0F], bg, !blank && (attribute & 0x80)};
    }
    bool solid = false;
    char32_t glyph = glyph_of(character, charset, solid);
    const uint32_t colour = values.value[attribute & 0x0F];
    if ((attribute & 0x80) && !snapshot.blink_on) {
        glyph = U' ';
        solid = false;
    } else if (glyph == U'\x2588' && !under_cursor && background_takes(encoding, colour)) {
        solid = true;  // the full block: the same picture as a space on its colour, and no gaps between rows
    }
    if (solid)
        return {U' ', NO_COLOUR, colour};
    return {glyph, blank_glyph(glyph) ? NO_COLOUR : colour, bg};
}

// Whether a cell looks the same in two snapshots without working out its
// ink: the same bytes, colour values and blink phase.
bool same_look(const FrameSnapshot& before, const ColourValues& was, const FrameSnapshot& after,
               const ColourValues& now, Encoding encoding, int cell)
{
    const uint8_t attribute = after.cells[cell * 2 + 1];
    return before.cells[cell * 2] == after.cells[cell * 2] && before.cells[cell * 2 + 1] == attribute &&
           was.value[attribute & 0x0F] == now.value[attribute & 0x0F] &&
           was.background[(attribute >> 4) & 0x07] == now.background[(attribute >> 4) & 0x07] &&
           (!(attribute & 0x80) || is_bbs(encoding) || before.blink_on == after.blink_on);
}

void append_number(std::string& out, unsigned number)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// The SGR parameters that select a colour value as foreground or background.
void append_colour(std::string& out, Encoding encoding, uint32_t value, bool background)
{
    switch (encoding) {
    case Encoding::TRUECOLOR:
        out += background ? "48;2;" : "38;2;";
        append_number(out, value >> 16);
        out += ';';
        append_number(out, (value >> 8) & 0xFF);
        out += ';';
        append_number(out, value & 0xFF);
        break;
    case Encoding::COLOURS_256:
        out += background ? "48;5;" : "38;5;";
        append_number(out, value);
        break;
    case Encoding::PLAIN_16_BOLD_BLINK:
        out += value < 8 ? (background ? "25;" : "22;") : (background ? "5;" : "1;");
        append_number(out, (background ? 40 : 30) + (value & 7));
        break;
    case Encoding::CONSOLE_PALETTE:
        // The console keeps the intensity SGR 90-97 set through SGR 30-37: bright is SGR 1, dark SGR 22.
        if (!background) {
            out += value < 8 ? "22;" : "1;";
            append_number(out, 30 + (value & 7));
            break;
        }
        [[fallthrough]];
    case Encoding::PALETTE_16:
    case Encoding::PLAIN_16:
        append_number(out, (value < 8 ? (background ? 40 : 30) : (background ? 100 : 90) - 8) + value);
        break;
    case Encoding::BBS_NEAREST:
    case Encoding::BBS_PALETTE:
        append_number(out, (background ? 40 : 30) + (value & 7));
        break;
    }
}

// Writes cells, tracking the terminal's cursor, pen and shift state.
struct Writer {
    std::string& out;
    Encoding encoding;
    int columns;
    int row = -1;     // the terminal cursor, -1 where unknown
    int column = -1;
    uint32_t fg, bg;
    bool blink = false;  // BBS flavour: SGR 5 is on
    bool shifted = false;  // SO is in force: G1, the DEC Special Graphics, is shown
    bool bbs_utf8 = false;  // a BBS client that takes UTF-8: code page 437 glyphs as their characters

    // Move the terminal cursor to a place.
    void move_to(int to_row, int to_column)
    {
        if (row == to_row && column == to_column)
            return;
        if (row == to_row && column >= 0 && column < to_column) {
            out += "\x1b[";
            if (to_column - column > 1)
                append_number(out, static_cast<unsigned>(to_column - column));
            out += 'C';
        } else if (row == to_row) {
            out += "\x1b[";
            append_number(out, static_cast<unsigned>(to_column + 1));
            out += 'G';
        } else {
            out += "\x1b[";
            append_number(out, static_cast<unsigned>(to_row + 1));
            if (to_column > 0) {
                out += ';';
                append_number(out, static_cast<unsigned>(to_column + 1));
            }
            out += 'H';
        }
        row = to_row;
        column = to_column;
    }

    // Set the pen for a cell's ink, sending only what changes.
    void pen_for(const Ink& ink)
    {
        if (is_bbs(encoding)) {
            bbs_pen_for(ink);
            return;
        }
        const bool set_fg = ink.fg != NO_COLOUR && ink.fg != fg;
        const bool set_bg = ink.bg != bg;
        if (!set_fg && !set_bg)
            return;
        out += "\x1b[";
        if (set_fg)
            append_colour(out, encoding, ink.fg, false);
        if (set_fg && set_bg)
            out += ';';
        if (set_bg)
            append_colour(out, encoding, ink.bg, true);
        out += 'm';
        if (set_fg)
            fg = ink.fg;
        bg = ink.bg;
    }

    // The BBS pen: bold and blink can only be turned off by SGR 0, which
    // leaves light grey on black.
    void bbs_pen_for(const Ink& ink)
    {
        const uint32_t want_fg = ink.fg == NO_COLOUR ? fg : ink.fg;
        const bool want_blink = ink.fg == NO_COLOUR ? blink : ink.blink;
        const bool reset = (fg >= 8 && want_fg < 8) || (blink && !want_blink);
        if (!reset && want_fg == fg && ink.bg == bg && want_blink == blink)
            return;
        out += "\x1b[";
        const std::size_t start = out.size();
        if (reset) {
            out += '0';
            fg = BBS_DEFAULT_FG;
            bg = BBS_DEFAULT_BG;
            blink = false;
        }
        const auto parameter = [&](unsigned number) {
            if (out.size() != start)
                out += ';';
            append_number(out, number);
        };
        if (want_fg >= 8 && fg < 8)
            parameter(1);
        if (want_blink && !blink)
            parameter(5);
        if ((want_fg & 7) != (fg & 7))
            parameter(30 + (want_fg & 7));
        if (ink.bg != bg)
            parameter(40 + ink.bg);
        out += 'm';
        fg = want_fg;
        bg = ink.bg;
        blink = want_blink;
    }

    // Whether a cell can be written again with the current pen in one byte.
    bool cheap(const Ink& ink) const
    {
        return (ink.glyph < 0x80 || is_bbs(encoding)) && (ink.fg == NO_COLOUR || (ink.fg == fg && ink.blink == blink)) &&
               ink.bg == bg;
    }

    // Select G0 (text) or G1 (line drawing) where that changes.
    void shift_to(bool line)
    {
        if (line != shifted)
            out += line ? '\x0e' : '\x0f';
        shifted = line;
    }

    void put(const Ink& ink)
    {
        pen_for(ink);
        if (bbs_utf8 && (ink.glyph < 0x20 || ink.glyph >= 0x7F)) {
            append_utf8(out, cp437_to_unicode[ink.glyph]);
        } else if (is_bbs(encoding)) {
            out += static_cast<char>(ink.glyph);
        } else if (ink.glyph >= NARROW_GLYPH) {
            const uint32_t narrow = ink.glyph - NARROW_GLYPH;
            shift_to(narrow / 256 == NarrowGlyph::LINE);
            out += static_cast<char>(narrow & 0xFF);
        } else if (ink.glyph < 0x80) {
            shift_to(false);
            out += static_cast<char>(ink.glyph);
        } else {
            append_utf8(out, ink.glyph);
        }
        // Past the last column the terminal waits to wrap: place the next write explicitly.
        column = column + 1 >= columns ? -1 : column + 1;
        if (column < 0)
            row = -1;
    }
};

// Paint the cells around the screen in the border colour, text colour 0.
void paint_border(Writer& writer, const FrameLayout& layout, int rows, uint32_t colour)
{
    // Erased cells take the pen's background, so a line or a stretch of any
    // width costs one sequence: a frame grows with the rows, never the area.
    writer.pen_for(Ink{U' ', NO_COLOUR, colour});
    const int usable_rows = layout.notice ? rows - 1 : rows;
    const int right = layout.left + layout.shown_columns;
    for (int row = 0; row < usable_rows; ++row) {
        if (row < layout.top || row >= layout.top + layout.shown_rows) {
            writer.move_to(row, 0);
            writer.out += "\x1b[2K";
            continue;
        }
        if (layout.left > 0) {
            writer.move_to(row, 0);
            writer.out += "\x1b[";
            append_number(writer.out, static_cast<unsigned>(layout.left));
            writer.out += 'X';
        }
        if (right < writer.columns) {
            writer.move_to(row, right);
            writer.out += "\x1b[K";
        }
    }
}

bool cursor_in_layout(const FrameSnapshot& snapshot, const FrameLayout& layout)
{
    return snapshot.cursor_column <= layout.shown_columns && snapshot.cursor_row <= layout.shown_rows;
}

// The screen cell the shown cursor is on, -1 for none.
int cursor_cell(const FrameSnapshot& snapshot, const FrameLayout& layout)
{
    return snapshot.valid && snapshot.cursor_shown && cursor_in_layout(snapshot, layout)
               ? (snapshot.cursor_row - 1) * SCREEN_COLUMNS + snapshot.cursor_column - 1
               : -1;
}

}  // namespace

FrameLayout frame_layout(int columns, int rows)
{
    FrameLayout layout;
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    layout.notice = columns < SCREEN_COLUMNS || rows < SCREEN_ROWS;
    const int usable_rows = layout.notice ? std::max(rows - 1, 0) : rows;
    layout.shown_rows = std::min(SCREEN_ROWS, usable_rows);
    layout.shown_columns = std::min(SCREEN_COLUMNS, columns);
    layout.top = (usable_rows - layout.shown_rows) / 2;
    layout.left = (columns - layout.shown_columns) / 2;
    return layout;
}

void take_snapshot(const Display& state, int columns, int rows, int64_t frame, FrameSnapshot& snapshot)
{
    // The snapshot is taken at every wait point: look for blinking cells only when cells changed.
    const bool same_cells = snapshot.valid && snapshot.columns == columns && snapshot.rows == rows &&
                            std::memcmp(snapshot.cells, state.screen_buffer, SCREEN_BYTES) == 0;
    snapshot.valid = true;
    snapshot.columns = columns;
    snapshot.rows = rows;
    if (!same_cells) {
        std::memcpy(snapshot.cells, state.screen_buffer, SCREEN_BYTES);
        const FrameLayout layout = frame_layout(columns, rows);
        snapshot.blinking_cells = has_blinking_cells(snapshot.cells, layout.shown_columns, layout.shown_rows);
    }
    for (int n = 0; n < 16; ++n)
        for (int k = 0; k < 3; ++k)
            snapshot.colours[n][k] = dac_level_8bit(state.dac[colour_palette_entry[n] * 3 + k]);
    snapshot.cursor_shown = cursor_visible(state);
    snapshot.cursor_column = state.cursor_column;
    snapshot.cursor_row = state.cursor_row;
    snapshot.blink_on = !snapshot.blinking_cells || blink_on_in_frame(frame);
}

bool same_picture(const FrameSnapshot& a, const FrameSnapshot& b)
{
    return a.valid == b.valid && a.columns == b.columns && a.rows == b.rows &&
           a.cursor_shown == b.cursor_shown && a.cursor_column == b.cursor_column &&
           a.cursor_row == b.cursor_row && a.blink_on == b.blink_on &&
           std::memcmp(a.cells, b.cells, SCREEN_BYTES) == 0 && std::memcmp(a.colours, b.colours, sizeof a.colours) == 0;
}

namespace {

// Put the bottom-right cell of a BBS client without writing its last
// column: write it one cell to the left, step back, insert a cell to push
// it right, then write the cell it pushed over again.
void put_last_cell(Writer& writer, const Ink& last, const Ink& before_last, int row, int column)
{
    writer.move_to(row, column - 1);
    writer.put(last);
    writer.out += "\x1b[D\x1b[@";
    writer.column = column - 1;
    writer.put(before_last);
}

void encode(const FrameSnapshot& before, FrameSnapshot& after, Encoding encoding, bool synchronized,
            std::string& out, Charset charset, CursorShape cursor)
{
    const bool bbs = is_bbs(encoding);
    const std::size_t start = out.size();
    if (synchronized)
        out += "\x1b[?2026h";
    const std::size_t body = out.size();
    const bool full = !before.valid || before.columns != after.columns || before.rows != after.rows;
    Writer writer{out, encoding, after.columns, -1, -1, before.pen_fg, before.pen_bg, before.pen_blink};
    writer.bbs_utf8 = bbs && charset == Charset::UTF8;
    if (full && bbs) {
        out += "\x1b[0m\x1b[2J";
        writer.fg = BBS_DEFAULT_FG;
        writer.bg = BBS_DEFAULT_BG;
        writer.blink = false;
    } else if (full) {
        out += "\x1b[0m\x1b[2J";
        if (cursor != CursorShape::KEPT)
            out += cursor == CursorShape::BLOCK ? "\x1b[1 q" : "\x1b[3 q";
        if (charset != Charset::UTF8 && charset != Charset::CONSOLE_FONT)
            out += "\x1b)0\x0f";  // G1 is the line drawing set, G0 shown
        writer.fg = writer.bg = DEFAULT_COLOUR;
    }

    if (by_palette(encoding)) {
        for (int n = 0; n < 16; ++n) {
            if (!full && std::memcmp(before.colours[n], after.colours[n], 3) == 0)
                continue;
            char update[40];
            const int index = palette_index_of_colour(n);
            const uint8_t* rgb = after.colours[n];
            const int length = encoding == Encoding::CONSOLE_PALETTE
                                   ? std::snprintf(update, sizeof update, "\x1b]P%X%02x%02x%02x", index, rgb[0],
                                                   rgb[1], rgb[2])
                                   : std::snprintf(update, sizeof update, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\",
                                                   index, rgb[0], rgb[1], rgb[2]);
            out.append(update, static_cast<std::size_t>(length));
        }
    }

    // A BBS client shows the snapshot's top rows from its own top left: a
    // caller with fewer than 25 rows gets the rows the door chose for it.
    const FrameLayout layout = bbs ? FrameLayout{0, 0, std::min(after.columns, SCREEN_COLUMNS),
                                                 std::min(after.rows, SCREEN_ROWS), false}
                                   : frame_layout(after.columns, after.rows);
    const ColourValues now = colour_values(after, encoding);
    const ColourValues was = colour_values(before, encoding);
    const std::size_t before_cells = out.size();
    if (!bbs && (full || was.background[0] != now.background[0]))
        paint_border(writer, layout, after.rows, now.background[0]);
    // A palette step that leaves the colour values (palette mode: always) leaves every cell's ink as it was.
    // The cell under the cursor may be drawn otherwise (a full block): where the cursor moved, both are looked at.
    const int cursor_was = full ? -1 : cursor_cell(before, layout);
    const int cursor_now = cursor_cell(after, layout);
    const auto ink_after = [&](int cell) { return ink_of(after, now, encoding, charset, cell, cell == cursor_now); };
    // A palette step that leaves the colour values (palette mode: always) leaves every cell's ink as it was.
    const bool same_ink = !full && (bbs || before.blink_on == after.blink_on) && cursor_was == cursor_now &&
                          std::memcmp(before.cells, after.cells, SCREEN_BYTES) == 0 &&
                          std::memcmp(&was, &now, sizeof now) == 0;
    for (int row = 0; row < layout.shown_rows && !same_ink; ++row) {
        for (int column = 0; column < layout.shown_columns; ++column) {
            const int cell = row * SCREEN_COLUMNS + column;
            const bool cursor_moved = cursor_was != cursor_now && (cell == cursor_was || cell == cursor_now);
            if (!full && !cursor_moved && same_look(before, was, after, now, encoding, cell))
                continue;
            const Ink ink = ink_after(cell);
            if (!full && ink == ink_of(before, was, encoding, charset, cell, cell == cursor_was))
                continue;
            const int to_row = layout.top + row;
            const int to_column = layout.left + column;
            if (bbs && to_row == after.rows - 1 && to_column == after.columns - 1 && column > 0) {
                put_last_cell(writer, ink, ink_after(cell - 1), to_row, to_column);
                continue;
            }
            // A short gap of cells that need no pen change is cheaper written again than skipped.
            const int gap = to_column - writer.column;
            if (writer.row == to_row && writer.column >= 0 && gap > 0 && gap <= 3) {
                bool cheap = true;
                for (int k = column - gap; k < column && cheap; ++k)
                    cheap = writer.cheap(ink_after(row * SCREEN_COLUMNS + k));
                if (cheap)
                    for (int k = column - gap; k < column; ++k)
                        writer.put(ink_after(row * SCREEN_COLUMNS + k));
            }
            writer.move_to(to_row, to_column);
            writer.put(ink);
        }
    }
    if (full && layout.notice && after.rows > 0) {
        writer.move_to(after.rows - 1, 0);
        out += "\x1b[0;7m";
        out += small_terminal_notice(after.columns, after.rows);
        out += "\x1b[0m";
        writer.fg = writer.bg = DEFAULT_COLOUR;
        writer.row = writer.column = -1;
    }
    writer.shift_to(false);
    const bool wrote_cells = out.size() != before_cells;

    const bool want = after.cursor_shown && cursor_in_layout(after, layout);
    const bool had = !full && before.cursor_shown && cursor_in_layout(before, layout);
    if (want) {
        if (!had || wrote_cells || before.cursor_column != after.cursor_column ||
            before.cursor_row != after.cursor_row)
            writer.move_to(layout.top + after.cursor_row - 1, layout.left + after.cursor_column - 1);
        if (!had)
            out += "\x1b[?25h";
    } else if (had || full) {
        out += "\x1b[?25l";
    }

    if (out.size() == body) {
        out.resize(start);
        after.pen_fg = before.pen_fg;
        after.pen_bg = before.pen_bg;
        after.pen_blink = before.pen_blink;
        return;
    }
    if (synchronized)
        out += "\x1b[?2026l";
    after.pen_fg = writer.fg;
    after.pen_bg = writer.bg;
    after.pen_blink = writer.blink;
}

}  // namespace

void encode_frame(const FrameSnapshot& before, FrameSnapshot& after, ColourMode mode, bool synchronized,
                  std::string& out, Charset charset, CursorShape cursor)
{
    encode(before, after, encoding_of(mode), synchronized, out, charset, cursor);
}

void encode_frame_as(const FrameSnapshot& before, FrameSnapshot& after, FrameEncoding encoding, bool synchronized,
                     std::string& out, Charset charset)
{
    encode(before, after, encoding, synchronized, out, charset, CursorShape::UNDERLINE);
}


std::string small_terminal_notice(int columns, int rows)
{
    char text[96];
    std::snprintf(text, sizeof text, "Terminal %dx%d is smaller than 80x25: enlarge it to see the whole screen",
                  columns, rows);
    std::string notice = text;
    if (notice.size() > static_cast<std::size_t>(std::max(columns, 0)))
        notice.resize(static_cast<std::size_t>(std::max(columns, 0)));
    return notice;
}
