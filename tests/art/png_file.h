// Reading a PNG file as RGB rows, whatever its colour type, for comparing
// the exporter's pictures with each other and with ansilove's.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;  // row-major, 3 bytes a pixel; empty if unreadable

    const uint8_t* pixel(unsigned x, unsigned y) const { return rgb.data() + (std::size_t{y} * width + x) * 3; }
};

inline RgbImage read_rgb_png(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    RgbImage out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        out.rgb.clear();
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    return out;
}
