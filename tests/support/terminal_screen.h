// A terminal's screen rebuilt from the bytes a program writes to it, for
// tests that judge the picture the way a terminal shows it: text cells
// (their characters and backgrounds) over a pixel canvas, with the two
// image protocols a terminal may take:
//
// - kitty graphics (APC G): transmit, transmit-and-put, put and delete,
//   payloads in chunks (m=1 ... m=0), RGB, RGBA and PNG files (any PNG
//   libpng reads: palettes too), zlib-compressed or not, placed at the
//   cursor's cell with pixel offsets (X=, Y=), a source rectangle (x=, y=,
//   w=, h=) and stretched over a number of cells (c=, r=);
// - sixel (DCS q): the aspect and background of the DCS parameters, raster
//   attributes, colour registers in RGB percentages or DEC's HLS, bands
//   (a graphics newline takes the image to the next band), repeats,
//   graphics carriage return; the image put at the
//   cursor (scrolling the screen where it runs past the bottom, the cursor
//   after it or, with private mode 8452, beside its last line) or, with
//   sixel display mode (DECSDM, mode 80), at the top-left with the screen
//   still; images larger than the terminal's largest are not drawn.
//
// The cursor moves, erases, scrolling, SGR backgrounds, the alternate
// screen and synchronized output (mode 2026) between them are followed
// as xterm and kitty do; a cursor position request is answered. What a
// terminal would refuse or wait on (a chunk past 4096 bytes, base64 that
// does not decode, a transmission never ended, a size that does not match
// its pixels, a colour register past the terminal's) is noted in faults(). Frame ends (the end of a synchronized
// update, of a sixel image, of a kitty command) are told to an observer.
//
// It knows nothing of the programs that write to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ScreenColour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const ScreenColour&) const = default;
};

// An image in memory: 4 bytes a pixel (red, green, blue, alpha).
struct DecodedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    ScreenColour at(int x, int y) const
    {
        const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

// A PNG file decoded to RGBA by libpng; false where it is no PNG.
bool decode_png(std::string_view file, DecodedImage& image);
// A PNG file on disk.
bool read_png_file(const std::string& path, DecodedImage& image);

// What the terminal is: its size, its cells and what its images may be.
struct ScreenGeometry {
    int columns = 80, rows = 25;
    int cell_width = 9, cell_height = 16;
    int sixel_max_width = 0, sixel_max_height = 0;  // the largest sixel image; 0: any
    int sixel_registers = 1024;                       // the colour registers a sixel image may use
    // The cells a sixel image touches cleared to the default background first (mlterm, Konsole).
    bool sixel_clears_cells = false;
    ScreenColour default_background{0, 0, 0};
};

// Where a kitty image is shown.
struct KittyPlacement {
    uint32_t image = 0, placement = 0;
    int column = 0, row = 0;        // its top-left cell
    int x_offset = 0, y_offset = 0;  // pixels into that cell
    int source_x = 0, source_y = 0, source_width = 0, source_height = 0;
    int columns = 0, rows = 0;  // the cells it is stretched over; 0: its own size
    int z = 0;
    uint64_t order = 0;  // later placements over earlier ones of the same z
    // Its rectangle on the canvas in pixels.
    int left(const ScreenGeometry& g) const { return column * g.cell_width + x_offset; }
    int top(const ScreenGeometry& g) const { return row * g.cell_height + y_offset; }
};

class TerminalScreen {
public:
    enum class Event { SYNC_END, SIXEL_IMAGE, KITTY_COMMAND };

    explicit TerminalScreen(const ScreenGeometry& geometry);

    void feed(std::string_view bytes);
    // Called at each frame end with what ended.
    void observe(std::function<void(Event)> observer) { observer_ = std::move(observer); }

    // The pixels shown now, 3 bytes a pixel, columns x cell width wide.
    std::vector<uint8_t> canvas() const;
    int width() const { return geometry_.columns * geometry_.cell_width; }
    int height() const { return geometry_.rows * geometry_.cell_height; }
    const ScreenGeometry& geometry() const { return geometry_; }

    // The character in a cell (0 where none was written since an erase) and its background.
    uint32_t character(int row, int column) const { return cell(row, column).character; }
    bool default_background(int row, int column) const { return cell(row, column).default_background; }
    // Cells with a character other than a space.
    int written_cells() const;
    // Canvas pixels a sixel image covers.
    long sixel_pixels() const;

    const std::map<uint32_t, DecodedImage>& kitty_images() const { return images_; }
    const std::vector<KittyPlacement>& kitty_placements() const { return placements_; }
    // kitty transmissions begun (m=1) and not yet ended.
    bool kitty_transmission_pending() const { return pending_.active; }
    // kitty commands that ask the terminal for an answer (no q=2), queries aside.
    int kitty_answers_asked() const { return answers_asked_; }
    int sixel_images() const { return sixel_images_; }
    // kitty commands ended (queries aside) and chunks of them.
    int kitty_commands() const { return kitty_commands_; }
    // Sixel images drawn at the top-left with the screen still (DECSDM set) and at the cursor.
    int sixel_images_at_home() const { return sixel_at_home_; }
    int sixel_images_at_cursor() const { return sixel_at_cursor_; }
    // Lines the screen scrolled up.
    int scrolled_lines() const { return scrolled_; }
    // How often each private mode was set and reset (h, l).
    std::pair<int, int> mode_changes(int mode) const;
    bool mode(int mode) const;

    int cursor_row() const { return cursor_row_; }        // 0-based
    int cursor_column() const { return cursor_column_; }  // 0-based
    bool cursor_visible() const { return mode(25); }
    bool alternate_screen() const { return alternate_; }

    // The answers a terminal gives to what it was asked (cursor position
    // reports, CSI 6 n), in order; taken once.
    std::string take_answers() { return std::exchange(answers_, {}); }

    // What a terminal would have refused or waited on.
    const std::vector<std::string>& faults() const { return faults_; }

private:
    struct Cell {
        uint32_t character = 0;
        ScreenColour background;
        bool default_background = true;
    };
    struct Pending {
        bool active = false;
        std::map<char, std::string> keys;
        std::string payload;
    };

    const Cell& cell(int row, int column) const { return cells_[static_cast<std::size_t>(row) * geometry_.columns + column]; }
    Cell& cell(int row, int column) { return cells_[static_cast<std::size_t>(row) * geometry_.columns + column]; }
    void fault(const std::string& what) { faults_.push_back(what); }
    void emit(Event event)
    {
        if (observer_)
            observer_(event);
    }

    void ground(uint8_t byte);
    void print(uint32_t character);
    void line_feed();
    void scroll_up(int lines);
    void erase_cells(int row, int first_column, int end_column);
    void csi(const std::string& body);
    void sgr(const std::vector<int>& params);
    void private_mode(int mode, bool set);
    void sixel(const std::string& body);
    void kitty(const std::string& body);
    void kitty_finish(const std::map<char, std::string>& keys, const std::string& payload);
    void kitty_put(const std::map<char, std::string>& keys, uint32_t id);
    void kitty_delete(const std::map<char, std::string>& keys);

    ScreenGeometry geometry_;
    std::vector<Cell> cells_, saved_cells_;
    std::vector<uint8_t> sixel_layer_;  // 4 bytes a canvas pixel: red, green, blue, set
    std::map<uint32_t, DecodedImage> images_;
    std::vector<KittyPlacement> placements_;
    uint64_t placement_order_ = 0;
    Pending pending_;
    std::function<void(Event)> observer_;

    enum class State { GROUND, ESCAPE, CSI, STRING, STRING_ESCAPE } state_ = State::GROUND;
    char string_kind_ = 0;  // ']' OSC, 'P' DCS, '_' APC, '^' PM, 'X' SOS
    std::string sequence_;
    uint32_t utf8_ = 0;
    int utf8_left_ = 0;

    int cursor_row_ = 0, cursor_column_ = 0;
    int saved_row_ = 0, saved_column_ = 0;
    bool wrap_pending_ = false;
    bool alternate_ = false;
    ScreenColour background_;
    bool background_default_ = true;
    std::map<int, bool> modes_{{25, true}, {7, true}};
    std::map<int, std::pair<int, int>> mode_changes_;

    std::string answers_;
    int answers_asked_ = 0;
    int sixel_images_ = 0, sixel_at_home_ = 0, sixel_at_cursor_ = 0;
    int kitty_commands_ = 0;
    int scrolled_ = 0;
    std::vector<std::string> faults_;
};
