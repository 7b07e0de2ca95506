// The rebuilt terminal screen the picture tests judge by, on small literal
// streams: what a terminal shows for each kitty and sixel command.
#include "terminal_screen.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

namespace {

// A small screen: 4 columns and 3 rows of 4x6 cells, 16x18 pixels.
ScreenGeometry small_screen()
{
    ScreenGeometry g;
    g.columns = 4;
    g.rows = 3;
    g.cell_width = 4;
    g.cell_height = 6;
    g.default_background = {1, 2, 3};
    return g;
}

ScreenColour pixel(const TerminalScreen& screen, int x, int y)
{
    const std::vector<uint8_t> canvas = screen.canvas();
    const uint8_t* p = &canvas[(static_cast<std::size_t>(y) * screen.width() + x) * 3];
    return {p[0], p[1], p[2]};
}

constexpr ScreenColour BACKGROUND{1, 2, 3};

std::string base64(const std::string& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[at]) << 16;
        if (at + 1 < bytes.size())
            v |= static_cast<uint8_t>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size())
            v |= static_cast<uint8_t>(bytes[at + 2]);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += at + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += at + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// Sixel: registers in percent and HLS, bands, repeats, carriage returns,
// the background of the DCS parameters, where the image lands and how the
// cursor and the screen move after it.
TEST(TerminalScreen, SixelImages)
{
    {
        TerminalScreen screen(small_screen());
        // From cell (1,0): red percentages (rounded to 8 bits), "!3" a run, "$" back over
        // the band in green (DEC's hue 240), "-" to the next band in blue (hue 0), an
        // HLS grey in band three; mode 8452 keeps the cursor beside its last line.
        screen.feed("\x1b[?8452h\x1b[1;2H\x1bP0;1;0q\"1;1;5;13#1;2;100;0;67#1!3~$#2;1;240;50;100#2???~~-#3;1;0;50;100~"
                    "-#4;1;77;50;0@\x1b\\");
        EXPECT_EQ(pixel(screen, 4, 0), (ScreenColour{255, 0, 171}));
        EXPECT_EQ(pixel(screen, 6, 5), (ScreenColour{255, 0, 171}));
        EXPECT_EQ(pixel(screen, 7, 0), (ScreenColour{0, 255, 0}));
        EXPECT_EQ(pixel(screen, 8, 5), (ScreenColour{0, 255, 0}));
        EXPECT_EQ(pixel(screen, 9, 0), BACKGROUND) << "a run past its count";
        EXPECT_EQ(pixel(screen, 4, 6), (ScreenColour{0, 0, 255}));
        EXPECT_EQ(pixel(screen, 5, 6), BACKGROUND);
        EXPECT_EQ(pixel(screen, 4, 12), (ScreenColour{128, 128, 128}));
        EXPECT_EQ(pixel(screen, 4, 13), BACKGROUND);
        EXPECT_EQ(screen.scrolled_lines(), 0);
        EXPECT_EQ(screen.cursor_row(), 2);
        EXPECT_EQ(screen.cursor_column(), 3);
        EXPECT_EQ(screen.sixel_images_at_cursor(), 1);
        EXPECT_TRUE(screen.faults().empty());
    }
    {
        // 13 lines (P1 9: square pixels) from row 2 of 3 rows of 6: the screen
        // scrolls so the image fits, and once more for the cursor's line after it.
        TerminalScreen screen(small_screen());
        screen.feed("\x1b[2;1H\x1bP9;1q#1;2;100;100;100~-~-@\x1b\\");
        EXPECT_EQ(screen.scrolled_lines(), 2);
        EXPECT_EQ(pixel(screen, 0, 0), (ScreenColour{255, 255, 255}));
        EXPECT_EQ(pixel(screen, 0, 6), (ScreenColour{255, 255, 255}));
        EXPECT_EQ(pixel(screen, 0, 7), BACKGROUND);
        EXPECT_EQ(screen.cursor_row(), 2);
        EXPECT_EQ(screen.cursor_column(), 0);
    }
    {
        // Mode 8452: the cursor stays beside the image's last line; an image
        // that ends on the last row scrolls nothing.
        TerminalScreen screen(small_screen());
        screen.feed("\x1b[?8452h\x1b[3;1H\x1bP9;1q#1;2;100;100;100!5~\x1b\\");
        EXPECT_EQ(screen.scrolled_lines(), 0);
        EXPECT_EQ(screen.cursor_row(), 2);
        EXPECT_EQ(screen.cursor_column(), 2);
        EXPECT_EQ(pixel(screen, 4, 12), (ScreenColour{255, 255, 255}));
        EXPECT_EQ(pixel(screen, 5, 12), BACKGROUND);
    }
    {
        // A terminal that clears the cells an image touches: the rest of a cell is its own background.
        ScreenGeometry g = small_screen();
        g.sixel_clears_cells = true;
        TerminalScreen screen(g);
        screen.feed("\x1b[48;2;9;9;9m\x1b[2J\x1b[?8452h\x1bP9;1q#1;2;100;100;100!5~\x1b\\");
        EXPECT_EQ(pixel(screen, 4, 0), (ScreenColour{255, 255, 255}));
        EXPECT_EQ(pixel(screen, 5, 0), BACKGROUND);
        EXPECT_EQ(pixel(screen, 8, 0), (ScreenColour{9, 9, 9}));
    }
    {
        // A graphics newline after the last band adds a band: the image runs past the last row.
        TerminalScreen screen(small_screen());
        screen.feed("\x1b[?8452h\x1b[3;1H\x1bP9;1q#1;2;100;100;100~-\x1b\\");
        EXPECT_EQ(screen.scrolled_lines(), 1);
        EXPECT_EQ(pixel(screen, 0, 6), (ScreenColour{255, 255, 255}));
    }
    {
        // Sixel display mode: the top-left, the cursor and the screen still; P2 0 fills
        // the raster's area with register 0; an erase takes the pixels away.
        TerminalScreen screen(small_screen());
        screen.feed("\x1b[?80h\x1b[3;3H\x1bP0;0q\"1;1;3;6#0;2;0;0;100#1;2;100;0;0~\x1b\\");
        EXPECT_EQ(screen.sixel_images_at_home(), 1);
        EXPECT_EQ(pixel(screen, 0, 0), (ScreenColour{255, 0, 0}));
        EXPECT_EQ(pixel(screen, 2, 5), (ScreenColour{0, 0, 255}));
        EXPECT_EQ(pixel(screen, 3, 0), BACKGROUND);
        EXPECT_EQ(screen.cursor_row(), 2);
        EXPECT_EQ(screen.cursor_column(), 2);
        EXPECT_EQ(screen.sixel_pixels(), 18);
        screen.feed("\x1b[48;2;9;9;9m\x1b[2J");
        EXPECT_EQ(screen.sixel_pixels(), 0);
        EXPECT_EQ(pixel(screen, 0, 0), (ScreenColour{9, 9, 9}));
    }
    {
        // Larger than the terminal takes: nothing drawn. A register past the terminal's, or used unset: faults.
        ScreenGeometry g = small_screen();
        g.sixel_max_width = 4;
        g.sixel_registers = 16;
        TerminalScreen screen(g);
        screen.feed("\x1bPq\"1;1;5;6#1;2;0;0;0!5~\x1b\\");
        EXPECT_EQ(screen.sixel_pixels(), 0);
        screen.feed("\x1bPq#16;2;0;0;0~#3~\x1b\\");
        ASSERT_EQ(screen.faults().size(), 3u);
        EXPECT_NE(screen.faults()[0].find("larger"), std::string::npos);
    }
}

std::string kitty_rgb(const std::string& keys, const std::string& rgb) { return "\x1b_G" + keys + ";" + base64(rgb) + "\x1b\\"; }

std::string deflated(const std::string& bytes)
{
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
    out.resize(size);
    return out;
}

// A 2x1 PNG with a palette of two colours, as libpng writes it.
std::string palette_png()
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 2;
    const uint8_t colours[6] = {10, 20, 30, 200, 100, 50};
    const uint8_t indexes[2] = {1, 0};
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, indexes, 0, colours);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, indexes, 0, colours);
    out.resize(size);
    return out;
}

// kitty: transmit and put at the cursor with offsets, chunks, compression,
// PNG with a palette, stretching over cells, putting again, deleting.
TEST(TerminalScreen, KittyImages)
{
    const std::string red_green("\xff\x00\x00\x00\xff\x00", 6);
    {
        TerminalScreen screen(small_screen());
        // At cell (1,1) plus 1,2 pixels; the cursor stays (C=1).
        screen.feed("\x1b[2;2H" + kitty_rgb("a=T,i=7,f=24,s=2,v=1,X=1,Y=2,C=1,q=2", red_green));
        EXPECT_EQ(pixel(screen, 5, 8), (ScreenColour{255, 0, 0}));
        EXPECT_EQ(pixel(screen, 6, 8), (ScreenColour{0, 255, 0}));
        EXPECT_EQ(pixel(screen, 4, 8), BACKGROUND);
        EXPECT_EQ(pixel(screen, 5, 9), BACKGROUND);
        EXPECT_EQ(screen.cursor_column(), 1);
        // Stretched over 2x1 cells (8x6 pixels) at the top-left, as a second placement.
        screen.feed("\x1b[H\x1b_Ga=p,i=7,p=2,c=2,r=1,q=2\x1b\\");
        EXPECT_EQ(pixel(screen, 0, 0), (ScreenColour{255, 0, 0}));
        EXPECT_EQ(pixel(screen, 3, 5), (ScreenColour{255, 0, 0}));
        EXPECT_EQ(pixel(screen, 4, 0), (ScreenColour{0, 255, 0}));
        EXPECT_EQ(pixel(screen, 7, 5), (ScreenColour{0, 255, 0}));
        EXPECT_EQ(screen.kitty_placements().size(), 2u);
        // d=i takes the placements, d=I the image too.
        screen.feed("\x1b_Ga=d,d=i,i=7,q=2\x1b\\");
        EXPECT_TRUE(screen.kitty_placements().empty());
        EXPECT_EQ(screen.kitty_images().size(), 1u);
        EXPECT_EQ(pixel(screen, 0, 0), BACKGROUND);
        screen.feed("\x1b_Ga=d,d=I,i=7,q=2\x1b\\");
        EXPECT_TRUE(screen.kitty_images().empty());
        EXPECT_EQ(screen.kitty_answers_asked(), 0);
        EXPECT_TRUE(screen.faults().empty());
    }
    {
        // Compressed, in chunks of 4 and 4 and the rest: shown only at m=0.
        TerminalScreen screen(small_screen());
        const std::string payload = base64(deflated(red_green));
        ASSERT_GT(payload.size(), 8u);
        screen.feed("\x1b_Ga=T,i=1,f=24,o=z,s=2,v=1,m=1;" + payload.substr(0, 4) + "\x1b\\");
        screen.feed("\x1b_Gm=1;" + payload.substr(4, 4) + "\x1b\\");
        EXPECT_TRUE(screen.kitty_transmission_pending());
        EXPECT_TRUE(screen.kitty_placements().empty());
        screen.feed("\x1b_Gm=0;" + payload.substr(8) + "\x1b\\");
        EXPECT_FALSE(screen.kitty_transmission_pending());
        EXPECT_EQ(pixel(screen, 1, 0), (ScreenColour{0, 255, 0}));
        EXPECT_EQ(screen.kitty_answers_asked(), 1) << "no q=2: the terminal answers";
        EXPECT_TRUE(screen.faults().empty()) << screen.faults().front();
    }
    {
        // A PNG with a palette, read by libpng.
        TerminalScreen screen(small_screen());
        screen.feed("\x1b_Ga=T,i=2,f=100,q=2;" + base64(palette_png()) + "\x1b\\");
        EXPECT_EQ(pixel(screen, 0, 0), (ScreenColour{200, 100, 50}));
        EXPECT_EQ(pixel(screen, 1, 0), (ScreenColour{10, 20, 30}));
    }
    {
        // What a terminal refuses: a wrong size, base64 that is none, a chunk
        // of no multiple of 4 before the last, one over 4096 bytes, an offset past its cell.
        TerminalScreen screen(small_screen());
        screen.feed(kitty_rgb("a=T,i=3,f=24,s=3,v=1,q=2", red_green));
        screen.feed("\x1b_Ga=T,i=3,f=24,s=1,v=1,q=2;A*AA\x1b\\");
        screen.feed("\x1b_Ga=T,i=3,f=24,s=2,v=1,q=2,m=1;AAA\x1b\\\x1b_Gm=0;AAAAA\x1b\\");
        screen.feed("\x1b_Ga=t,i=4,f=24,s=1,v=1,q=2;" + std::string(4100, 'A') + "\x1b\\");
        screen.feed(kitty_rgb("a=T,i=5,f=24,s=2,v=1,X=4,q=2", red_green));
        ASSERT_EQ(screen.faults().size(), 6u);
        EXPECT_EQ(screen.kitty_placements().size(), 2u);
    }
}

// Text, erases and the alternate screen under the images.
TEST(TerminalScreen, CellsAndScreens)
{
    TerminalScreen screen(small_screen());
    screen.feed("\x1b[?1049h\x1b[48;2;0;0;170m\x1b[2J\x1b[2;2Hab\x1b[0m\x1b[K");
    EXPECT_TRUE(screen.alternate_screen());
    EXPECT_EQ(screen.character(1, 1), static_cast<uint32_t>('a'));
    EXPECT_EQ(screen.written_cells(), 2);
    EXPECT_EQ(pixel(screen, 0, 0), (ScreenColour{0, 0, 170}));
    EXPECT_FALSE(screen.default_background(1, 2));
    EXPECT_TRUE(screen.default_background(1, 3));
    EXPECT_EQ(screen.cursor_column(), 3);
    screen.feed("\x1b[6n");
    EXPECT_EQ(screen.take_answers(), "\x1b[2;4R");
    EXPECT_EQ(screen.take_answers(), "");
    screen.feed("\x1b[?25l\x1b[?1049l");
    EXPECT_FALSE(screen.alternate_screen());
    EXPECT_EQ(screen.written_cells(), 0);
    EXPECT_FALSE(screen.cursor_visible());
    EXPECT_EQ(pixel(screen, 0, 0), BACKGROUND);
}

}  // namespace
