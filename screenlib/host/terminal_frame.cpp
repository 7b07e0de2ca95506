// Frame encoding for a terminal. A cell's look ("ink") is its glyph and the
// colour values of its foreground and background in the colour mode; a
// blank glyph has no foreground. Cells are compared by ink, so a palette
// change re-sends exactly the cells whose colours changed (palette mode
// sends the changed entries instead), and a blink toggle the blinking ones.
#include "terminal_frame.h"

#include "cp437.h"
#include "frame_schedule.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t NO_COLOUR = 0xFFFFFFFF;  // the foreground of a blank glyph
constexpr uint32_t DEFAULT_COLOUR = 0xFFFFFFFE;  // the pen after SGR 0

struct Ink {
    char32_t glyph;
    uint32_t fg;
    uint32_t bg;
    bool operator==(const Ink&) const = default;
};

// A character sent in a one-byte character set: NARROW_GLYPH plus the set
// (NarrowGlyph::Set) times 256 plus the byte; ASCII text stays itself.
constexpr char32_t NARROW_GLYPH = 0x110000;

// The colour value of each text colour in a mode.
struct ColourValues {
    const uint32_t* value;
};

uint32_t colour_value(const uint8_t rgb[3], int colour, ColourMode mode)
{
    switch (mode) {
    case ColourMode::TRUECOLOR:
        return static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
    case ColourMode::COLOURS_256:
        return static_cast<uint32_t>(nearest_256_colour(rgb[0], rgb[1], rgb[2]));
    case ColourMode::PALETTE_16:
        return static_cast<uint32_t>(palette_index_of_colour(colour));
    case ColourMode::PLAIN_16:
        return static_cast<uint32_t>(nearest_16_colour(rgb[0], rgb[1], rgb[2]));
    }
    return 0;
}

// The snapshot's colour values, worked out again only when its colours or the mode changed.
ColourValues colour_values(const FrameSnapshot& snapshot, ColourMode mode)
{
    if (!snapshot.values_known || snapshot.values_mode != mode ||
        std::memcmp(snapshot.valued_colours, snapshot.colours, sizeof snapshot.colours) != 0) {
        for (int n = 0; n < 16; ++n)
            snapshot.values[n] = colour_value(snapshot.colours[n], n, mode);
        std::memcpy(snapshot.valued_colours, snapshot.colours, sizeof snapshot.colours);
        snapshot.values_mode = mode;
        snapshot.values_known = true;
    }
    return {snapshot.values};
}

// The glyph a cell's character is sent as; `solid` for one shown as a space in the foreground colour.
char32_t glyph_of(uint8_t character, Charset charset, bool& solid)
{
    solid = false;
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

Ink ink_of(const FrameSnapshot& snapshot, const ColourValues& values, int cell, Charset charset)
{
    const uint8_t character = snapshot.cells[cell * 2];
    const uint8_t attribute = snapshot.cells[cell * 2 + 1];
    bool solid = false;
    char32_t glyph = glyph_of(character, charset, solid);
    if ((attribute & 0x80) && !snapshot.blink_on) {
        glyph = U' ';
        solid = false;
    }
    const uint32_t fg = values.value[attribute & 0x0F];
    if (solid)
        return {U' ', NO_COLOUR, fg};
    return {glyph, blank_glyph(glyph) ? NO_COLOUR : fg, values.value[(attribute >> 4) & 0x07]};
}

// Whether a cell looks the same in two snapshots without working out its
// ink: the same bytes, colour values and blink phase.
bool same_look(const FrameSnapshot& before, const ColourValues& was, const FrameSnapshot& after,
               const ColourValues& now, int cell)
{
    const uint8_t attribute = after.cells[cell * 2 + 1];
    return before.cells[cell * 2] == after.cells[cell * 2] && before.cells[cell * 2 + 1] == attribute &&
           was.value[attribute & 0x0F] == now.value[attribute & 0x0F] &&
           was.value[(attribute >> 4) & 0x07] == now.value[(attribute >> 4) & 0x07] &&
           (!(attribute & 0x80) || before.blink_on == after.blink_on);
}

void append_number(std::string& out, unsigned number)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// The SGR parameters that select a colour value as foreground or background.
void append_colour(std::string& out, ColourMode mode, uint32_t value, bool background)
{
    switch (mode) {
    case ColourMode::TRUECOLOR:
        out += background ? "48;2;" : "38;2;";
        append_number(out, value >> 16);
        out += ';';
        append_number(out, (value >> 8) & 0xFF);
        out += ';';
        append_number(out, value & 0xFF);
        break;
    case ColourMode::COLOURS_256:
        out += background ? "48;5;" : "38;5;";
        append_number(out, value);
        break;
    case ColourMode::PALETTE_16:
    case ColourMode::PLAIN_16:
        append_number(out, (value < 8 ? (background ? 40 : 30) : (background ? 100 : 90) - 8) + value);
        break;
    }
}

// Writes cells, tracking the terminal's cursor, pen and shift state.
struct Writer {
    std::string& out;
    ColourMode mode;
    int columns;
    int row = -1;     // the terminal cursor, -1 where unknown
    int column = -1;
    uint32_t fg, bg;
    bool shifted = false;  // SO is in force: G1, the DEC Special Graphics, is shown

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
        const bool set_fg = ink.fg != NO_COLOUR && ink.fg != fg;
        const bool set_bg = ink.bg != bg;
        if (!set_fg && !set_bg)
            return;
        out += "\x1b[";
        if (set_fg)
            append_colour(out, mode, ink.fg, false);
        if (set_fg && set_bg)
            out += ';';
        if (set_bg)
            append_colour(out, mode, ink.bg, true);
        out += 'm';
        if (set_fg)
            fg = ink.fg;
        bg = ink.bg;
    }

    // Whether a cell can be written again with the current pen in one byte.
    bool cheap(const Ink& ink) const
    {
        return ink.glyph < 0x80 && (ink.fg == NO_COLOUR || ink.fg == fg) && ink.bg == bg;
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
        if (ink.glyph >= NARROW_GLYPH) {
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
    const Ink border{U' ', NO_COLOUR, colour};
    const int usable_rows = layout.notice ? rows - 1 : rows;
    for (int row = 0; row < usable_rows; ++row) {
        const auto span = [&](int from, int to) {
            if (from < to)
                writer.move_to(row, from);
            for (int column = from; column < to; ++column)
                writer.put(border);
        };
        if (row < layout.top || row >= layout.top + layout.shown_rows) {
            span(0, writer.columns);
        } else {
            span(0, layout.left);
            span(layout.left + layout.shown_columns, writer.columns);
        }
    }
}

bool cursor_in_layout(const FrameSnapshot& snapshot, const FrameLayout& layout)
{
    return snapshot.cursor_column <= layout.shown_columns && snapshot.cursor_row <= layout.shown_rows;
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
            snapshot.colours[n][k] = level_to_8bit(state.dac[colour_palette_entry[n] * 3 + k]);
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

void encode_frame(const FrameSnapshot& before, FrameSnapshot& after, ColourMode mode, bool synchronized,
                  std::string& out, Charset charset)
{
    const std::size_t start = out.size();
    if (synchronized)
        out += "\x1b[?2026h";
    const std::size_t body = out.size();
    const bool full = !before.valid || before.columns != after.columns || before.rows != after.rows;
    Writer writer{out, mode, after.columns, -1, -1, before.pen_fg, before.pen_bg};
    if (full) {
        out += "\x1b[0m\x1b[2J\x1b[3 q";
        if (charset != Charset::UTF8)
            out += "\x1b)0\x0f";  // G1 is the line drawing set, G0 shown
        writer.fg = writer.bg = DEFAULT_COLOUR;
    }

    if (mode == ColourMode::PALETTE_16) {
        for (int n = 0; n < 16; ++n) {
            if (!full && std::memcmp(before.colours[n], after.colours[n], 3) == 0)
                continue;
            char update[40];
            int length = std::snprintf(update, sizeof update, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\",
                                       palette_index_of_colour(n), after.colours[n][0], after.colours[n][1],
                                       after.colours[n][2]);
            out.append(update, static_cast<std::size_t>(length));
        }
    }

    const FrameLayout layout = frame_layout(after.columns, after.rows);
    const ColourValues now = colour_values(after, mode);
    const ColourValues was = colour_values(before, mode);
    const std::size_t before_cells = out.size();
    if (full || was.value[0] != now.value[0])
        paint_border(writer, layout, after.rows, now.value[0]);
    // A palette step that leaves the colour values (palette mode: always) leaves every cell's ink as it was.
    const bool same_ink = !full && before.blink_on == after.blink_on &&
                          std::memcmp(before.cells, after.cells, SCREEN_BYTES) == 0 &&
                          std::memcmp(was.value, now.value, sizeof after.values) == 0;
    for (int row = 0; row < layout.shown_rows && !same_ink; ++row) {
        for (int column = 0; column < layout.shown_columns; ++column) {
            const int cell = row * SCREEN_COLUMNS + column;
            if (!full && same_look(before, was, after, now, cell))
                continue;
            const Ink ink = ink_of(after, now, cell, charset);
            if (!full && ink == ink_of(before, was, cell, charset))
                continue;
            const int to_row = layout.top + row;
            const int to_column = layout.left + column;
            // A short gap of cells that need no pen change is cheaper written again than skipped.
            const int gap = to_column - writer.column;
            if (writer.row == to_row && writer.column >= 0 && gap > 0 && gap <= 3) {
                bool cheap = true;
                for (int k = column - gap; k < column && cheap; ++k)
                    cheap = writer.cheap(ink_of(after, now, row * SCREEN_COLUMNS + k, charset));
                if (cheap)
                    for (int k = column - gap; k < column; ++k)
                        writer.put(ink_of(after, now, row * SCREEN_COLUMNS + k, charset));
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
        return;
    }
    if (synchronized)
        out += "\x1b[?2026l";
    after.pen_fg = writer.fg;
    after.pen_bg = writer.bg;
}

int nearest_256_colour(uint8_t red, uint8_t green, uint8_t blue)
{
    int best = 16;
    long best_distance = -1;
    for (int index = 16; index < 256; ++index) {
        uint8_t rgb[3];
        colour_256_rgb(index, rgb);
        const long dr = rgb[0] - red, dg = rgb[1] - green, db = rgb[2] - blue;
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
            best = index;
            best_distance = distance;
        }
    }
    return best;
}

void colour_256_rgb(int index, uint8_t rgb[3])
{
    static constexpr uint8_t cube[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(8 + 10 * (index - 232));
        return;
    }
    const int n = index - 16;
    rgb[0] = cube[n / 36];
    rgb[1] = cube[n / 6 % 6];
    rgb[2] = cube[n % 6];
}

int nearest_16_colour(uint8_t red, uint8_t green, uint8_t blue)
{
    // The VGA's own 16 colours, which the terminals' standard 16 follow.
    int best = 0;
    long best_distance = -1;
    for (int colour = 0; colour < 16; ++colour) {
        const int bright = colour & 8 ? 0x55 : 0;
        const int r = (colour & 4 ? 0xAA : 0) + bright;
        const int g = (colour == 6 ? 0x55 : colour & 2 ? 0xAA : 0) + bright;
        const int b = (colour & 1 ? 0xAA : 0) + bright;
        const long distance = (r - red) * (r - red) + (g - green) * (g - green) + (b - blue) * (b - blue);
        if (best_distance < 0 || distance < best_distance) {
            best = colour;
            best_distance = distance;
        }
    }
    return palette_index_of_colour(best);
}

int palette_index_of_colour(int colour)
{
    // VGA order (blue, green, cyan, red...) to ANSI order (red, green, yellow, blue...).
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (colour & 8) + ansi[colour & 7];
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
