// The VGA picture drawn from the display model: glyph bits, the ninth
// column, colours through the palette table and the DAC, blink phases and
// the underline cursor. Glyphs here are made up so each pixel is known.
#include "console.h"
#include "model_edits.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;

struct Picture {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(RASTER_BYTES);

    Rgb at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * RASTER_WIDTH + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// A display with the standard palette, a blank font and blank black cells.
Display blank_display()
{
    Display state{};
    std::memcpy(state.dac, standard_palette.data(), PALETTE_BYTES);
    state.cursor_start = 7;
    state.cursor_end = 0;
    state.cursor_column = 1;
    state.cursor_row = 1;
    return state;
}

Picture draw(const Display& state, BlinkPhase phase)
{
    Picture picture;
    rasterize(state, phase, std::span<uint8_t, RASTER_BYTES>(picture.rgb.data(), RASTER_BYTES));
    return picture;
}

const Rgb black = {0, 0, 0};
const Rgb blue = {0, 0, 170};
const Rgb brown = {170, 85, 0};
const Rgb yellow = {255, 255, 85};
const Rgb white = {255, 255, 255};

// A rasterizer that gets the ninth column wrong for line-drawing characters.
TEST(Rasterize, NinthColumnRepeatsTheEighthOnlyForC0ToDF)
{
    struct {
        uint8_t character;
        bool repeated;
    } const cases[] = {{0xBF, false}, {0xC0, true}, {0xC4, true}, {0xDF, true}, {0xE0, false}, {'A', false}};
    Display state = blank_display();
    int column = 1;
    for (const auto& c : cases) {
        std::memset(state.font + c.character * 16, 0xFF, 16);
        set_cell(state, column++, 1, c.character, 0x0F);
    }
    const Picture picture = draw(state, {true, true});
    column = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.character));
        EXPECT_EQ(picture.at(column * 9 + 7, 5), white);
        EXPECT_EQ(picture.at(column * 9 + 8, 5), c.repeated ? white : black);
        ++column;
    }
}

// Colours taken from the colour number instead of its palette entry, or
// 6-bit levels scaled wrongly.
TEST(Rasterize, ColoursGoThroughThePaletteEntryAndTheDac)
{
    Display state = blank_display();
    state.font['#' * 16 + 0] = 0x80;  // top-left pixel lit
    set_cell(state, 1, 1, '#', 0x1E);
    set_cell(state, 2, 1, '#', 0x06);
    set_cell(state, 3, 1, '#', 0x0D);
    state.dac[61 * 3 + 0] = 32;  // colour 13 is DAC entry 61
    state.dac[61 * 3 + 1] = 1;
    state.dac[61 * 3 + 2] = 62;
    const Picture picture = draw(state, {true, true});
    EXPECT_EQ(picture.at(0, 0), yellow);
    EXPECT_EQ(picture.at(1, 0), blue);
    EXPECT_EQ(picture.at(9, 0), brown);
    EXPECT_EQ(picture.at(18, 0), (Rgb{130, 4, 251}));
    EXPECT_EQ(dac_level_8bit(63), 255);
    EXPECT_EQ(dac_level_8bit(42), 170);
    EXPECT_EQ(dac_level_8bit(21), 85);
}

// Blinking cells that show in both phases, or lose their background.
TEST(Rasterize, BlinkingCellsShowOnlyTheBackgroundInTheOffPhase)
{
    Display state = blank_display();
    std::memset(state.font + 'X' * 16, 0xF0, 16);
    set_cell(state, 2, 3, 'X', 0x9E);
    set_cell(state, 3, 3, 'X', 0x1E);
    const Picture on = draw(state, {true, true});
    const Picture off = draw(state, {false, true});
    EXPECT_EQ(on.at(9, 32), yellow);
    EXPECT_EQ(on.at(9 + 6, 32), blue);
    EXPECT_EQ(off.at(9, 32), blue);
    EXPECT_EQ(off.at(18, 32), yellow) << "a cell without the blink bit does not blink";
}

// A cursor on the wrong lines, in the wrong cell, or shown while hidden.
TEST(Rasterize, CursorIsAnUnderlineOnTheLinesOfItsShape)
{
    Display state = blank_display();
    set_cell(state, 5, 4, ' ', 0x1E);
    state.cursor_column = 5;
    state.cursor_row = 4;
    state.cursor_start = 6;
    state.cursor_end = 7;
    const int x = 4 * 9, y = 3 * 16;
    const Picture shown = draw(state, {true, true});
    for (int line = 0; line < 16; ++line) {
        SCOPED_TRACE(line);
        const bool underline = line == 13 || line == 14;
        EXPECT_EQ(shown.at(x, y + line), underline ? yellow : blue);
        EXPECT_EQ(shown.at(x + 8, y + line), underline ? yellow : blue);
    }
    EXPECT_EQ(shown.at(x + 9, y + 13), black) << "the next cell has no cursor";

    EXPECT_EQ(draw(state, {true, false}).at(x, y + 13), blue) << "off phase";
    state.cursor_start = 7;
    state.cursor_end = 0;
    EXPECT_EQ(draw(state, {true, true}).at(x, y + 13), blue) << "hidden shape";
}

}  // namespace
