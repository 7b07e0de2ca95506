// The text-mode rasterizer: one pass over the 2000 cells, each drawn as
// 16 lines of 9 pixels from the font, the attribute and the DAC. Blinking
// cells (attribute bit 7) keep a background of colour 0-7 and, in the off
// half of the blink cycle, show only it. The cursor is an underline in the
// foreground colour of its cell, on the lines its BIOS shape maps to in the
// 16-line cell: line 2 * start + 1 to line 2 * end, so (6, 7) covers lines
// 13 and 14.
#include "raster.h"

#include <algorithm>
#include <array>

namespace {

using Rgb = std::array<uint8_t, 3>;

// Look up the 8-bit colour a text colour number shows in this display.
Rgb text_colour(const Display& state, int colour)
{
    const uint8_t* entry = state.dac + colour_palette_entry[colour & 15] * 3;
    return {dac_level_8bit(entry[0]), dac_level_8bit(entry[1]), dac_level_8bit(entry[2])};
}

// Fill one pixel.
void put(uint8_t* pixel, const Rgb& colour)
{
    pixel[0] = colour[0];
    pixel[1] = colour[1];
    pixel[2] = colour[2];
}

}  // namespace

void rasterize(const Display& state, BlinkPhase phase, std::span<uint8_t, RASTER_BYTES> rgb)
{
    rasterize_rows(state, phase, 0, SCREEN_ROWS, rgb);
}

void rasterize_rows(const Display& state, BlinkPhase phase, int first_row, int end_row,
                    std::span<uint8_t, RASTER_BYTES> rgb)
{
    std::array<Rgb, 16> colours;
    for (int i = 0; i < 16; ++i)
        colours[i] = text_colour(state, i);

    const bool cursor_shown = phase.cursor_on && cursor_visible(state) && state.cursor_column >= 1 &&
                              state.cursor_column <= SCREEN_COLUMNS && state.cursor_row >= 1 &&
                              state.cursor_row <= SCREEN_ROWS;
    const int cursor_first = state.cursor_start * 2 + 1;
    const int cursor_last = std::min(15, state.cursor_end * 2);

    for (int row = std::max(0, first_row); row < std::min(end_row, SCREEN_ROWS); ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const uint8_t* cell = state.screen_buffer + (row * SCREEN_COLUMNS + column) * 2;
            const uint8_t character = cell[0], attribute = cell[1];
            const Rgb& background = colours[(attribute >> 4) & 7];
            const bool blinking_off = (attribute & 0x80) && !phase.cells_on;
            const Rgb& foreground = blinking_off ? background : colours[attribute & 15];
            const bool letter_graphics = character >= 0xC0 && character <= 0xDF;
            const bool cursor_here = cursor_shown && column + 1 == state.cursor_column && row + 1 == state.cursor_row;
            const uint8_t* glyph = state.font + character * 16;

            for (int line = 0; line < 16; ++line) {
                uint8_t* pixel = rgb.data() + ((std::size_t{16} * row + line) * RASTER_WIDTH + 9 * column) * 3;
                if (cursor_here && line >= cursor_first && line <= cursor_last) {
                    // The cursor uses the cell's own foreground, blinking or not.
                    for (int x = 0; x < 9; ++x)
                        put(pixel + x * 3, colours[attribute & 15]);
                    continue;
                }
                const unsigned bits = glyph[line];
                for (int x = 0; x < 8; ++x)
                    put(pixel + x * 3, (bits & (0x80u >> x)) ? foreground : background);
                put(pixel + 8 * 3, (letter_graphics && (bits & 1)) ? foreground : background);
            }
        }
    }
}
