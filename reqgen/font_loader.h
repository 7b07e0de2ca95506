// The screen font loader: "broadway.fnt" is 256 glyphs of 16 bytes (bit 7
// the leftmost pixel, the top row first), of which codes 0-127 are loaded
// into the character generator.
#pragma once

#include <cstdint>

struct FontImage {
    uint8_t glyphs[4096];
};

void load_font_file();
void load_screen_font(FontImage font, uint8_t block);
