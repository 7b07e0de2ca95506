// Colour arithmetic for terminals and BBS clients.
#pragma once

#include <cstdint>

// The 16 colours of a fresh mode 3 screen, 8 bits per level.
const uint8_t (&fixed_colours())[16][3];
// The ANSI number of the fixed colour (among the first `count`) nearest to a colour.
uint32_t nearest_fixed_colour(const uint8_t rgb[3], int count);

// The xterm 256-colour index (16-255) nearest to a colour.
int nearest_256_colour(uint8_t red, uint8_t green, uint8_t blue);
// The red, green, blue of an xterm colour index 16-255.
void colour_256_rgb(int index, uint8_t rgb[3]);

// The terminal's index (ANSI order) that shows text colour n in palette mode.
int palette_index_of_colour(int colour);
