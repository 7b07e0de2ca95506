// Sixel images of colour numbers: a palette image (up to 256 colour
// registers), each band of 6 lines written colour by colour, runs of one
// sixel as "!count". Each image goes where the cursor is (sixel scrolling
// on, the default), the cursor staying on the image's last line
// (private mode 8452), so an image that ends on the screen's last line
// never scrolls it; an image may be a band of the picture, put over the
// cell rows it covers.
//
// xterm (started with -ti vt340), mlterm, foot, WezTerm and Konsole take it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

using SixelColour = std::array<uint8_t, 3>;

// The bytes of an image of `width` x `height` colour numbers (row-major),
// each an index into `colours` (at most 256).
void append_sixel_image(std::string& out, const uint8_t* numbers, int width, int height,
                        std::span<const SixelColour> colours);

// Sixel scrolling on and the cursor kept beside an image; the cursor back
// to the line under an image at the end.
constexpr const char* SIXEL_ENTER = "\x1b[?80l\x1b[?8452h";
constexpr const char* SIXEL_LEAVE = "\x1b[?8452l";
