// The kitty graphics protocol, as this host uses it: images of 24-bit
// pixels, zlib-compressed and base64-encoded in chunks of 4096, each put at
// a place and sent again whole (same id, same placement) to change it,
// the old one freed first.
// kitty, WezTerm, ghostty and Konsole take it.
#pragma once

#include <cstdint>
#include <string>

// Where an image goes: a terminal cell (0-based) and a pixel offset in it.
struct KittyPlace {
    int column, row;
    int x_offset, y_offset;
};

// The bytes that put an image of `width` x `height` RGB pixels at a place,
// replacing the image of that id and its placement; the cursor does not move.
void append_kitty_image(std::string& out, uint32_t id, const uint8_t* rgb, int width, int height,
                        const KittyPlace& place);

// The bytes that take an image off the screen and out of the terminal's memory.
void append_kitty_delete(std::string& out, uint32_t id);
