// The kitty graphics protocol, as this host uses it: images of 16 colours
// sent as PNG files with a palette (f=100), base64-encoded in chunks of
// 4096, each put at a place and sent again whole (same id, same placement)
// to change it, the old one freed first. An image may be stretched by the
// terminal over a number of cells (c=, r=).
// kitty, WezTerm, ghostty and Konsole take it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Where an image goes: a terminal cell (0-based) and a pixel offset in it;
// `columns` and `rows` (0: the image's own size) the cells it is stretched over.
struct KittyPlace {
    int column, row;
    int x_offset, y_offset;
    int columns = 0, rows = 0;
};

// A PNG file of `width` x `height` colour numbers (0-15, row-major) in 16 colours.
std::string palette_png(const uint8_t* numbers, int width, int height,
                        const std::array<std::array<uint8_t, 3>, 16>& colours);

// The bytes that put an image (a PNG file) at a place, replacing the image
// of that id and its placement; the cursor does not move.
void append_kitty_image(std::string& out, uint32_t id, const std::string& png, const KittyPlace& place);

// The bytes that take an image off the screen and out of the terminal's memory.
void append_kitty_delete(std::string& out, uint32_t id);
