// The VGA picture itself in a terminal that shows images: the 720x400 of
// the rasterizer (raster.h), the program's font included, scaled by the
// largest whole factor the terminal's text area takes (at most 5: a 4K
// screen's), centred on a field of text colour 0 (the VGA's border), the
// cursor and blinking cells drawn as the VGA draws them. A window smaller
// than 720x400 (but at least half of it each way) shows the whole screen
// scaled down into it: kitty stretches the picture over the cells that
// hold it, and for sixel the program scales it down, each pixel the mean
// colour of the pixels it covers, so the letters stay readable.
//
// The kitty graphics protocol (kitty_graphics.h) carries it where the
// terminal answers its query: at a whole factor each text row is an image,
// sent again when the row changes (a fade step sends every row, a 16-colour
// PNG each); scaled down, the whole screen is one image. Sixel (sixel.h)
// where DA1 lists it: the picture at the top-left of the screen, no larger
// than the largest image the terminal reports (XTSMGRAPHICS); each change
// sends the band of cell rows that holds the changed lines, an image put
// at the first of them. DREL_PICTURE asks for a way ("kitty", "sixel",
// "pixels" for whichever the terminal has, "cells" for text cells). By
// default only terminals seen to show the picture right at the PC's pace
// get pixels: kitty, and xterm and mlterm where they report sixel (xterm
// started as a VT340). Sixel colours are percentages: xterm shows
// the VGA's 85 and 170 as 84 and 171.
#pragma once
#include "console.h"
#include "common/picture_rows.h"
#include "raster.h"
#include "sixel.h"
#include "terminal_profile.h"
#include "terminal_queries.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class PictureMode { CELLS, KITTY, SIXEL };

// The terminal's size in pixels: its text area and one cell; 0 where unknown.
struct PixelArea {
    int width = 0, height = 0;
    int cell_width = 0, cell_height = 0;
};

// The way a terminal shows the picture, by what it answered, what it is
// and DREL_PICTURE; `asked` tells whether DREL_PICTURE chose pixels.
PictureMode picture_mode_for(const TerminalFacts& facts, const TerminalEnvironment& environment, TerminalKind kind,
                             bool& asked);

// The area from the terminal's size report (TIOCGWINSZ's pixels, else the
// replies to CSI 14 t and CSI 16 t), each size cut to what a real screen
// has, whatever the terminal claims.
PixelArea pixel_area(const TerminalFacts& facts, int columns, int rows, int window_width, int window_height);

// How the picture sits in the text area.
struct PictureLayout {
    int scale = 0;              // the whole factor; 0 where the picture is scaled down (or none)
    int width = 0, height = 0;  // its size on the screen in pixels; 0 where it does not show
    int left = 0, top = 0;      // its top-left pixel in the text area
    int columns = 0, rows = 0;  // the cells a kitty image scaled down is stretched over
};

// The largest whole factor, at most this.
constexpr int MAX_PICTURE_SCALE = 5;

// Where the picture goes in an area for a way of showing it; a sixel
// picture no larger than `largest` (XTSMGRAPHICS: the terminal's largest image, 0 x 0 unknown).
PictureLayout picture_layout(const PixelArea& area, PictureMode mode, int largest_width = 0, int largest_height = 0);

// The title a terminal too small for the picture shows, saying how to get it.
std::string too_small_title(const PixelArea& area);

class TerminalPicture {
public:
    // A way of showing the picture, the largest sixel image and the colour registers the terminal has.
    TerminalPicture(PictureMode mode, const TerminalFacts& facts);

    // The terminal's size; the next frame is a whole one.
    void resize(const PixelArea& area);
    // Whether the picture fits: else the host shows text cells.
    bool fits() const { return layout_.width > 0; }
    const PictureLayout& layout() const { return layout_; }
    // Whether the picture of a model in a frame differs from the one shown.
    bool changed(const Display& state, int64_t frame) const;
    // Whether anything on the picture blinks (cells or the cursor).
    static bool blinking(const Display& state, bool& cells, bool& cursor);
    // Append the bytes that show a model in a frame.
    void encode(const Display& state, int64_t frame, std::string& out);
    // The next frame is a whole one (after a stop, or text cells in between).
    void forget() { valid_ = false; }
    // The bytes that take the picture away.
    std::string leave_bytes() const;

private:
    void append_sixel_bands(const bool lines[RASTER_HEIGHT], std::string& out);
    void append_sixel_lines(int first, int end, std::string& out);
    void scale_lines(int first, int end, int width);
    void shrink_lines(int first, int end, int width);
    void append_kitty_row(int row, std::string& out);
    void append_kitty_screen(std::string& out);

    PictureMode mode_;
    int largest_width_ = 0, largest_height_ = 0;  // the largest sixel image; 0 unknown
    int registers_ = 16;                          // the sixel colour registers to use
    PixelArea area_;
    PictureLayout layout_;
    bool valid_ = false;
    Display shown_{};
    BlinkPhase phase_{true, true};
    ColourNumbers numbers_;
    std::array<std::array<uint8_t, 3>, 16> colours_{};
    std::array<uint8_t, 3> shown_colour_zero_{};
    std::vector<uint8_t> before_;              // the colour numbers of the rows drawn again, as they were
    std::vector<uint8_t> scaled_;              // the colour numbers of the lines to send, at the screen's size
    std::vector<SixelColour> registers_used_;  // a picture scaled down: its colours (sixel)
};
