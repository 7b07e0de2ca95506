// Drawing the window's picture by bands of changed lines.
#include "window_blit.h"

#include "common/picture_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace {

constexpr int BAND_LINES = 16;
// The 4:3 box 400 lines high is narrower than the picture: it would drop columns.
constexpr int MIN_ASPECT_FACTOR = 2;

}  // namespace

PicturePlace picture_size(int factor, bool aspect)
{
    const int height = RASTER_HEIGHT * factor;
    const bool four_by_three = aspect && factor >= MIN_ASPECT_FACTOR;
    return {0, 0, four_by_three ? (height * 4 + 1) / 3 : RASTER_WIDTH * factor, height, factor};
}

PicturePlace fit_picture(int surface_width, int surface_height, bool aspect)
{
    int factor = std::max(1, surface_height / RASTER_HEIGHT);
    while (factor > 1 && picture_size(factor, aspect).width > surface_width)
        --factor;
    PicturePlace place = picture_size(factor, aspect);
    place.left = (surface_width - place.width) / 2;
    place.top = (surface_height - place.height) / 2;
    return place;
}

bool WindowPicture::changed(const Display& state, BlinkPhase phase) const
{
    return !drawn_ || std::memcmp(&shown_state_, &state, sizeof state) != 0 ||
           phase.cells_on != shown_phase_.cells_on || phase.cursor_on != shown_phase_.cursor_on;
}

void WindowPicture::draw(WindowCanvas& canvas, const Display& state, BlinkPhase phase, bool redraw)
{
    SDL_Surface* surface = canvas.surface();
    if (!surface)
        return;
    const bool all = redraw || !drawn_ || surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_;
    if (all)
        place_picture(surface);
    bool rows[SCREEN_ROWS];
    changed_rows(shown_state_, shown_phase_, state, phase, all, rows);
    draw_rows(state, phase, rows);
    const uint16_t recoloured = update_colours(state, surface->format);

    std::memcpy(&shown_state_, &state, sizeof state);
    shown_phase_ = phase;
    drawn_ = true;
    send_rows(canvas, surface, rows, recoloured, all);
}

// Fit the picture in a new or resized surface, centred on black.
void WindowPicture::place_picture(SDL_Surface* surface)
{
    surface_ = surface;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    place_ = fit_picture(surface->w, surface->h, aspect_);
    column_start_.resize(RASTER_WIDTH + 1);
    for (int x = 0; x <= RASTER_WIDTH; ++x)
        column_start_[x] = static_cast<int>((int64_t{x} * place_.width + RASTER_WIDTH - 1) / RASTER_WIDTH);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
}

// Rasterize the changed rows into the picture of colour numbers.
void WindowPicture::draw_rows(const Display& state, BlinkPhase phase, const bool rows[SCREEN_ROWS])
{
    for_each_row_band(rows, [&](int first, int end) {
        numbers_.draw(state, phase, first, end);
        for (int line = first * BAND_LINES; line < end * BAND_LINES; ++line) {
            uint16_t used = 0;
            for (const uint8_t* number = numbers_.line(line), *last = number + RASTER_WIDTH;
                 number < last; ++number)
                used |= static_cast<uint16_t>(1u << *number);
            line_colours_[line] = used;
        }
    });
}

// The pixel values of the 16 text colours from the DAC; a bit for each that changed.
uint16_t WindowPicture::update_colours(const Display& state, const SDL_PixelFormat* format)
{
    uint16_t changed = 0;
    const auto levels = text_colours(state.dac);
    for (int colour = 0; colour < 16; ++colour) {
        const Uint32 value = SDL_MapRGB(format, levels[colour][0], levels[colour][1], levels[colour][2]);
        if (value != colours_[colour])
            changed |= static_cast<uint16_t>(1u << colour);
        colours_[colour] = value;
    }
    for (int pair = 0; pair < 256; ++pair) {
        const uint64_t left = colours_[pair >> 4], right = colours_[pair & 15];
        colour_pairs_[pair] = SDL_BYTEORDER == SDL_LIL_ENDIAN ? left | right << 32 : left << 32 | right;
    }
    return changed;
}

// Write the lines of changed rows, and the lines that show a colour
// whose value changed, to the window; show them.
void WindowPicture::send_rows(WindowCanvas& canvas, SDL_Surface* surface, const bool rows[SCREEN_ROWS], uint16_t recoloured,
                              bool all)
{
    rects_.clear();
    const int x0 = std::max(0, place_.left), x1 = std::min(surface->w, place_.left + place_.width);
    SDL_LockSurface(surface);
    for (int line = 0; line < RASTER_HEIGHT; ++line) {
        if (!all && !rows[line / BAND_LINES] && !(line_colours_[line] & recoloured))
            continue;
        draw_line(surface, line);
        // The lines sent, clipped to the surface: a picture larger than the
        // window (a screen smaller than 720x400) has its edges cut off.
        const int y0 = std::max(0, place_.top + line * place_.line_scale);
        const int y1 = std::min(surface->h, place_.top + (line + 1) * place_.line_scale);
        if (y1 <= y0 || x1 <= x0)
            continue;
        if (!rects_.empty() && rects_.back().y + rects_.back().h == y0)
            rects_.back().h += y1 - y0;
        else
            rects_.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    SDL_UnlockSurface(surface);
    canvas.show(rects_.data(), static_cast<int>(rects_.size()), all);
}

// Write one line of the picture across the box, `line_scale` times, clipped to the surface.
void WindowPicture::draw_line(SDL_Surface* surface, int line)
{
    const int bpp = surface->format->BytesPerPixel;
    const uint8_t* numbers = numbers_.line(line);
    const int left = place_.left, scale = place_.line_scale;
    const int x0 = std::max(0, left), x1 = std::min(surface->w, left + place_.width);
    const int y0 = place_.top + line * scale;
    if (x1 <= x0)
        return;
    uint8_t* pixels = static_cast<uint8_t*>(surface->pixels);
    const bool inside = x0 == left && x1 == left + place_.width && y0 >= 0 && y0 + scale <= surface->h;
    if (bpp == 4 && inside && !aspect_ && scale <= 2) {
        // The common cases straight into the surface, two pixels a store.
        uint8_t* out = pixels + y0 * surface->pitch + x0 * 4;
        if (scale == 1)
            for (int x = 0; x < RASTER_WIDTH; x += 2, out += 8)
                std::memcpy(out, &colour_pairs_[numbers[x] << 4 | numbers[x + 1]], 8);
        else
            for (int x = 0; x < RASTER_WIDTH; ++x, out += 8)
                std::memcpy(out, &colour_pairs_[numbers[x] * 17], 8);
        if (scale == 2)
            std::memcpy(out - RASTER_WIDTH * 8 + surface->pitch, out - RASTER_WIDTH * 8, RASTER_WIDTH * 8);
        return;
    }
    row_.resize(static_cast<std::size_t>(place_.width));
    for (int x = 0; x < RASTER_WIDTH; ++x)
        std::fill(row_.begin() + column_start_[x], row_.begin() + column_start_[x + 1], colours_[numbers[x]]);
    for (int y = std::max(0, y0); y < std::min(surface->h, y0 + scale); ++y) {
        uint8_t* out = pixels + y * surface->pitch + x0 * bpp;
        const Uint32* from = row_.data() + (x0 - left);
        if (bpp == 4) {
            std::memcpy(out, from, static_cast<std::size_t>(x1 - x0) * 4);
        } else {
            for (int x = x0; x < x1; ++x, out += bpp, ++from)
                std::memcpy(out, from, static_cast<std::size_t>(bpp));  // the low bytes, little-endian
        }
    }
}
