// The picture's bytes as a terminal shows them: frames of small models
// encoded by the terminal host's picture and replayed on the rebuilt
// screen (terminal_screen.h), judged by literal colours; kitty images of
// every payload size; sixel images of pictures with colours in odd places.
#include "terminal/kitty_graphics.h"
#include "terminal/sixel.h"
#include "terminal/terminal_picture.h"
#include "model_edits.h"
#include "terminal_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// The nearest percentage a sixel colour register holds, as a terminal shows it.
int through_percent(int level) { return ((level * 100 + 127) / 255 * 255 + 50) / 100; }

ScreenColour at(const std::vector<uint8_t>& canvas, int width, int x, int y)
{
    const uint8_t* p = &canvas[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

// A screen of grey "A"s on black, the cursor hidden, the VGA's palette; the font all blank.
Display grey_letters()
{
    Display state = fresh_screen();
    for (int cell = 0; cell < SCREEN_COLUMNS * SCREEN_ROWS; ++cell)
        state.screen_buffer[cell * 2] = 'A';
    std::memset(state.font, 0, FONT_BYTES);
    state.cursor_start = 7;
    state.cursor_end = 0;
    return state;
}

struct FramesCase {
    const char* name;
    PictureMode mode;
    int columns, rows, width, height, cell_width, cell_height;
    int scale, left, top;  // where the picture must show
};

const FramesCase FRAMES_CASES[] = {
    {"kitty twice, centred", PictureMode::KITTY, 160, 50, 1600, 1000, 10, 20, 2, 80, 100},
    {"kitty once, rows inside cells", PictureMode::KITTY, 90, 30, 810, 540, 9, 18, 1, 45, 70},
    {"sixel once", PictureMode::SIXEL, 80, 25, 800, 500, 10, 20, 1, 0, 0},
};

// A font change redraws every row; a change of colour 0 the field around
// the picture and its own colour-0 pixels; each frame whole on the screen.
TEST(PictureFrames, FontAndColourZeroChangesReachEveryPixel)
{
    for (const FramesCase& c : FRAMES_CASES) {
        SCOPED_TRACE(c.name);
        TerminalFacts facts;
        facts.sixel = c.mode == PictureMode::SIXEL;
        facts.kitty_graphics = c.mode == PictureMode::KITTY;
        facts.cell_width = c.cell_width;
        facts.cell_height = c.cell_height;
        TerminalPicture picture(c.mode, facts);
        picture.resize(pixel_area(facts, c.columns, c.rows, c.width, c.height));
        ASSERT_TRUE(picture.fits());
        TerminalScreen screen(ScreenGeometry{c.columns, c.rows, c.cell_width, c.cell_height, 0, 0, 16, false, {1, 2, 3}});
        const bool sixel = c.mode == PictureMode::SIXEL;
        auto shown = [&](int level) { return static_cast<uint8_t>(sixel ? through_percent(level) : level); };

        // Each frame: every pixel of the picture, letter or not, and of the field around it.
        auto expect_frame = [&](const Display& state, ScreenColour letter, ScreenColour zero, const char* what) {
            std::string out;
            picture.encode(state, 0, out);
            screen.feed(out);
            const std::vector<uint8_t> canvas = screen.canvas();
            int wrong = 0, wrong_field = 0;
            for (int y = 0; y < screen.height(); ++y)
                for (int x = 0; x < screen.width(); ++x) {
                    const int px = x - c.left, py = y - c.top;
                    const bool inside = px >= 0 && py >= 0 && px < 720 * c.scale && py < 400 * c.scale;
                    const ScreenColour got = at(canvas, screen.width(), x, y);
                    if (!inside) {
                        // The field: colour 0 exactly (sixel's padding to whole cells as its registers hold it).
                        const ScreenColour sixel_zero{shown(zero.r), shown(zero.g), shown(zero.b)};
                        wrong_field += !(got == zero || (sixel && got == sixel_zero));
                        continue;
                    }
                    const bool lit = px / c.scale % 9 != 8;
                    const ScreenColour want = lit ? letter : zero;
                    wrong += !(got == ScreenColour{shown(want.r), shown(want.g), shown(want.b)});
                }
            EXPECT_EQ(wrong, 0) << what << ": pixels of the picture";
            EXPECT_EQ(wrong_field, 0) << what << ": pixels of the field";
            EXPECT_TRUE(screen.faults().empty()) << what << ": " << screen.faults().front();
        };

        Display state = grey_letters();
        expect_frame(state, {0, 0, 0}, {0, 0, 0}, "blank glyphs");
        std::memset(state.font, 0xFF, FONT_BYTES);
        expect_frame(state, {170, 170, 170}, {0, 0, 0}, "a font of full glyphs");
        state.dac[colour_palette_entry[0] * 3 + 2] = 42;  // colour 0 blue
        expect_frame(state, {170, 170, 170}, {0, 0, 170}, "colour 0 blue");
        state.dac[colour_palette_entry[0] * 3 + 2] = 21;  // and a darker blue
        state.dac[colour_palette_entry[7] * 3] = 63;      // colour 7 pink
        expect_frame(state, {255, 170, 170}, {0, 0, 85}, "colour 0 and colour 7 again");

        // What leaves the screen takes the whole picture away.
        screen.feed(picture.leave_bytes());
        EXPECT_TRUE(screen.kitty_placements().empty());
        EXPECT_TRUE(screen.kitty_images().empty());
        EXPECT_EQ(screen.sixel_pixels(), 0);
    }
}

// A kitty image's payload of any length ends (m=0) and shows whole: the
// lengths that fill whole chunks of 4096 bytes among them.
TEST(PictureFrames, KittyPayloadsOfEveryLengthEnd)
{
    std::mt19937 random(7);
    std::array<std::array<uint8_t, 3>, 16> colours{};
    for (int n = 0; n < 16; ++n)
        colours[n] = {static_cast<uint8_t>(n * 16), static_cast<uint8_t>(255 - n * 16), static_cast<uint8_t>(n * 5)};
    int whole_chunks = 0;
    // Random colour numbers hardly compress: a line of w pixels is a PNG of about w / 2 + 130 bytes,
    // one or two whole chunks of base64 about these widths.
    for (int width = 5600; width < 12400; width = width == 6000 ? 11900 : width + 1) {
        std::vector<uint8_t> numbers(static_cast<std::size_t>(width));
        for (uint8_t& n : numbers)
            n = static_cast<uint8_t>(random() % 16);
        const std::string png = palette_png(numbers.data(), width, 1, colours);
        const std::size_t payload = (png.size() + 2) / 3 * 4;
        if (payload % 4096 != 0 && width % 50 != 0)
            continue;  // the lengths that end a chunk exactly, and a few others
        whole_chunks += payload % 4096 == 0;
        std::string out;
        append_kitty_image(out, 9, png, KittyPlace{0, 0, 0, 0});
        TerminalScreen screen(ScreenGeometry{700, 1, 9, 16, 0, 0, 16, false, {}});
        screen.feed(out);
        SCOPED_TRACE("width " + std::to_string(width) + ", payload " + std::to_string(payload));
        ASSERT_FALSE(screen.kitty_transmission_pending()) << "the image never ends";
        ASSERT_EQ(screen.kitty_images().count(9), 1u);
        const DecodedImage& image = screen.kitty_images().at(9);
        ASSERT_EQ(image.width, width);
        int wrong = 0;
        for (int x = 0; x < width; ++x) {
            const auto& want = colours[numbers[x]];
            wrong += !(image.at(x, 0) == ScreenColour{want[0], want[1], want[2]});
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(screen.faults().empty()) << screen.faults().front();
    }
    EXPECT_GE(whole_chunks, 1) << "no payload filled its last chunk exactly";
}

// Sixel images of pictures whose colours sit in odd places (a colour only
// in a band's last column, or its last line, a band of fewer than six
// lines) show every pixel, in the nearest percentages.
TEST(PictureFrames, SixelImagesShowEveryPixel)
{
    std::array<SixelColour, 16> colours{};
    for (int n = 0; n < 16; ++n)
        colours[n] = {static_cast<uint8_t>(n * 17), static_cast<uint8_t>((n * 53) % 256), static_cast<uint8_t>(255 - n * 9)};
    std::mt19937 random(11);
    const struct {
        int width, height;
    } sizes[] = {{7, 8}, {1, 1}, {13, 6}, {40, 13}};
    for (const auto& size : sizes) {
        std::vector<uint8_t> numbers(static_cast<std::size_t>(size.width) * size.height);
        for (uint8_t& n : numbers)
            n = static_cast<uint8_t>(random() % 14);
        numbers[size.width - 1] = 14;    // colour 14 only in the first band's last column
        numbers.back() = 15;             // colour 15 only in the last pixel
        std::string out;
        append_sixel_image(out, numbers.data(), size.width, size.height, colours);
        TerminalScreen screen(ScreenGeometry{10, 5, 9, 16, 0, 0, 16, false, {1, 2, 3}});
        screen.feed("\x1b[?8452h" + out);
        const std::vector<uint8_t> canvas = screen.canvas();
        int wrong = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const auto& c = colours[numbers[static_cast<std::size_t>(y) * size.width + x]];
                wrong += !(at(canvas, screen.width(), x, y) ==
                           ScreenColour{static_cast<uint8_t>(through_percent(c[0])), static_cast<uint8_t>(through_percent(c[1])),
                                        static_cast<uint8_t>(through_percent(c[2]))});
            }
        EXPECT_EQ(wrong, 0) << size.width << "x" << size.height;
        EXPECT_EQ(screen.sixel_pixels(), static_cast<long>(size.width) * size.height) << "pixels outside the image";
        EXPECT_TRUE(screen.faults().empty()) << screen.faults().front();
    }
}

}  // namespace

namespace {

// A frame cut short between two chunks of an image (a terminal too slow
// when the program leaves), then what leaves the screen: the transmission
// is ended, no command after it is taken for its last chunk, and nothing
// of the picture is left.
TEST(PictureFrames, KittyWayOutAfterAFrameCutBetweenChunks)
{
    TerminalFacts facts;
    facts.kitty_graphics = true;
    facts.cell_width = 10;
    facts.cell_height = 20;
    TerminalPicture picture(PictureMode::KITTY, facts);
    picture.resize(pixel_area(facts, 160, 50, 1600, 1000));
    // Cells of every glyph and colour in a font of noise: rows of many chunks.
    std::mt19937 random(5);
    Display state = grey_letters();
    for (uint8_t& byte : state.screen_buffer)
        byte = static_cast<uint8_t>(random());
    for (uint8_t& byte : state.font)
        byte = static_cast<uint8_t>(random());
    std::string first, second;
    picture.encode(state, 0, first);
    for (uint8_t& byte : state.font)
        byte = static_cast<uint8_t>(random());
    picture.encode(state, 0, second);
    // The second frame up to the end of the first chunk that has another after it, past its first rows.
    const std::size_t chunk = second.find("m=1;", second.size() / 3);
    ASSERT_NE(chunk, std::string::npos) << "no image of more than one chunk";
    const std::size_t cut = second.find("\x1b\\", chunk) + 2;
    TerminalScreen screen(ScreenGeometry{160, 50, 10, 20, 0, 0, 16, false, {1, 2, 3}});
    screen.feed(first);
    ASSERT_TRUE(screen.faults().empty()) << screen.faults().front();
    ASSERT_EQ(screen.kitty_placements().size(), 25u);
    screen.feed(second.substr(0, cut));
    ASSERT_TRUE(screen.kitty_transmission_pending());
    screen.feed(picture.leave_bytes());
    EXPECT_FALSE(screen.kitty_transmission_pending());
    EXPECT_TRUE(screen.kitty_placements().empty()) << screen.kitty_placements().size() << " images left on screen";
    EXPECT_TRUE(screen.kitty_images().empty());
    EXPECT_EQ(screen.kitty_answers_asked(), 0);
}

}  // namespace
