// The VGA picture itself in a terminal that shows images: the 720x400 of
// the rasterizer (raster.h), the program's font included, scaled by the
// largest whole factor the terminal's text area takes, centred on a field
// of text colour 0 (the VGA's border), the cursor and blinking cells drawn
// as the VGA draws them. Each frame sends only what changed: the bands of
// text rows whose pixels changed, or every pixel when the colours did.
//
// The kitty graphics protocol (kitty_graphics.h) carries it where the
// terminal answers its query, each text row an image; sixel (sixel.h)
// where DA1 lists it, the whole picture an image, at the top-left of the
// screen. DREL_PICTURE asks for a way ("kitty", "sixel", "pixels" for
// whichever the terminal has, "cells" for text cells). By default only
// terminals seen to keep the PC's pace at 70 frames a second get pixels:
// kitty, and xterm where it reports sixel (started as a VT340), which
// takes the whole picture again at each change (26 KB for the title) at
// that pace. Sixel colours are percentages: xterm shows the VGA's 85 and
// 170 as 84 and 171.
#pragma once
#include "console.h"
#include "common/picture_rows.h"
#include "raster.h"
#include "terminal_profile.h"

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
// replies to CSI 14 t and CSI 16 t).
PixelArea pixel_area(const TerminalFacts& facts, int columns, int rows, int window_width, int window_height);

// The largest whole factor the picture can be scaled by in an area; 0 where 720x400 does not fit.
int picture_scale(const PixelArea& area);

// The title a terminal too small for the picture shows, saying how to get it.
std::string too_small_title(const PixelArea& area);

class TerminalPicture {
public:
    explicit TerminalPicture(PictureMode mode) : mode_(mode) {}

    // The terminal's size; the next frame is a whole one.
    void resize(const PixelArea& area, int columns, int rows);
    // Whether the picture fits: else the host shows text cells.
    bool fits() const { return scale_ >= 1; }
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
    void append_sixel(std::string& out);
    void fill_row(int row);
    void append_row(int row, std::string& out);

    PictureMode mode_;
    PixelArea area_;
    int columns_ = SCREEN_COLUMNS, rows_ = SCREEN_ROWS;
    int scale_ = 0;
    bool valid_ = false;
    Display shown_{};
    BlinkPhase phase_{true, true};
    ColourNumbers numbers_;
    std::array<std::array<uint8_t, 3>, 16> colours_{};
    std::array<uint8_t, 3> shown_colour_zero_{};
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> scaled_;  // the colour numbers at the scale (sixel)
};
