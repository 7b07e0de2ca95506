// The icon renderer: cuts a rectangle out of an RGB picture (a screen's
// 720x400 PNG preview) and writes it as a square RGBA PNG of a given size.
//
//   icon_render IN.png X Y WIDTH HEIGHT SIZE OUT.png
//
// The rectangle is trimmed to what is not black inside it (so the art can
// move within it), scaled to fit the square keeping square pixels, and
// centred; black and the margins are transparent. Each icon pixel is the
// mean of 4x4 samples of the picture (nearest pixel each), with alpha
// weighting, so small sizes are smoothed and large ones stay sharp.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int SAMPLES = 4;  // per icon pixel, in each direction

struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

[[noreturn]] void fail(const std::string& path, const char* what)
{
    std::fprintf(stderr, "icon_render: %s: %s\n", path.c_str(), what);
    std::exit(1);
}

Picture read_png(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        fail(path, "cannot read the PNG");
    image.format = PNG_FORMAT_RGB;
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), 3, {}};
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr))
        fail(path, "cannot read the PNG");
    return picture;
}

void write_png(const std::string& path, const Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr))
        fail(path, "cannot write the PNG");
}

// Whether a pixel of the picture is black.
bool black(const Picture& in, int x, int y)
{
    const uint8_t* rgb = &in.pixels[(std::size_t{1} * y * in.width + x) * 3];
    return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0;
}

// Cut the rectangle and scale it into a transparent square.
Picture render_icon(const Picture& in, int x0, int y0, int width, int height, int size)
{
    Picture icon{size, size, 4, std::vector<uint8_t>(std::size_t{4} * size * size, 0)};
    const double scale = static_cast<double>(size) / std::max(width, height);
    const double left = (size - width * scale) / 2, top = (size - height * scale) / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sum[3] = {0, 0, 0};
            int opaque = 0;
            for (int sy = 0; sy < SAMPLES; ++sy)
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    double px = (x + (sx + 0.5) / SAMPLES - left) / scale;
                    double py = (y + (sy + 0.5) / SAMPLES - top) / scale;
                    if (px < 0 || py < 0 || px >= width || py >= height)
                        continue;
                    int ix = std::min(x0 + static_cast<int>(px), in.width - 1);
                    int iy = std::min(y0 + static_cast<int>(py), in.height - 1);
                    if (black(in, ix, iy))
                        continue;
                    const uint8_t* rgb = &in.pixels[(std::size_t{1} * iy * in.width + ix) * 3];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += rgb[c];
                    ++opaque;
                }
            uint8_t* out = &icon.pixels[(std::size_t{1} * y * size + x) * 4];
            for (int c = 0; c < 3 && opaque > 0; ++c)
                out[c] = static_cast<uint8_t>(sum[c] / opaque + 0.5);
            out[3] = static_cast<uint8_t>(255.0 * opaque / (SAMPLES * SAMPLES) + 0.5);
        }
    return icon;
}

// Shrink a rectangle to the smallest one holding all its pixels that are not black.
void trim_to_art(const Picture& in, int& x0, int& y0, int& width, int& height)
{
    int left = x0 + width, right = x0 - 1, top = y0 + height, bottom = y0 - 1;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            if (!black(in, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < left)
        fail("the rectangle", "holds nothing but black");
    x0 = left;
    y0 = top;
    width = right - left + 1;
    height = bottom - top + 1;
}

int number(const char* text)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0 || value > 4096)
        fail(text, "not a size in pixels");
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: icon_render IN.png X Y WIDTH HEIGHT SIZE OUT.png\n");
        return 2;
    }
    const Picture picture = read_png(argv[1]);
    int x = number(argv[2]), y = number(argv[3]), width = number(argv[4]), height = number(argv[5]);
    const int size = number(argv[6]);
    if (width == 0 || height == 0 || size == 0 || x + width > picture.width || y + height > picture.height)
        fail(argv[1], "the rectangle is not inside the picture");
    trim_to_art(picture, x, y, width, height);
    write_png(argv[7], render_icon(picture, x, y, width, height, size));
    return 0;
}
