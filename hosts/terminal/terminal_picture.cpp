// The picture in a terminal: choice, size, and the frames.
#include "terminal_picture.h"

#include "common/frame_schedule.h"
#include "kitty_graphics.h"
#include "sixel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The image ids of the 25 text rows: kitty's ids are the terminal's, so
// they are taken from far above the small numbers other programs use.
constexpr uint32_t FIRST_IMAGE = 0x44524C00;

}  // namespace

PictureMode picture_mode_for(const TerminalFacts& facts, const TerminalEnvironment& environment, TerminalKind kind,
                             bool& asked)
{
    asked = false;
    const std::string& choice = environment.picture_choice;
    if (choice == "cells")
        return PictureMode::CELLS;
    // Multiplexers keep images from their client terminal.
    if (kind == TerminalKind::TMUX || kind == TerminalKind::SCREEN)
        return PictureMode::CELLS;
    asked = choice == "pixels" || choice == "kitty" || choice == "sixel";
    if (facts.kitty_graphics && choice != "sixel" && (asked || kind == TerminalKind::KITTY))
        return PictureMode::KITTY;
    if (facts.sixel && (choice == "pixels" || choice == "sixel" || (choice.empty() && kind == TerminalKind::XTERM)))
        return PictureMode::SIXEL;
    return PictureMode::CELLS;
}

PixelArea pixel_area(const TerminalFacts& facts, int columns, int rows, int window_width, int window_height)
{
    PixelArea area;
    // TIOCGWINSZ's pixels, else CSI 14 t's, else the largest sixel image (xterm's text area).
    area.width = window_width > 0 ? window_width : facts.area_width > 0 ? facts.area_width : std::max(facts.sixel_width, 0);
    area.height = window_height > 0 ? window_height
                  : facts.area_height > 0 ? facts.area_height
                                          : std::max(facts.sixel_height, 0);
    if (facts.cell_width > 0 && facts.cell_height > 0) {
        area.cell_width = facts.cell_width;
        area.cell_height = facts.cell_height;
    } else if (columns > 0 && rows > 0) {
        area.cell_width = area.width / columns;
        area.cell_height = area.height / rows;
    }
    // The area the cells cover: the picture is placed by cells.
    if (area.cell_width > 0 && area.cell_height > 0) {
        area.width = std::min(area.width, area.cell_width * columns);
        area.height = std::min(area.height, area.cell_height * rows);
    }
    return area;
}

int picture_scale(const PixelArea& area)
{
    if (area.cell_width <= 0 || area.cell_height <= 0)
        return 0;
    return std::min(area.width / RASTER_WIDTH, area.height / RASTER_HEIGHT);
}

std::string too_small_title(const PixelArea& area)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "%dx%d pixels: a window of 720x400 or more (or a smaller font) shows the PC's picture",
                  area.width, area.height);
    return text;
}

void TerminalPicture::resize(const PixelArea& area, int columns, int rows)
{
    area_ = area;
    columns_ = columns;
    rows_ = rows;
    scale_ = picture_scale(area);
    valid_ = false;
}

bool TerminalPicture::blinking(const Display& state, bool& cells, bool& cursor)
{
    cells = has_blinking_cells(state.screen_buffer);
    cursor = cursor_visible(state);
    return cells || cursor;
}

bool TerminalPicture::changed(const Display& state, int64_t frame) const
{
    bool cells = false, cursor = false;
    blinking(state, cells, cursor);
    const BlinkPhase phase = blink_phase(frame, cells, cursor);
    return !valid_ || phase.cells_on != phase_.cells_on || phase.cursor_on != phase_.cursor_on ||
           std::memcmp(&shown_, &state, sizeof state) != 0;
}

void TerminalPicture::encode(const Display& state, int64_t frame, std::string& out)
{
    bool cells = false, cursor = false;
    blinking(state, cells, cursor);
    const BlinkPhase phase = blink_phase(frame, cells, cursor);
    const auto colours = text_colours(state.dac);
    const bool whole = !valid_;
    const bool recoloured = whole || colours != colours_;
    bool rows[SCREEN_ROWS];
    changed_rows(shown_, phase_, state, phase, whole, rows);
    for_each_row_band(rows, [&](int first, int end) { numbers_.draw(state, phase, first, end); });
    colours_ = colours;

    if (whole || colours[0] != shown_colour_zero_) {
        // The field around the picture in colour 0; every row on it again.
        char field[64];
        std::snprintf(field, sizeof field, "\x1b[0m\x1b[?25l\x1b[48;2;%d;%d;%dm\x1b[2J\x1b[0m", colours[0][0],
                      colours[0][1], colours[0][2]);
        out += field;
        shown_colour_zero_ = colours[0];
    }
    if (mode_ == PictureMode::SIXEL) {
        if (whole)
            out += SIXEL_ENTER;
        append_sixel(out);
    } else {
        for (int row = 0; row < SCREEN_ROWS; ++row)
            if (recoloured || rows[row])
                append_row(row, out);
    }
    shown_ = state;
    phase_ = phase;
    valid_ = true;
}

// The whole picture as one sixel image at the top-left of the screen.
void TerminalPicture::append_sixel(std::string& out)
{
    const int width = RASTER_WIDTH * scale_, height = RASTER_HEIGHT * scale_;
    scaled_.resize(std::size_t{1} * width * height);
    uint8_t* to = scaled_.data();
    for (int y = 0; y < RASTER_HEIGHT; ++y) {
        const uint8_t* numbers = numbers_.line(y);
        uint8_t* line = to;
        for (int x = 0; x < RASTER_WIDTH; ++x)
            for (int k = 0; k < scale_; ++k)
                *to++ = numbers[x];
        for (int k = 1; k < scale_; ++k) {
            std::memcpy(to, line, static_cast<std::size_t>(width));
            to += width;
        }
    }
    out += "\x1b[H";
    append_sixel_image(out, scaled_.data(), width, height, colours_);
}

// The RGB of text row `row`'s 16 lines, scaled, into rgb_.
void TerminalPicture::fill_row(int row)
{
    const int width = RASTER_WIDTH * scale_;
    rgb_.resize(std::size_t{3} * width * 16 * scale_);
    uint8_t* to = rgb_.data();
    for (int y = row * 16; y < row * 16 + 16; ++y) {
        const uint8_t* numbers = numbers_.line(y);
        uint8_t* line = to;
        for (int x = 0; x < RASTER_WIDTH; ++x) {
            const auto& rgb = colours_[numbers[x]];
            for (int k = 0; k < scale_; ++k) {
                *to++ = rgb[0];
                *to++ = rgb[1];
                *to++ = rgb[2];
            }
        }
        for (int k = 1; k < scale_; ++k) {
            std::memcpy(to, line, std::size_t{3} * width);
            to += std::size_t{3} * width;
        }
    }
}

// Each text row is an image of its own, sent again whole when it changes.
void TerminalPicture::append_row(int row, std::string& out)
{
    fill_row(row);
    const int width = RASTER_WIDTH * scale_, height = RASTER_HEIGHT * scale_;
    const int left = (area_.width - width) / 2;
    const int top = (area_.height - height) / 2 + row * 16 * scale_;
    const KittyPlace place{left / area_.cell_width, top / area_.cell_height, left % area_.cell_width,
                           top % area_.cell_height};
    append_kitty_image(out, FIRST_IMAGE + static_cast<uint32_t>(row), rgb_.data(), width, 16 * scale_, place);
}

std::string TerminalPicture::leave_bytes() const
{
    // xterm keeps a sixel image through the change of screen: it is erased first.
    if (mode_ == PictureMode::SIXEL)
        return std::string("\x1b[0m\x1b[2J") + SIXEL_LEAVE;
    std::string out;
    for (int row = 0; row < SCREEN_ROWS; ++row)
        append_kitty_delete(out, FIRST_IMAGE + static_cast<uint32_t>(row));
    return out;
}
