// The exported art judged by the art scene's own viewer, ansilove, which
// draws the IBM VGA font exactly: the standard font glyph by glyph, and every
// preview's .bin, .ans and .xb drawn by ansilove against our .png. Then the
// whole set of previews built again, years later by the clock, byte for byte.
#include "console.h"
#include "png_file.h"
#include "raster.h"

#include "shell_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> names;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');)
        names.push_back(name);
    return names;
}

const std::vector<std::string> reqgen_names = split(REQGEN_SCREENS);

// Every screen source with a preview.
std::vector<std::string> preview_names()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ART_SCREENS))
        if (entry.path().extension() == ".screen")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool shown_in_broadway(const std::string& name)
{
    return std::find(reqgen_names.begin(), reqgen_names.end(), name) != reqgen_names.end();
}

struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("ansilove_test_" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// Draw a file with ansilove; the picture, or an empty one if it failed.
RgbImage ansilove(const std::string& options, const fs::path& file, const fs::path& png)
{
    const std::string command = "ansilove -q " + options + " -o '" + png.string() + "' '" + file.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return read_rgb_png(png.string());
}

// How many pixels of the cells' first `cell_width` columns differ between
// a picture with 9-pixel cells (ours) and one with cells `cell_width` wide,
// over the other's rows; rows of ours below it must be black.
long differing_pixels(const RgbImage& ours, const RgbImage& theirs, unsigned cell_width)
{
    long differing = 0;
    for (unsigned y = 0; y < ours.height; ++y)
        for (unsigned column = 0; column < 80; ++column)
            for (unsigned x = 0; x < cell_width; ++x) {
                const uint8_t* mine = ours.pixel(column * 9 + x, y);
                static const uint8_t black[3] = {0, 0, 0};
                const uint8_t* other = y < theirs.height ? theirs.pixel(column * cell_width + x, y) : black;
                differing += std::memcmp(mine, other, 3) != 0;
            }
    return differing;
}

// A standard font glyph that is not the IBM VGA's: all 256 codes in white on
// black, drawn by our rasterizer from standard.fnt and by ansilove from a .bin.
TEST(Ansilove, StandardFontIsTheVgaFontGlyphByGlyph)
{
    SKIP_WITHOUT("ansilove");
    TempFolder folder;
    static Display state;
    std::memcpy(state.dac, standard_palette.data(), PALETTE_BYTES);
    const std::vector<uint8_t> font = read_bytes(STANDARD_FNT);
    ASSERT_EQ(font.size(), FONT_BYTES);
    std::memcpy(state.font, font.data(), FONT_BYTES);
    state.cursor_start = 7;
    state.cursor_end = 0;
    for (int cell = 0; cell < 2000; ++cell) {
        state.screen_buffer[cell * 2] = static_cast<uint8_t>(cell < 256 ? cell : ' ');
        state.screen_buffer[cell * 2 + 1] = 0x0F;
    }
    std::ofstream(folder.path / "codes.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(state.screen_buffer), SCREEN_BYTES);
    RgbImage ours{720, 400, std::vector<uint8_t>(RASTER_BYTES)};
    rasterize(state, {true, false}, std::span<uint8_t, RASTER_BYTES>(ours.rgb.data(), RASTER_BYTES));

    const RgbImage vga = ansilove("-f 80x25 -b 9 -c 80", folder.path / "codes.bin", folder.path / "codes.png");
    ASSERT_EQ(vga.width, 720u);
    ASSERT_EQ(vga.height, 400u);
    std::string wrong;
    for (int code = 0; code < 256; ++code) {
        const unsigned left = code % 80 * 9, top = code / 80 * 16;
        for (unsigned y = top; y < top + 16; ++y)
            if (std::memcmp(ours.pixel(left, y), vga.pixel(left, y), 27) != 0) {
                wrong += " " + std::to_string(code);
                break;
            }
    }
    EXPECT_EQ(wrong, "") << "codes whose glyph is not the VGA's";
}

// A preview that shows something else than ansilove finds in the exported
// file: the .bin and .ans of every screen shown in the standard font (the
// ANSI and BIN formats cannot carry a font), the .xb of every screen with
// the palette and font it embeds. ansilove draws XBin 8 pixels a cell, so
// there the cells' ninth column is left out.
TEST(Ansilove, ExportsDrawExactlyAsThePreviews)
{
    SKIP_WITHOUT("ansilove");
    TempFolder folder;
    const fs::path previews = PREVIEWS;
    for (const std::string& name : preview_names()) {
        SCOPED_TRACE(name);
        const RgbImage ours = read_rgb_png((previews / (name + ".png")).string());
        ASSERT_EQ(ours.width, 720u);
        ASSERT_EQ(ours.height, 400u);
        struct Judge {
            const char* extension;
            const char* options;
            unsigned cell_width;
            bool needs_standard_font;
            bool whole_screen;  // ANSI pictures end after the last row drawn
        };
        const Judge judges[] = {{".bin", "-f 80x25 -b 9 -c 80", 9, true, true},
                                {".ans", "-f 80x25 -b 9", 9, true, false},
                                {".xb", "-t xb", 8, false, true}};
        for (const Judge& judge : judges) {
            if (judge.needs_standard_font && shown_in_broadway(name))
                continue;
            SCOPED_TRACE(judge.extension);
            const RgbImage theirs =
                ansilove(judge.options, previews / (name + judge.extension), folder.path / (name + judge.extension + ".png"));
            ASSERT_EQ(theirs.width, 80 * judge.cell_width);
            if (judge.whole_screen) {
                ASSERT_EQ(theirs.height, 400u);
            }
            ASSERT_LE(theirs.height, 400u);
            EXPECT_EQ(differing_pixels(ours, theirs, judge.cell_width), 0);
        }
    }
}

// Art files that depend on when or where they were built: every preview
// made again by the build's own commands, with the clock ten years on and
// another time zone, equals the build's byte for byte.
TEST(ReproducibleArt, TwoBuildsGiveTheSameBytes)
{
    SKIP_WITHOUT("faketime");
    TempFolder folder;
    const std::string command = "TZ=Pacific/Kiritimati faketime '2035-12-31 23:59:30' sh '" +
                                std::string(PREVIEW_COMMANDS) + "' '" + folder.path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(PREVIEWS)) {
        const fs::path again = folder.path / entry.path().filename();
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_TRUE(fs::exists(again));
        EXPECT_TRUE(read_bytes(entry.path()) == read_bytes(again));
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator{})));
    EXPECT_GE(compared, static_cast<int>(preview_names().size()) * 4);
}

}  // namespace
