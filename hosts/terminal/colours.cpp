// Colour arithmetic for terminals: the fixed 16 colours of a fresh mode 3
// screen, the xterm 256-colour table, and the VGA-to-ANSI colour order.
#include "colours.h"

#include "console.h"
#include "raster.h"

// Matches RGB colours to a terminal's palette by the smallest squared distance over the three
// channels, and turns VGA colour numbers into ANSI order. The 16-colour search measures against a
// table built once, on first use, from the standard palette; the 256-colour search computes each
// candidate with colour_256_rgb. Both keep the lowest index among equally near colours.
const uint8_t (&fixed_colours())[16][3]
{
    static const auto colours = [] {
        struct Table {
            uint8_t rgb[16][3];
        } table{};
        for (int n = 0; n < 16; ++n)
            for (int k = 0; k < 3; ++k)
                table.rgb[n][k] = dac_level_8bit(standard_palette[colour_palette_entry[n] * 3 + k]);
        return table;
    }();
    return colours.rgb;
}

uint32_t nearest_fixed_colour(const uint8_t rgb[3], int count)
{
    int best = 0;
    long best_distance = -1;
    for (int n = 0; n < count; ++n) {
        const uint8_t* fixed = fixed_colours()[n];
        const long dr = fixed[0] - rgb[0], dg = fixed[1] - rgb[1], db = fixed[2] - rgb[2];
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
            best = n;
            best_distance = distance;
        }
    }
    // The search runs in VGA order, so a match on blue, 1, is returned as 4.
    return static_cast<uint32_t>(palette_index_of_colour(best));
}

int nearest_256_colour(uint8_t red, uint8_t green, uint8_t blue)
{
    // Indexes 0-15 are left out because terminals let users redefine them.
    int best = 16;
    long best_distance = -1;
    for (int index = 16; index < 256; ++index) {
        uint8_t rgb[3];
        colour_256_rgb(index, rgb);
        const long dr = rgb[0] - red, dg = rgb[1] - green, db = rgb[2] - blue;
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
            best = index;
            best_distance = distance;
        }
    }
    return best;
}

void colour_256_rgb(int index, uint8_t rgb[3])
{
    static constexpr uint8_t cube[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(8 + 10 * (index - 232));
        return;
    }
    // A 6x6x6 cube with red slowest: index 110 gives n = 94, digits 2, 3, 4 and the colour 135,
    // 175, 215.
    const int n = index - 16;
    rgb[0] = cube[n / 36];
    rgb[1] = cube[n / 6 % 6];
    rgb[2] = cube[n % 6];
}

int palette_index_of_colour(int colour)
{
    // VGA order (blue, green, cyan, red...) to ANSI order (red, green, yellow, blue...).
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Bit 3, the bright bit, is the same in both orders: 9 becomes 8 + 4 = 12.
    return (colour & 8) + ansi[colour & 7];
}
