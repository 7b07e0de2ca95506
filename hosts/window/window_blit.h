// The window's picture: the rasterizer's 720x400 frame, scaled by the
// largest whole factor that fits the window surface, centred on black.
// In the 4:3 shape of a CRT (`aspect`), the whole factor is vertical and
// the picture is stretched nearest-neighbour to the 4:3 box of that height
// (1067x800, 1600x1200, 2133x1600, ...): each of the 720 columns takes the
// surface columns whose left edge falls inside it, so columns are one or
// two (or more) pixels wide and lines stay whole. A surface too small for
// 1067x800 shows square pixels at factor 1, as the 533x400 box would drop
// columns of every character.
//
// The rasterizer's work is kept as colour numbers and redone only for text
// rows that changed; the DAC only picks the 16 pixel values. Each drawn
// frame is compared with the one before by bands of 16 lines (one text
// row), and only the bands that changed, or that show a colour whose value
// changed, are converted and sent to the window.
#pragma once
#include "console.h"
#include "common/picture_rows.h"
#include "raster.h"
#include "window_canvas.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

// Where the picture lies in a surface: its box and the surface lines one
// picture line takes.
struct PicturePlace {
    int left = 0, top = 0, width = RASTER_WIDTH, height = RASTER_HEIGHT;
    int line_scale = 1;
};

// The picture's size at a whole factor, square pixels or 4:3.
PicturePlace picture_size(int factor, bool aspect);
// The picture at the largest whole factor that fits a surface (at least 1), centred.
PicturePlace fit_picture(int surface_width, int surface_height, bool aspect);

class WindowPicture {
public:
    explicit WindowPicture(bool aspect = false) : aspect_(aspect) {}
    // Whether the model or the blink phase differs from what was drawn last.
    bool changed(const Display& state, BlinkPhase phase) const;
    // Draw the model into the window's canvas and show what changed;
    // `redraw` repaints the whole surface (it was exposed or resized).
    void draw(WindowCanvas& canvas, const Display& state, BlinkPhase phase, bool redraw);
    // The blink phase of the picture drawn last.
    BlinkPhase phase() const { return shown_phase_; }

private:
    void place_picture(SDL_Surface* surface);
    void draw_rows(const Display& state, BlinkPhase phase, const bool rows[SCREEN_ROWS]);
    uint16_t update_colours(const Display& state, const SDL_PixelFormat* format);
    void send_rows(WindowCanvas& canvas, SDL_Surface* surface, const bool rows[SCREEN_ROWS], uint16_t recoloured,
                   bool all);
    void draw_line(SDL_Surface* surface, int line);

    Display shown_state_{};  // the model as the window shows it
    BlinkPhase shown_phase_{true, true};
    bool drawn_ = false;
    // The picture in colour numbers.
    ColourNumbers numbers_;
    uint16_t line_colours_[RASTER_HEIGHT] = {};  // a bit for each colour number a line shows
    Uint32 colours_[16] = {};
    uint64_t colour_pairs_[256] = {};  // two neighbouring pixels as they lie in memory
    std::vector<Uint32> row_;
    std::vector<SDL_Rect> rects_;

    bool aspect_;
    SDL_Surface* surface_ = nullptr;
    int surface_w_ = 0, surface_h_ = 0;
    PicturePlace place_;
    std::vector<int> column_start_;  // the box column each picture column starts at, and the box width
};
