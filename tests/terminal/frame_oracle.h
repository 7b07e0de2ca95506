// The oracle of the frame encoder's tests and fuzz target: whether libvterm,
// fed the encoder's bytes, shows a snapshot's cells, colours and cursor.
#pragma once

#include "cp437.h"
#include "terminal/terminal_frame.h"
#include "virtual_terminal.h"

#include <sstream>
#include <string>

// xterm's colours 16-255 as 0xRRGGBB: the 6x6x6 cube of levels 00, 5f,
// 87, af, d7, ff (red slowest, blue fastest), then the grey ramp 08 to ee.
inline constexpr uint32_t XTERM_COLOURS_FROM_16[240] = {
    0x000000, 0x00005f, 0x000087, 0x0000af, 0x0000d7, 0x0000ff,  // 16
    0x005f00, 0x005f5f, 0x005f87, 0x005faf, 0x005fd7, 0x005fff,  // 22
    0x008700, 0x00875f, 0x008787, 0x0087af, 0x0087d7, 0x0087ff,  // 28
    0x00af00, 0x00af5f, 0x00af87, 0x00afaf, 0x00afd7, 0x00afff,  // 34
    0x00d700, 0x00d75f, 0x00d787, 0x00d7af, 0x00d7d7, 0x00d7ff,  // 40
    0x00ff00, 0x00ff5f, 0x00ff87, 0x00ffaf, 0x00ffd7, 0x00ffff,  // 46
    0x5f0000, 0x5f005f, 0x5f0087, 0x5f00af, 0x5f00d7, 0x5f00ff,  // 52
    0x5f5f00, 0x5f5f5f, 0x5f5f87, 0x5f5faf, 0x5f5fd7, 0x5f5fff,  // 58
    0x5f8700, 0x5f875f, 0x5f8787, 0x5f87af, 0x5f87d7, 0x5f87ff,  // 64
    0x5faf00, 0x5faf5f, 0x5faf87, 0x5fafaf, 0x5fafd7, 0x5fafff,  // 70
    0x5fd700, 0x5fd75f, 0x5fd787, 0x5fd7af, 0x5fd7d7, 0x5fd7ff,  // 76
    0x5fff00, 0x5fff5f, 0x5fff87, 0x5fffaf, 0x5fffd7, 0x5fffff,  // 82
    0x870000, 0x87005f, 0x870087, 0x8700af, 0x8700d7, 0x8700ff,  // 88
    0x875f00, 0x875f5f, 0x875f87, 0x875faf, 0x875fd7, 0x875fff,  // 94
    0x878700, 0x87875f, 0x878787, 0x8787af, 0x8787d7, 0x8787ff,  // 100
    0x87af00, 0x87af5f, 0x87af87, 0x87afaf, 0x87afd7, 0x87afff,  // 106
    0x87d700, 0x87d75f, 0x87d787, 0x87d7af, 0x87d7d7, 0x87d7ff,  // 112
    0x87ff00, 0x87ff5f, 0x87ff87, 0x87ffaf, 0x87ffd7, 0x87ffff,  // 118
    0xaf0000, 0xaf005f, 0xaf0087, 0xaf00af, 0xaf00d7, 0xaf00ff,  // 124
    0xaf5f00, 0xaf5f5f, 0xaf5f87, 0xaf5faf, 0xaf5fd7, 0xaf5fff,  // 130
    0xaf8700, 0xaf875f, 0xaf8787, 0xaf87af, 0xaf87d7, 0xaf87ff,  // 136
    0xafaf00, 0xafaf5f, 0xafaf87, 0xafafaf, 0xafafd7, 0xafafff,  // 142
    0xafd700, 0xafd75f, 0xafd787, 0xafd7af, 0xafd7d7, 0xafd7ff,  // 148
    0xafff00, 0xafff5f, 0xafff87, 0xafffaf, 0xafffd7, 0xafffff,  // 154
    0xd70000, 0xd7005f, 0xd70087, 0xd700af, 0xd700d7, 0xd700ff,  // 160
    0xd75f00, 0xd75f5f, 0xd75f87, 0xd75faf, 0xd75fd7, 0xd75fff,  // 166
    0xd78700, 0xd7875f, 0xd78787, 0xd787af, 0xd787d7, 0xd787ff,  // 172
    0xd7af00, 0xd7af5f, 0xd7af87, 0xd7afaf, 0xd7afd7, 0xd7afff,  // 178
    0xd7d700, 0xd7d75f, 0xd7d787, 0xd7d7af, 0xd7d7d7, 0xd7d7ff,  // 184
    0xd7ff00, 0xd7ff5f, 0xd7ff87, 0xd7ffaf, 0xd7ffd7, 0xd7ffff,  // 190
    0xff0000, 0xff005f, 0xff0087, 0xff00af, 0xff00d7, 0xff00ff,  // 196
    0xff5f00, 0xff5f5f, 0xff5f87, 0xff5faf, 0xff5fd7, 0xff5fff,  // 202
    0xff8700, 0xff875f, 0xff8787, 0xff87af, 0xff87d7, 0xff87ff,  // 208
    0xffaf00, 0xffaf5f, 0xffaf87, 0xffafaf, 0xffafd7, 0xffafff,  // 214
    0xffd700, 0xffd75f, 0xffd787, 0xffd7af, 0xffd7d7, 0xffd7ff,  // 220
    0xffff00, 0xffff5f, 0xffff87, 0xffffaf, 0xffffd7, 0xffffff,  // 226
    0x080808, 0x121212, 0x1c1c1c, 0x262626, 0x303030, 0x3a3a3a,  // 232
    0x444444, 0x4e4e4e, 0x585858, 0x626262, 0x6c6c6c, 0x767676,  // 238
    0x808080, 0x8a8a8a, 0x949494, 0x9e9e9e, 0xa8a8a8, 0xb2b2b2,  // 244
    0xbcbcbc, 0xc6c6c6, 0xd0d0d0, 0xdadada, 0xe4e4e4, 0xeeeeee,  // 250
};

// Whether an xterm index is one nearest (squared distance) to a colour among 16-255.
inline bool nearest_xterm_index(int index, const uint8_t rgb[3])
{
    // Squared distance summed over the three channels, without a square root since only the order
    // of distances matters. The largest possible sum is 3 * 255 * 255 = 195075, so a long holds it
    // easily.
    auto distance = [rgb](uint32_t colour) {
        // The shift binds tighter than the mask, so green is (colour >> 8) & 0xFF. Red needs no
        // mask because the table's values have no bits above 24.
        const long dr = static_cast<long>(colour >> 16) - rgb[0], dg = static_cast<long>(colour >> 8 & 0xFF) - rgb[1],
                   db = static_cast<long>(colour & 0xFF) - rgb[2];
        return dr * dr + dg * dg + db * db;
    };
    // This must come before the lookup below: index - 16 would otherwise run outside the 240
    // entries. It also makes an answer of 0-15 count as wrong, whatever colour the terminal gives
    // it.
    if (index < 16 || index > 255)
        return false;
    const long shown = distance(XTERM_COLOURS_FROM_16[index - 16]);
    // The comparison is strict, so an equally near index passes. For 0x0d0d0d, entries 0x080808
    // (232) and 0x121212 (233) both lie at 3 * 5 * 5 = 75, and either is accepted.
    for (uint32_t colour : XTERM_COLOURS_FROM_16)
        if (distance(colour) < shown)
            return false;
    return true;
}

// Whether an emulated colour is the model's colour: its RGB, or in 256-colour
// mode an index nearest to it (the terminal has its own RGB for each index).
inline bool shows_colour(VirtualTerminal& terminal, VTermColor colour, const uint8_t rgb[3], ColourMode mode)
{
    // The cell must hold an index here: a direct RGB colour fails even where its channels match
    // exactly.
    if (mode == ColourMode::COLOURS_256)
        return VTERM_COLOR_IS_INDEXED(&colour) && nearest_xterm_index(colour.indexed.idx, rgb);
    // Indexed and default colours become RGB in place, so the channels can be compared whichever
    // way the cell was coloured. The colour was passed by value, so the caller's cell keeps its
    // own.
    vterm_screen_convert_color_to_rgb(terminal.screen, &colour);
    return colour.rgb.red == rgb[0] && colour.rgb.green == rgb[1] && colour.rgb.blue == rgb[2];
}

// What the emulated terminal shows otherwise than the snapshot (glyphs, colours, border, cursor, notice); "" for nothing.
// A full block shows as a space on its colour, but under the shown cursor, where it is the glyph.
inline std::string frame_difference(VirtualTerminal& terminal, const FrameSnapshot& frame, ColourMode mode)
{
    const FrameLayout layout = frame_layout(frame.columns, frame.rows);
    // The snapshot's cursor counts from 1, hence <= against the shown sizes. A cursor beyond the
    // part that fits is expected to be hidden.
    const bool want = frame.cursor_shown && frame.cursor_column <= layout.shown_columns &&
                      frame.cursor_row <= layout.shown_rows;
    for (int row = 0; row < layout.shown_rows; ++row) {
        for (int column = 0; column < layout.shown_columns; ++column) {
            // Rows are 80 cells apart in the snapshot however few columns are shown, with two
            // bytes a cell, character then attribute. Row 1, column 2 is at (80 + 2) * 2 = 164,
            // its attribute at 165.
            const uint8_t character = frame.cells[(row * 80 + column) * 2];
            const uint8_t attribute = frame.cells[(row * 80 + column) * 2 + 1];
            char32_t glyph = character == 0 ? U' ' : cp437_to_unicode[character];
            // Bits 4 to 6 only, as bit 7 is the blink flag: attribute 0x9E gives background 1,
            // text colour 14 and blinking.
            int background = (attribute >> 4) & 7;
            const bool under_cursor = want && frame.cursor_row == row + 1 && frame.cursor_column == column + 1;
            // Tested before the full block, so a blinking block in its off phase is expected as a
            // space on its background colour, not on its text colour.
            if ((attribute & 0x80) && !frame.blink_on) {
                glyph = U' ';
            } else if (character == 0xDB && !under_cursor) {
                glyph = U' ';
                // The text colour fills the cell, so the expected background may be any of the 16
                // colours, not just the 8 that the attribute's background bits reach.
                background = attribute & 15;
            }
            VTermScreenCell cell = terminal.cell(layout.top + row, layout.left + column);
            // libvterm gives 0 for a cell nothing was written to, which looks the same as a space.
            const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            // A blank glyph has no visible ink, so its text colour is left out of the comparison
            // below; its background still counts.
            const bool blank = glyph == U' ' || glyph == U'\x00A0';
            if (shown != glyph)
                return (std::ostringstream()
                        << "cell (" << column + 1 << ", " << row + 1 << ") shows U+" << std::hex
                        << static_cast<unsigned>(shown) << " for U+" << static_cast<unsigned>(glyph))
                    .str();
            if (!shows_colour(terminal, cell.bg, frame.colours[background], mode) ||
                (!blank && !shows_colour(terminal, cell.fg, frame.colours[attribute & 15], mode)))
                return (std::ostringstream() << "cell (" << column + 1 << ", " << row + 1
                                             << ") has other colours than attribute " << int{attribute})
                    .str();
        }
    }
    // Around the screen, the border: text colour 0.
    const int usable_rows = layout.notice ? frame.rows - 1 : frame.rows;
    // Where there is a notice, the last row is left out because it holds text of its own.
    for (int row = 0; row < usable_rows; ++row)
        for (int column = 0; column < frame.columns; ++column) {
            const bool inside = row >= layout.top && row < layout.top + layout.shown_rows && column >= layout.left &&
                                column < layout.left + layout.shown_columns;
            // Only the background is compared, not the characters. The message counts cells from
            // 0, unlike the ones above, which count from 1.
            if (!inside && !shows_colour(terminal, terminal.cell(row, column).bg, frame.colours[0], mode))
                return (std::ostringstream() << "border cell (" << column << ", " << row << ") is not colour 0").str();
        }
    if (layout.notice) {
        std::string text;
        // Nine is the length of "Terminal " with its space. A narrower terminal is held to as much
        // as fits: with 5 columns, "Termi".
        for (int column = 0; column < 9 && column < frame.columns; ++column)
            text += static_cast<char>(terminal.cell(frame.rows - 1, column).chars[0]);
        if (text != std::string("Terminal ").substr(0, text.size()))
            return (std::ostringstream() << "notice row shows \"" << text << "\"").str();
    }
    // Checked both ways: a cursor shown where it should be hidden is a difference too.
    if (terminal.cursor_visible != want)
        return (std::ostringstream() << "cursor visible " << terminal.cursor_visible).str();
    if (want) {
        VTermPos at;
        vterm_state_get_cursorpos(terminal.state, &at);
        // Moves the 1-based cursor to the terminal's 0-based cells: with the layout's top at 2,
        // cursor row 1 is expected on row 2.
        if (at.row != layout.top + frame.cursor_row - 1 || at.col != layout.left + frame.cursor_column - 1)
            return (std::ostringstream() << "cursor at row " << at.row << " column " << at.col).str();
        if (terminal.cursor_shape != VTERM_PROP_CURSORSHAPE_UNDERLINE || !terminal.cursor_blink)
            return (std::ostringstream() << "cursor is not a blinking underline").str();
    }
    // Reached only when every check has passed, as each mismatch returns at once; a message
    // therefore names just the first difference found.
    return "";
}
