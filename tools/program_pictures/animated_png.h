// PNG and animated PNG (APNG) files of RGB pictures, written the same byte
// for byte from the same pictures: every row filtered by the previous one,
// zlib at its best compression. Each frame after the first covers only the
// rectangle where it differs from the one before (drawn over it); frames
// last a whole number of display frames of 1/70.086 s.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AnimationFrame {
    std::vector<uint8_t> rgb;  // width x height, row-major, 3 bytes a pixel
    int frames = 1;            // how many display frames it is shown
};

// One frame: a plain PNG; more: an APNG that repeats endlessly, whose
// image for viewers without animation is its last frame. False if the file
// cannot be written.
bool write_animated_png(const std::string& path, int width, int height, const std::vector<AnimationFrame>& frames);
