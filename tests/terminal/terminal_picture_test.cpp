// The picture in terminals that show images: what the start-up replies
// tell (kitty's graphics answer, the sizes in pixels, sixel in DA1 and its
// area), which terminals get the picture, and its whole-number scale.
#include "common/input_decoder.h"
#include "terminal/terminal_picture.h"
#include "terminal/sixel.h"
#include "terminal/terminal_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The replies as the input decoder hands them on, noted.
TerminalFacts facts_from(const std::string& bytes)
{
    InputDecoder decoder{false};
    decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    TerminalFacts facts;
    for (DecodedInput decoded = decoder.next(true); decoded.kind != DecodedInput::NONE; decoded = decoder.next(true)) {
        EXPECT_EQ(decoded.kind, DecodedInput::REPLY) << "a reply taken for a key";
        if (decoded.kind == DecodedInput::REPLY)
            note_reply(facts, decoded.reply);
    }
    return facts;
}

TEST(TerminalPicture, RepliesTellGraphicsAndSizes)
{
    // kitty 0.26: its graphics answer, the text area and a cell.
    TerminalFacts kitty = facts_from("\x1b_Gi=31;OK\x1b\\\x1b[4;828;1458t\x1b[6;18;9t\x1b[?62;c");
    EXPECT_TRUE(kitty.kitty_graphics);
    EXPECT_FALSE(kitty.sixel);
    EXPECT_EQ(kitty.area_width, 1458);
    EXPECT_EQ(kitty.area_height, 828);
    EXPECT_EQ(kitty.cell_width, 9);
    EXPECT_EQ(kitty.cell_height, 18);
    EXPECT_TRUE(kitty.device_answered);

    // xterm -ti vt340: sixel in DA1, its graphics area; no pixel sizes.
    TerminalFacts xterm = facts_from("\x1b[?2;0;480;312S\x1b[?63;1;2;4;6;9;15;16;22;28c");
    EXPECT_FALSE(xterm.kitty_graphics);
    EXPECT_TRUE(xterm.sixel);
    EXPECT_EQ(xterm.sixel_width, 480);
    EXPECT_EQ(xterm.sixel_height, 312);
    EXPECT_EQ(xterm.area_width, -1);

    // An error answer is no graphics; "4" as the first (kind) number of DA1 is no sixel.
    TerminalFacts other = facts_from("\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?4;6c");
    EXPECT_FALSE(other.kitty_graphics);
    EXPECT_FALSE(other.sixel);
}

struct ModeCase {
    const char* name;
    TerminalKind kind;
    bool kitty_graphics;
    const char* choice;
    PictureMode mode;
    bool sixel = false;
};

const ModeCase MODE_CASES[] = {
    {"kitty", TerminalKind::KITTY, true, "", PictureMode::KITTY},
    {"kitty asked for cells", TerminalKind::KITTY, true, "cells", PictureMode::CELLS},
    {"kitty that did not answer", TerminalKind::KITTY, false, "", PictureMode::CELLS},
    {"another terminal with kitty graphics", TerminalKind::KONSOLE, true, "", PictureMode::CELLS},
    {"another asked for pixels", TerminalKind::KONSOLE, true, "pixels", PictureMode::KITTY},
    {"an unknown one asked for kitty", TerminalKind::UNKNOWN, true, "kitty", PictureMode::KITTY},
    {"pixels asked where there are none", TerminalKind::XTERM, false, "pixels", PictureMode::CELLS},
    {"tmux passing kitty's answer", TerminalKind::TMUX, true, "pixels", PictureMode::CELLS},
    {"xterm as a VT340", TerminalKind::XTERM, false, "", PictureMode::SIXEL, true},
    {"xterm as a VT340 asked for cells", TerminalKind::XTERM, false, "cells", PictureMode::CELLS, true},
    {"mlterm", TerminalKind::MLTERM, false, "", PictureMode::SIXEL, true},
    {"mlterm asked for cells", TerminalKind::MLTERM, false, "cells", PictureMode::CELLS, true},
    {"Konsole with sixel", TerminalKind::KONSOLE, false, "", PictureMode::CELLS, true},
    {"Konsole asked for sixel", TerminalKind::KONSOLE, false, "sixel", PictureMode::SIXEL, true},
    {"another asked for pixels", TerminalKind::UNKNOWN, false, "pixels", PictureMode::SIXEL, true},
    {"both: kitty's way", TerminalKind::KONSOLE, true, "pixels", PictureMode::KITTY, true},
    {"both, asked for sixel", TerminalKind::KONSOLE, true, "sixel", PictureMode::SIXEL, true},
    {"kitty asked for sixel it has not", TerminalKind::KITTY, true, "sixel", PictureMode::CELLS},
};

TEST(TerminalPicture, WhichTerminalsGetThePicture)
{
    for (const ModeCase& c : MODE_CASES) {
        SCOPED_TRACE(c.name);
        TerminalFacts facts;
        facts.kitty_graphics = c.kitty_graphics;
        facts.sixel = c.sixel;
        TerminalEnvironment environment;
        environment.picture_choice = c.choice;
        bool asked = false;
        EXPECT_EQ(picture_mode_for(facts, environment, c.kind, asked), c.mode);
    }
}

int scale_in(const PixelArea& area, PictureMode mode = PictureMode::KITTY)
{
    const PictureLayout layout = picture_layout(area, mode);
    return layout.width == 0 ? -1 : layout.scale;
}

TEST(TerminalPicture, ScaleIsTheWholeFactorThatFits)
{
    TerminalFacts none;
    // kitty's 162x46 cells of 9x18 in 1458x828: twice the picture.
    EXPECT_EQ(scale_in(pixel_area(none, 162, 46, 1458, 828)), 2);
    // The cells cover 1439 pixels only: once.
    EXPECT_EQ(scale_in(pixel_area(none, 159, 46, 1439, 828)), 1);
    EXPECT_EQ(scale_in(pixel_area(none, 80, 25, 720, 400)), 1);
    // One pixel short either way: scaled down (0).
    EXPECT_EQ(scale_in(pixel_area(none, 80, 25, 719, 400)), 0);
    EXPECT_EQ(scale_in(pixel_area(none, 80, 25, 720, 399)), 0);
    // Less than half the picture either way: none (text cells).
    EXPECT_EQ(scale_in(pixel_area(none, 80, 25, 359, 400)), -1);
    EXPECT_EQ(scale_in(pixel_area(none, 80, 25, 720, 175)), -1);
    // No size told: none.
    EXPECT_EQ(scale_in(pixel_area(none, 80, 25, 0, 0)), -1);
    // The size from CSI 14 t and the cell from CSI 16 t where TIOCGWINSZ has no pixels.
    TerminalFacts told;
    told.area_width = 2200;
    told.area_height = 1300;
    told.cell_width = 10;
    told.cell_height = 20;
    EXPECT_EQ(scale_in(pixel_area(told, 220, 65, 0, 0)), 3);
    // A 4K screen takes five times the picture; an 8K one gets five times too, centred.
    EXPECT_EQ(scale_in(pixel_area(none, 384, 120, 3840, 2160)), 5);
    const PictureLayout eight_k = picture_layout(pixel_area(none, 768, 240, 7680, 4320), PictureMode::KITTY);
    EXPECT_EQ(eight_k.scale, 5);
    EXPECT_EQ(eight_k.left, (7680 - 3600) / 2);
    EXPECT_EQ(eight_k.top, (4320 - 2000) / 2);
    // xterm: its text area only as the sixel graphics area (XTSMGRAPHICS), 80x25 of 10x20.
    TerminalFacts xterm;
    xterm.sixel_width = 800;
    xterm.sixel_height = 500;
    EXPECT_EQ(scale_in(pixel_area(xterm, 80, 25, 0, 0), PictureMode::SIXEL), 1);
    xterm.sixel_width = 480;
    xterm.sixel_height = 312;
    EXPECT_EQ(scale_in(pixel_area(xterm, 80, 24, 0, 0), PictureMode::SIXEL), 0);
    EXPECT_EQ(too_small_title(pixel_area(none, 80, 24, 640, 384)),
              "640x384 pixels: a window of 720x400 or more (or a smaller font) shows the PC's picture");
}

// A sixel picture is never larger than the largest image the terminal
// reports: xterm's 1000x1000 in a window of 1440x800 takes it once.
TEST(TerminalPicture, SixelPictureWithinTheLargestImage)
{
    TerminalFacts none;
    const PixelArea area = pixel_area(none, 144, 40, 1440, 800);
    EXPECT_EQ(picture_layout(area, PictureMode::SIXEL).scale, 2);
    EXPECT_EQ(picture_layout(area, PictureMode::SIXEL, 1000, 1000).scale, 1);
    EXPECT_EQ(picture_layout(area, PictureMode::SIXEL, 1440, 800).scale, 2);
    // One pixel less than twice: once.
    EXPECT_EQ(picture_layout(area, PictureMode::SIXEL, 1440, 799).scale, 1);
    // Less than the picture: scaled down into the largest image.
    const PictureLayout small = picture_layout(area, PictureMode::SIXEL, 600, 1000);
    EXPECT_EQ(small.scale, 0);
    EXPECT_EQ(small.width, 600);
    EXPECT_EQ(small.height, 333);
    // kitty has no such limit.
    EXPECT_EQ(picture_layout(area, PictureMode::KITTY, 1000, 1000).scale, 2);
}

}  // namespace

namespace {

// Sixel bytes of small pictures: the raster size, the 16 colours in
// percent, each band colour by colour, runs of 4 or more as "!n", a
// colour's trailing blank sixels left out.
TEST(TerminalPicture, SixelImageBytes)
{
    std::array<std::array<uint8_t, 3>, 16> colours{};
    colours[2] = {0, 170, 0};
    colours[15] = {255, 255, 85};
    std::string palette;
    for (int n = 0; n < 16; ++n)
        palette += n == 2 ? "#2;2;0;67;0" : n == 15 ? "#15;2;100;100;33" : "#" + std::to_string(n) + ";2;0;0;0";

    // 5x7 of colour 2: a band of six lines and one of one.
    std::vector<uint8_t> green(5 * 7, 2);
    std::string out;
    append_sixel_image(out, green.data(), 5, 7, colours);
    EXPECT_EQ(out, "\x1bP0;1;0q\"1;1;5;7" + palette + "#2!5~-#2!5@\x1b\\");

    // 5x6: three columns of colour 2, two of 0.
    std::vector<uint8_t> split(5 * 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x)
            split[y * 5 + x] = x < 3 ? 2 : 0;
    out.clear();
    append_sixel_image(out, split.data(), 5, 6, colours);
    EXPECT_EQ(out, "\x1bP0;1;0q\"1;1;5;6" + palette + "#0???~~$#2~~~\x1b\\");
}

}  // namespace
