// The picture in terminals that show images: what the start-up replies
// tell (kitty's graphics answer, the sizes in pixels, sixel in DA1 and its
// area), which terminals get the picture, and its whole-number scale.
#include "common/input_decoder.h"
#include "terminal/terminal_picture.h"
#include "console.h"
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

namespace {

// A fresh mode 3 screen with text on every row, the cursor hidden.
Display screen_with_text()
{
    console_init();
    for (int row = 1; row <= 25; ++row) {
        set_cursor_pos(1, static_cast<uint8_t>(row));
        write_text("the picture's rows, each with its own text");
    }
    set_cursor_shape(0x20, 0);
    return display;
}

// The sixel images in a frame, each with the cell row its cursor move puts it at (1-based) and its size.
struct SixelImage {
    int row, width, height;
};

std::vector<SixelImage> sixel_images(const std::string& out)
{
    std::vector<SixelImage> images;
    for (std::size_t at = 0; (at = out.find("\x1bP0;1;0q\"1;1;", at)) != std::string::npos; ++at) {
        SixelImage image{-1, 0, 0};
        std::sscanf(out.c_str() + at + 13, "%d;%d", &image.width, &image.height);
        const std::size_t move = out.rfind("\x1b[", at);
        if (move != std::string::npos)
            std::sscanf(out.c_str() + move, "\x1b[%d;1H", &image.row);
        images.push_back(image);
    }
    return images;
}

// xterm's 80x25 cells of 10x20: a change on the last text row (the marquee)
// sends the band of cell rows that holds its 16 lines, at its row: lines
// 384-399 lie in cell rows 20 (380-399), so one image of 20 lines at row 20;
// a change on text row 1 (lines 0-15) the image of cell row 1, on row 13
// (lines 192-207) the two cell rows 10 and 11 (180-219), each time only the
// cell rows of the lines whose pixels changed; the whole
// picture first, padded to whole cells (720 is 72 cells of 10).
TEST(TerminalPicture, SixelSendsTheBandOfChangedCellRows)
{
    TerminalFacts facts;
    TerminalPicture picture(PictureMode::SIXEL, facts);
    picture.resize(pixel_area(facts, 80, 25, 800, 500));
    Display state = screen_with_text();
    std::string out;
    picture.encode(state, 0, out);
    std::vector<SixelImage> images = sixel_images(out);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].row, 1);
    EXPECT_EQ(images[0].width, 720);
    EXPECT_EQ(images[0].height, 400);

    struct Step {
        int text_row;  // 1-based
        int cell_row, lines;
    };
    for (const Step step : {Step{25, 20, 20}, Step{1, 1, 20}, Step{13, 10, 40}}) {
        SCOPED_TRACE(step.text_row);
        state.screen_buffer[(step.text_row - 1) * 160 + 40] ^= 1;
        out.clear();
        ASSERT_TRUE(picture.changed(state, 0));
        picture.encode(state, 0, out);
        images = sixel_images(out);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].row, step.cell_row);
        EXPECT_EQ(images[0].width, 720);
        EXPECT_EQ(images[0].height, step.lines);
    }
    // Rows 10 and 11 (lines 144-175: cell rows 8-9, 140-179) in one image; nothing changed, nothing sent.
    state.screen_buffer[9 * 160] ^= 1;
    state.screen_buffer[10 * 160] ^= 1;
    out.clear();
    picture.encode(state, 0, out);
    images = sixel_images(out);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].row, 8);
    EXPECT_EQ(images[0].height, 40);
    EXPECT_FALSE(picture.changed(state, 0));

    // The cursor's blink on row 13 (the underline: the cell's last lines,
    // 204-207) changes cell row 11 (200-219) alone.
    state.cursor_row = 13;
    state.cursor_start = 6;
    state.cursor_end = 7;
    out.clear();
    picture.encode(state, 1, out);  // the cursor is on its row, blinking
    for (const int64_t frame : {9, 17}) {  // off, on again (8 frames each)
        out.clear();
        ASSERT_TRUE(picture.changed(state, frame));
        picture.encode(state, frame, out);
        images = sixel_images(out);
        ASSERT_EQ(images.size(), 1u) << frame;
        EXPECT_EQ(images[0].row, 11) << frame;
        EXPECT_EQ(images[0].height, 20) << frame;
    }
}

// The keys of each kitty image command a frame sends.
std::vector<std::string> kitty_images(const std::string& out)
{
    std::vector<std::string> images;
    for (std::size_t at = 0; (at = out.find("\x1b_Ga=T,", at)) != std::string::npos; ++at)
        images.push_back(out.substr(at + 3, out.find(";", at) - at - 3));
    return images;
}

// kitty's default window, 640x400 pixels in 71x22 cells of 9x18: the whole
// screen as one image of 720x400, stretched over 68x19 cells (612x342, the
// screen's shape as near as whole cells allow), centred: 13 pixels from the
// left (cell 1, 4 in), 27 from the top (cell 1, 9 in).
TEST(TerminalPicture, KittyScalesTheScreenIntoASmallWindow)
{
    TerminalFacts facts;
    TerminalPicture picture(PictureMode::KITTY, facts);
    picture.resize(pixel_area(facts, 71, 22, 640, 400));
    ASSERT_TRUE(picture.fits());
    Display state = screen_with_text();
    std::string out;
    picture.encode(state, 0, out);
    std::vector<std::string> images = kitty_images(out);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], "a=T,i=1146244096,p=1,q=2,C=1,f=100,X=4,Y=9,c=68,r=19,m=1");
    EXPECT_NE(out.find("\x1b[2;2H\x1b_Ga=T"), std::string::npos);
    // The PNG is the screen's 720x400 at 4 bits a pixel in a palette: the
    // base64 of its signature and header.
    EXPECT_NE(out.find("iVBORw0KGgoAAAANSUhEUgAAAtAAAAGQBAM"), std::string::npos) << "not a 720x400 16-colour PNG";

    // A change on one row sends the whole screen again, one image.
    state.screen_buffer[24 * 160] ^= 1;
    out.clear();
    picture.encode(state, 0, out);
    EXPECT_EQ(kitty_images(out).size(), 1u);

    // At twice the size each text row is an image of its own, 1440x32 pixels.
    picture.resize(pixel_area(facts, 162, 46, 1458, 828));
    out.clear();
    picture.encode(state, 0, out);
    images = kitty_images(out);
    ASSERT_EQ(images.size(), 25u);
    EXPECT_EQ(images[0].find("c="), std::string::npos);
    state.screen_buffer[24 * 160] ^= 1;
    out.clear();
    picture.encode(state, 0, out);
    images = kitty_images(out);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_NE(images[0].find("i=1146244120,"), std::string::npos) << images[0];
}

// Whatever sizes a terminal reports, the picture is at most five times the
// screen: 2147483647 pixels a side (or a cell of that size) make no larger one.
TEST(TerminalPicture, HugeReportedSizesAreBounded)
{
    TerminalFacts huge = facts_from("\x1b[4;2147483647;2147483647t\x1b[6;2147483647;2147483647t"
                                    "\x1b[?2;0;2147483647;2147483647S\x1b[?2;0;2147483647;2147483647S"
                                    "\x1b[?1;0;2147483647S\x1b[?62;4c");
    EXPECT_EQ(huge.sixel_max_width, 2147483647);
    for (const PictureMode mode : {PictureMode::KITTY, PictureMode::SIXEL})
        for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{65535, 65535}, std::pair{1, 1}}) {
            const PictureLayout layout =
                picture_layout(pixel_area(huge, columns, rows, 0, 0), mode, huge.sixel_max_width, huge.sixel_max_height);
            EXPECT_LE(layout.width, 720 * MAX_PICTURE_SCALE);
            EXPECT_LE(layout.height, 400 * MAX_PICTURE_SCALE);
            EXPECT_GE(layout.left, 0);
            EXPECT_LE(layout.left, 16384);
        }
    // The window's own size report (TIOCGWINSZ: at most 65535) too.
    EXPECT_EQ(picture_layout(pixel_area(TerminalFacts{}, 65535, 65535, 65535, 65535), PictureMode::KITTY).scale,
              MAX_PICTURE_SCALE);
}

}  // namespace
