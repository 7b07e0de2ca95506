// The VGA's DAC palette and the 64-step fades between screens.
//
// The DAC is display.dac: 256 entries of red, green, blue levels 0-63,
// written whole by each fade step. The SavedPalette is captured once at
// start and every step is computed from it, never from the DAC. Levels run
// 0-63: for apply_palette_level 63 is the saved palette and 0 black, for
// apply_palette_blend 0 is the saved palette and 63 the target colour.
#pragma once

#include "console.h"

#include <cstdint>

struct Palette {
    uint8_t levels[PALETTE_BYTES];  // entry i at 3i (red), 3i + 1 (green), 3i + 2 (blue)
};

extern Palette saved_palette;
extern int16_t fade_level;

// Read the whole DAC into a palette.
void capture_palette(Palette& palette);
// Return at the end of a vertical retrace.
void wait_retrace();
// Write the saved palette scaled toward black: 63 is the saved palette, 0 black.
void apply_palette_level(uint8_t level);
// Write the saved palette moved toward a colour: 0 is the saved palette, 63 the colour.
void apply_palette_blend(int16_t red, int16_t green, int16_t blue, int16_t level);
// Fade from the saved palette to black in 64 steps.
void fade_out(int16_t step_delay);
// Fade from black to the saved palette in 64 steps.
void fade_in(int16_t step_delay);
// Fade from the saved palette to one solid colour in 64 steps.
void fade_to_colour(uint8_t red, uint8_t green, uint8_t blue, int16_t step_delay);
// Fade from one solid colour back to the saved palette in 64 steps.
void fade_from_colour(uint8_t red, uint8_t green, uint8_t blue, int16_t step_delay);
