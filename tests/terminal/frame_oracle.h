// The oracle of the frame encoder's tests and fuzz target: whether libvterm,
// fed the encoder's bytes, shows a snapshot's cells, colours and cursor.
#pragma once

#include "cp437.h"
#include "terminal/colours.h"
#include "terminal/terminal_frame.h"
#include "virtual_terminal.h"

#include <sstream>
#include <string>

// Whether an emulated colour is the model's colour: its RGB, or in 256-colour
// mode the nearest index (the terminal has its own RGB for each index).
inline bool shows_colour(VirtualTerminal& terminal, VTermColor colour, const uint8_t rgb[3], ColourMode mode, int index)
{
    if (mode == ColourMode::COLOURS_256)
        return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx == index;
    vterm_screen_convert_color_to_rgb(terminal.screen, &colour);
    return colour.rgb.red == rgb[0] && colour.rgb.green == rgb[1] && colour.rgb.blue == rgb[2];
}

// What the emulated terminal shows otherwise than the snapshot (glyphs, colours, border, cursor, notice); "" for nothing.
inline std::string frame_difference(VirtualTerminal& terminal, const FrameSnapshot& frame, ColourMode mode)
{
    const FrameLayout layout = frame_layout(frame.columns, frame.rows);
    int index[16];
    for (int n = 0; n < 16; ++n)
        index[n] = nearest_256_colour(frame.colours[n][0], frame.colours[n][1], frame.colours[n][2]);
    for (int row = 0; row < layout.shown_rows; ++row) {
        for (int column = 0; column < layout.shown_columns; ++column) {
            const uint8_t character = frame.cells[(row * 80 + column) * 2];
            const uint8_t attribute = frame.cells[(row * 80 + column) * 2 + 1];
            char32_t glyph = character == 0 ? U' ' : cp437_to_unicode[character];
            if ((attribute & 0x80) && !frame.blink_on)
                glyph = U' ';
            VTermScreenCell cell = terminal.cell(layout.top + row, layout.left + column);
            const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            const bool blank = glyph == U' ' || glyph == U'\x00A0';
            if (shown != glyph)
                return (std::ostringstream()
                        << "cell (" << column + 1 << ", " << row + 1 << ") shows U+" << std::hex
                        << static_cast<unsigned>(shown) << " for U+" << static_cast<unsigned>(glyph))
                    .str();
            if (!shows_colour(terminal, cell.bg, frame.colours[(attribute >> 4) & 7], mode,
                              index[(attribute >> 4) & 7]) ||
                (!blank &&
                 !shows_colour(terminal, cell.fg, frame.colours[attribute & 15], mode, index[attribute & 15])))
                return (std::ostringstream() << "cell (" << column + 1 << ", " << row + 1
                                             << ") has other colours than attribute " << int{attribute})
                    .str();
        }
    }
    // Around the screen, the border: text colour 0.
    const int usable_rows = layout.notice ? frame.rows - 1 : frame.rows;
    for (int row = 0; row < usable_rows; ++row)
        for (int column = 0; column < frame.columns; ++column) {
            const bool inside = row >= layout.top && row < layout.top + layout.shown_rows && column >= layout.left &&
                                column < layout.left + layout.shown_columns;
            if (!inside && !shows_colour(terminal, terminal.cell(row, column).bg, frame.colours[0], mode, index[0]))
                return (std::ostringstream() << "border cell (" << column << ", " << row << ") is not colour 0").str();
        }
    if (layout.notice) {
        std::string text;
        for (int column = 0; column < 9 && column < frame.columns; ++column)
            text += static_cast<char>(terminal.cell(frame.rows - 1, column).chars[0]);
        if (text != std::string("Terminal ").substr(0, text.size()))
            return (std::ostringstream() << "notice row shows \"" << text << "\"").str();
    }
    const bool want = frame.cursor_shown && frame.cursor_column <= layout.shown_columns &&
                      frame.cursor_row <= layout.shown_rows;
    if (terminal.cursor_visible != want)
        return (std::ostringstream() << "cursor visible " << terminal.cursor_visible).str();
    if (want) {
        VTermPos at;
        vterm_state_get_cursorpos(terminal.state, &at);
        if (at.row != layout.top + frame.cursor_row - 1 || at.col != layout.left + frame.cursor_column - 1)
            return (std::ostringstream() << "cursor at row " << at.row << " column " << at.col).str();
        if (terminal.cursor_shape != VTERM_PROP_CURSORSHAPE_UNDERLINE || !terminal.cursor_blink)
            return (std::ostringstream() << "cursor is not a blinking underline").str();
    }
    return "";
}
