// The screen font loader: "broadway.fnt" is 256 glyphs of 16 bytes (bit 7
// the leftmost pixel, the top row first), of which codes 0-127 are loaded
// into the character generator.
#pragma once

#include <cstdint>

struct FontImage {
    uint8_t glyphs[4096];
};

// Read "broadway.fnt" and load its first 128 glyphs; a failure stops the program.
void load_font_file();
// Load glyphs 0-127 of a font into a character-generator block.
void load_screen_font(FontImage font, uint8_t block);
