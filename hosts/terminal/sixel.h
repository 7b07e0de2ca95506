// Sixel images of the picture's colour numbers: a 16-colour palette image,
// each band of 6 lines written colour by colour, runs of one sixel as
// "!count". Images go at the top-left of the screen, with sixel scrolling
// off (DECSDM), so the screen never scrolls.
//
// xterm (started with -ti vt340), mlterm, foot, WezTerm and Konsole take it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The bytes of an image of `width` x `height` colour numbers (0-15, row-major) in `colours`.
void append_sixel_image(std::string& out, const uint8_t* numbers, int width, int height,
                        const std::array<std::array<uint8_t, 3>, 16>& colours);

// Sixel scrolling off (images at the top-left of the screen, the screen still), and on again.
constexpr const char* SIXEL_ENTER = "\x1b[?80h";
constexpr const char* SIXEL_LEAVE = "\x1b[?80l";
