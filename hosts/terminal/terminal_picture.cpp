// The picture in a terminal: choice, size, and the frames.
#include "terminal_picture.h"

#include "common/frame_schedule.h"
#include "kitty_graphics.h"
#include "sixel.h"

#include <algorithm>
#include <iterator>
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
    // Konsole clears a rectangle of cells larger than a sixel image to its
    // own background (a cell more to the right, the height rounded up to 6
    // lines and then to cells): a band around the picture, so not by default.
    const bool sixel_by_default = kind == TerminalKind::XTERM || kind == TerminalKind::MLTERM;
    if (facts.sixel && (choice == "pixels" || choice == "sixel" || (choice.empty() && sixel_by_default)))
        return PictureMode::SIXEL;
    return PictureMode::CELLS;
}

namespace {

// The largest text area and cell believed, in pixels: an 8K screen's, and
// more than any font's cell. A reply beyond them is cut to them.
constexpr int LARGEST_AREA = 16384;
constexpr int LARGEST_CELL = 1024;

int bounded(int pixels, int largest) { return std::clamp(pixels, 0, largest); }

}  // namespace

PixelArea pixel_area(const TerminalFacts& facts, int columns, int rows, int window_width, int window_height)
{
    PixelArea area;
    // TIOCGWINSZ's pixels, else CSI 14 t's, else the sixel graphics area (xterm's text area).
    area.width = bounded(window_width > 0 ? window_width : facts.area_width > 0 ? facts.area_width : facts.sixel_width,
                         LARGEST_AREA);
    area.height = bounded(window_height > 0     ? window_height
                          : facts.area_height > 0 ? facts.area_height
                                                  : facts.sixel_height,
                          LARGEST_AREA);
    columns = bounded(columns, LARGEST_AREA);
    rows = bounded(rows, LARGEST_AREA);
    if (facts.cell_width > 0 && facts.cell_height > 0) {
        area.cell_width = bounded(facts.cell_width, LARGEST_CELL);
        area.cell_height = bounded(facts.cell_height, LARGEST_CELL);
    } else if (columns > 0 && rows > 0) {
        area.cell_width = bounded(area.width / columns, LARGEST_CELL);
        area.cell_height = bounded(area.height / rows, LARGEST_CELL);
    }
    // The area the cells cover: the picture is placed by cells.
    if (area.cell_width > 0 && area.cell_height > 0) {
        area.width = std::min(area.width, area.cell_width * columns);
        area.height = std::min(area.height, area.cell_height * rows);
    }
    return area;
}

PictureLayout picture_layout(const PixelArea& area, PictureMode mode, int largest_width, int largest_height)
{
    PictureLayout layout;
    if (mode == PictureMode::CELLS || area.cell_width <= 0 || area.cell_height <= 0)
        return layout;
    int width = area.width, height = area.height;
    if (mode == PictureMode::SIXEL && largest_width > 0 && largest_height > 0) {
        width = std::min(width, largest_width);
        height = std::min(height, largest_height);
    }
    if (const int scale = std::min({width / RASTER_WIDTH, height / RASTER_HEIGHT, MAX_PICTURE_SCALE}); scale >= 1) {
        layout.scale = scale;
        layout.width = RASTER_WIDTH * scale;
        layout.height = RASTER_HEIGHT * scale;
    } else {
        // The screen's shape, as large as fits; kitty stretches it over whole cells.
        layout.width = std::min(width, height * RASTER_WIDTH / RASTER_HEIGHT);
        layout.height = layout.width * RASTER_HEIGHT / RASTER_WIDTH;
        if (mode == PictureMode::KITTY) {
            layout.rows = layout.height / area.cell_height;
            const int shaped = layout.rows * area.cell_height * RASTER_WIDTH / RASTER_HEIGHT;
            layout.columns = std::min(layout.width / area.cell_width, (shaped + area.cell_width / 2) / area.cell_width);
            layout.width = layout.columns * area.cell_width;
            layout.height = layout.rows * area.cell_height;
        }
        // Below half the size each way text cells read better.
        if (layout.width * 2 < RASTER_WIDTH || layout.height * 2 < RASTER_HEIGHT)
            return {};
    }
    // kitty's picture is centred; sixel's stays at the top-left.
    if (mode == PictureMode::KITTY) {
        layout.left = (area.width - layout.width) / 2;
        layout.top = (area.height - layout.height) / 2;
    }
    return layout;
}

std::string too_small_title(const PixelArea& area)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "%dx%d pixels: a window of 720x400 or more (or a smaller font) shows the PC's picture",
                  area.width, area.height);
    return text;
}

TerminalPicture::TerminalPicture(PictureMode mode, const TerminalFacts& facts)
    : mode_(mode),
      largest_width_(std::max(facts.sixel_max_width, 0)),
      largest_height_(std::max(facts.sixel_max_height, 0)),
      registers_(std::clamp(facts.sixel_registers, 16, 256))
{
}

void TerminalPicture::resize(const PixelArea& area)
{
    area_ = area;
    layout_ = picture_layout(area, mode_, largest_width_, largest_height_);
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
    // The picture's lines whose colour numbers change (for sixel, which sends
    // those alone): the rows drawn again, compared line by line with before.
    bool lines[RASTER_HEIGHT] = {};
    const bool by_line = mode_ == PictureMode::SIXEL && !recoloured;
    for_each_row_band(rows, [&](int first, int end) {
        if (by_line)
            before_.assign(numbers_.line(first * 16), numbers_.line(end * 16));
        numbers_.draw(state, phase, first, end);
        if (by_line)
            for (int y = first * 16; y < end * 16; ++y)
                lines[y] = std::memcmp(numbers_.line(y), before_.data() + std::size_t{RASTER_WIDTH} * (y - first * 16),
                                       RASTER_WIDTH) != 0;
    });
    colours_ = colours;

    if (whole || colours[0] != shown_colour_zero_) {
        // The field around the picture in colour 0; every row on it again.
        // The background stays colour 0: a terminal that clears the line
        // under a sixel image (Konsole) clears it in the field's colour.
        char field[64];
        std::snprintf(field, sizeof field, "\x1b[0m\x1b[?25l\x1b[48;2;%d;%d;%dm\x1b[2J", colours[0][0],
                      colours[0][1], colours[0][2]);
        out += field;
        shown_colour_zero_ = colours[0];
    }
    if (mode_ == PictureMode::SIXEL) {
        if (whole)
            out += SIXEL_ENTER;
        if (recoloured)
            std::fill(std::begin(lines), std::end(lines), true);
        append_sixel_bands(lines, out);
    } else if (layout_.scale == 0) {
        if (whole)  // the rows of a picture at a whole factor, shown before
            for (int row = 1; row < SCREEN_ROWS; ++row)
                append_kitty_delete(out, FIRST_IMAGE + static_cast<uint32_t>(row));
        append_kitty_screen(out);
    } else {
        for (int row = 0; row < SCREEN_ROWS; ++row)
            if (recoloured || rows[row])
                append_kitty_row(row, out);
    }
    shown_ = state;
    phase_ = phase;
    valid_ = true;
}

// The changed lines of the picture as sixel images, each the band of cell
// rows that holds them, put at the first of those rows.
void TerminalPicture::append_sixel_bands(const bool lines[RASTER_HEIGHT], std::string& out)
{
    const int cell = area_.cell_height;
    int band_first = -1, band_end = -1;  // the cell rows of the band being gathered
    auto send = [&] {
        if (band_first < 0)
            return;
        char place[32];
        std::snprintf(place, sizeof place, "\x1b[%d;1H", band_first + 1);
        out += place;
        append_sixel_lines(band_first * cell, band_end * cell, out);
    };
    for (int y = 0; y < RASTER_HEIGHT; ++y) {
        if (!lines[y])
            continue;
        // The screen's lines that show line y, and their cell rows.
        const int first = y * layout_.height / RASTER_HEIGHT;
        const int end = ((y + 1) * layout_.height + RASTER_HEIGHT - 1) / RASTER_HEIGHT;
        const int first_cell = first / cell, end_cell = (end + cell - 1) / cell;
        if (band_first >= 0 && first_cell <= band_end) {
            band_end = std::max(band_end, end_cell);
            continue;
        }
        send();
        band_first = first_cell;
        band_end = end_cell;
    }
    send();
}

// Lines `first` to `end` - 1 of the picture on the screen as one sixel
// image, as wide as the cells it covers: pixels past the picture's right
// and bottom edges are the field's colour 0, so no terminal fills the
// rest of a cell with a colour of its own.
void TerminalPicture::append_sixel_lines(int first, int end, std::string& out)
{
    if (end <= first)
        return;
    const int width = (layout_.width + area_.cell_width - 1) / area_.cell_width * area_.cell_width;
    if (layout_.scale >= 1)
        scale_lines(first, end, width);
    else
        shrink_lines(first, end, width);
    append_sixel_image(out, scaled_.data(), width, end - first,
                       layout_.scale >= 1 ? std::span<const SixelColour>(colours_) : registers_used_);
}

// Lines `first` to `end` - 1 of the picture at its whole factor, as colour
// numbers `width` a line, into scaled_; colour 0 past its edges.
void TerminalPicture::scale_lines(int first, int end, int width)
{
    const int scale = layout_.scale;
    scaled_.assign(std::size_t{1} * width * (end - first), 0);
    uint8_t* to = scaled_.data();
    for (int y = first; y < end && y < layout_.height; ++y, to += width) {
        if (y > first && y / scale == (y - 1) / scale) {
            std::memcpy(to, to - width, static_cast<std::size_t>(width));
            continue;
        }
        const uint8_t* numbers = numbers_.line(y / scale);
        uint8_t* pixel = to;
        for (int x = 0; x < RASTER_WIDTH; ++x)
            for (int k = 0; k < scale; ++k)
                *pixel++ = numbers[x];
    }
}

// Lines `first` to `end` - 1 of the picture scaled down, each pixel the mean
// colour of the picture's pixels it covers, as numbers of the colours in
// registers_used_ (the 16 text colours first, then the means, as many as the
// terminal has registers, then the nearest), `width` a line, into scaled_;
// colour 0 past its edges.
void TerminalPicture::shrink_lines(int first, int end, int width)
{
    const int height = layout_.height;
    scaled_.assign(std::size_t{1} * width * (end - first), 0);
    registers_used_.assign(colours_.begin(), colours_.end());
    std::vector<int16_t> register_of(1 << 15, -1);  // by 5 bits of each level
    auto key = [](int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); };
    for (int n = 0; n < 16; ++n)
        register_of[key(colours_[n][0], colours_[n][1], colours_[n][2])] = static_cast<int16_t>(n);
    auto number = [&](int r, int g, int b) {
        int16_t& known = register_of[key(r, g, b)];
        if (known < 0) {
            if (static_cast<int>(registers_used_.size()) < registers_) {
                known = static_cast<int16_t>(registers_used_.size());
                registers_used_.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
            } else {
                int best = 0, best_distance = 1 << 30;
                for (int n = 0; n < registers_; ++n) {
                    const SixelColour& c = registers_used_[n];
                    const int distance = (c[0] - r) * (c[0] - r) + (c[1] - g) * (c[1] - g) + (c[2] - b) * (c[2] - b);
                    if (distance < best_distance) {
                        best = n;
                        best_distance = distance;
                    }
                }
                known = static_cast<int16_t>(best);
            }
        }
        return static_cast<uint8_t>(known);
    };
    for (int y = first; y < end && y < height; ++y) {
        uint8_t* to = scaled_.data() + std::size_t{1} * width * (y - first);
        const int top = y * RASTER_HEIGHT / height;
        const int bottom = std::max(top + 1, ((y + 1) * RASTER_HEIGHT + height - 1) / height);
        for (int x = 0; x < layout_.width; ++x) {
            const int left = x * RASTER_WIDTH / layout_.width;
            const int right = std::max(left + 1, ((x + 1) * RASTER_WIDTH + layout_.width - 1) / layout_.width);
            int sum[3] = {}, count = 0;
            for (int sy = top; sy < bottom; ++sy) {
                const uint8_t* numbers = numbers_.line(sy);
                for (int sx = left; sx < right; ++sx, ++count)
                    for (int level = 0; level < 3; ++level)
                        sum[level] += colours_[numbers[sx]][level];
            }
            *to++ = number((sum[0] + count / 2) / count, (sum[1] + count / 2) / count, (sum[2] + count / 2) / count);
        }
    }
}

// Each text row is an image of its own, sent again whole when it changes.
void TerminalPicture::append_kitty_row(int row, std::string& out)
{
    const int lines = 16 * layout_.scale;
    scale_lines(row * lines, (row + 1) * lines, layout_.width);
    const int top = layout_.top + row * lines;
    const KittyPlace place{layout_.left / area_.cell_width, top / area_.cell_height, layout_.left % area_.cell_width,
                           top % area_.cell_height};
    append_kitty_image(out, FIRST_IMAGE + static_cast<uint32_t>(row),
                       palette_png(scaled_.data(), layout_.width, lines, colours_), place);
}

// The whole screen as one image, stretched by the terminal over the cells that hold it.
void TerminalPicture::append_kitty_screen(std::string& out)
{
    const KittyPlace place{layout_.left / area_.cell_width, layout_.top / area_.cell_height,
                           layout_.left % area_.cell_width, layout_.top % area_.cell_height, layout_.columns,
                           layout_.rows};
    append_kitty_image(out, FIRST_IMAGE, palette_png(numbers_.line(0), RASTER_WIDTH, RASTER_HEIGHT, colours_), place);
}

std::string TerminalPicture::leave_bytes() const
{
    // xterm keeps a sixel image through the change of screen: it is erased first.
    if (mode_ == PictureMode::SIXEL)
        return std::string("\x1b[0m\x1b[2J") + SIXEL_LEAVE;
    // A frame cut short when the terminal was behind may end between two
    // chunks of an image: a quiet query first ends that transmission (as its
    // last chunk) or is only a query, so no delete below is taken for a chunk.
    std::string out = "\x1b_Ga=q,i=31,s=1,v=1,f=24,q=2;AAAA\x1b\\";
    for (int row = 0; row < SCREEN_ROWS; ++row)
        append_kitty_delete(out, FIRST_IMAGE + static_cast<uint32_t>(row));
    return out;
}
