// The VGA picture of text mode 3: the display model drawn as 720x400 RGB.
//
// Each of the 80x25 cells is 9 pixels wide and 16 lines high; its glyph is
// the font's 8x16 bitmap (bit 7 of each byte the leftmost pixel), and the
// ninth column repeats the eighth for the line-drawing characters
// C0h-DFh and is background otherwise. A colour number goes through the
// attribute-to-palette table to a DAC entry whose 6-bit levels are scaled to
// 8 bits. The output is row-major, 3 bytes (red, green, blue) per pixel.
#pragma once

#include "console.h"

#include <cstddef>
#include <cstdint>
#include <span>

constexpr int RASTER_WIDTH = 720;
constexpr int RASTER_HEIGHT = 400;
constexpr std::size_t RASTER_BYTES = std::size_t{RASTER_WIDTH} * RASTER_HEIGHT * 3;

// Which half of the blink cycles a frame falls in.
struct BlinkPhase {
    bool cells_on;   // blinking cells show their foreground
    bool cursor_on;  // the cursor is drawn
};

// Draw the screen, the cursor and blinking cells of a display as a VGA does.
void rasterize(const Display& state, BlinkPhase phase, std::span<uint8_t, RASTER_BYTES> rgb);
// Draw text rows first_row to end_row - 1 (counted from 0) only; the other
// lines of rgb stay as they are.
void rasterize_rows(const Display& state, BlinkPhase phase, int first_row, int end_row,
                    std::span<uint8_t, RASTER_BYTES> rgb);

// Scale a 6-bit DAC level to 8 bits, rounded: 0 -> 0, 21 -> 85, 42 -> 170,
// 63 -> 255. Window, canvas and terminal colours all come from it.
constexpr uint8_t dac_level_8bit(uint8_t level)
{
    return static_cast<uint8_t>(((level & 63) * 255 + 31) / 63);
}
