// Sixel encoding.
#include "sixel.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Turns an image of colour numbers into a sixel escape sequence. append_sixel_image declares the
// colours, then goes down the image in bands of six lines, gathering a bit mask for each colour
// and column and printing a band's colours over one another; append_run shortens repeated masks.
// The mask table is shared by the bands and must be all zeros when one begins.
void append_run(std::string& out, char sixel, int count)
{
    // A repeat count costs at least three characters, so it saves nothing below four.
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
                        std::span<const SixelColour> colours)
{
    char text[64];
    // Raster attributes: square pixels, the whole size; colour levels in percent.
    std::snprintf(text, sizeof text, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
    out += text;
    const int count = static_cast<int>(colours.size() < 256 ? colours.size() : 256);
    for (int n = 0; n < count; ++n) {
        // Adding 127 rounds to the nearest percent: 170 gives 17127 / 255 = 67.
        std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", n, (colours[n][0] * 100 + 127) / 255,
                      (colours[n][1] * 100 + 127) / 255, (colours[n][2] * 100 + 127) / 255);
        out += text;
    }
    // The six bits of each column of a band, a row for each colour present in it.
    std::vector<uint8_t> bits(std::size_t{256} * width);
    int present[256];
    for (int top = 0; top < height; top += 6) {
        // The last band may be short: with height 20, top 18 leaves 2 lines.
        const int lines = height - top < 6 ? height - top : 6;
        int colours_present = 0;
        bool seen[256] = {};
        for (int line = 0; line < lines; ++line) {
            const uint8_t* row = numbers + static_cast<std::size_t>(top + line) * width;
            for (int x = 0; x < width; ++x) {
                const uint8_t n = row[x];
                if (!seen[n]) {
                    seen[n] = true;
                    present[colours_present++] = n;
                }
                // The top line is the lowest bit, so a pixel on the third line adds 4.
                bits[std::size_t{n} * width + x] |= static_cast<uint8_t>(1 << line);
            }
        }
        std::sort(present, present + colours_present);
        for (int k = 0; k < colours_present; ++k) {
            const int n = present[k];
            // Goes back to the left edge of the same band for the next colour.
            if (k > 0)
                out += '$';
            std::snprintf(text, sizeof text, "#%d", n);
            out += text;
            uint8_t* row = bits.data() + std::size_t{static_cast<unsigned>(n)} * width;
            // No sixel is 0, so the first column starts a run, and the empty one before it writes
            // nothing.
            char run = 0;
            int length = 0;
            for (int x = 0; x < width; ++x) {
                // Six bits map to the characters from 63 up: the two top pixels, 3, give 66, 'B'.
                const char sixel = static_cast<char>(63 + row[x]);
                // Zeroed once read, so this band's pixels do not show up in the next.
                row[x] = 0;
                if (sixel == run) {
                    ++length;
                    continue;
                }
                append_run(out, run, length);
                run = sixel;
                length = 1;
            }
            // Trailing blank sixels draw nothing: left out.
            if (run != 63)
                append_run(out, run, length);
        }
        // A new band after this one; none after the last, which would add lines.
        if (top + 6 < height)
            out += '-';
    }
    out += "\x1b\\";
}
