// Sixel encoding.
#include "sixel.h"

#include <cstdio>

namespace {

void append_run(std::string& out, char sixel, int count)
{
    if (count >= 4) {
        char run[16];
        std::snprintf(run, sizeof run, "!%d", count);
        out += run;
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

}  // namespace

void append_sixel_image(std::string& out, const uint8_t* numbers, int width, int height,
                        const std::array<std::array<uint8_t, 3>, 16>& colours)
{
    char text[64];
    // Raster attributes: square pixels, the whole size; colour levels in percent.
    std::snprintf(text, sizeof text, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
    out += text;
    for (int n = 0; n < 16; ++n) {
        std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", n, (colours[n][0] * 100 + 127) / 255,
                      (colours[n][1] * 100 + 127) / 255, (colours[n][2] * 100 + 127) / 255);
        out += text;
    }
    for (int top = 0; top < height; top += 6) {
        const int lines = height - top < 6 ? height - top : 6;
        bool present[16] = {};
        for (int y = top; y < top + lines; ++y)
            for (int x = 0; x < width; ++x)
                present[numbers[static_cast<std::size_t>(y) * width + x]] = true;
        bool first = true;
        for (int n = 0; n < 16; ++n) {
            if (!present[n])
                continue;
            if (!first)
                out += '$';
            first = false;
            std::snprintf(text, sizeof text, "#%d", n);
            out += text;
            char run = 0;
            int count = 0;
            for (int x = 0; x < width; ++x) {
                int bits = 0;
                for (int line = 0; line < lines; ++line)
                    bits |= (numbers[static_cast<std::size_t>(top + line) * width + x] == n) << line;
                const char sixel = static_cast<char>(63 + bits);
                if (sixel == run) {
                    ++count;
                    continue;
                }
                append_run(out, run, count);
                run = sixel;
                count = 1;
            }
            // Trailing blank sixels draw nothing: left out.
            if (run != 63)
                append_run(out, run, count);
        }
        out += '-';
    }
    out += "\x1b\\";
}
