// Screen sources: the readable .screen text (art/README.md) turned into a
// grid of 25 rows of 80 cells, each with its character, attribute and
// whether the screen draws it, plus the source line it came from so that
// later checks can point at it.
#pragma once

#include "console.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

constexpr int SOURCE_COLUMNS = 80;
constexpr int SOURCE_ROWS = 25;
constexpr std::size_t CANVAS_BYTES = 16000;

struct SourceCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    bool drawn = false;
    int file = -1;  // index into SourceScreen::files
    int line = 0;
};

struct SourceScreen {
    std::array<SourceCell, SOURCE_COLUMNS * SOURCE_ROWS> cells;
    std::vector<std::string> files;
    std::string date;  // YYYYMMDD, the art's date for SAUCE; the including file's wins

    SourceCell& at(int column, int row) { return cells[(row - 1) * SOURCE_COLUMNS + column - 1]; }
    const SourceCell& at(int column, int row) const { return cells[(row - 1) * SOURCE_COLUMNS + column - 1]; }
};

// A bad source: the message reads "file:line: what is wrong".
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Read a screen source and the sources it includes.
SourceScreen read_screen(const std::string& path);

// Lay the screen out as a 100-row canvas, undrawn cells as spaces in 07h.
std::array<uint8_t, CANVAS_BYTES> raw_canvas(const SourceScreen& screen);

// The drawn cells of each row, for a screen that may leave only row tails
// and whole rows undrawn and has no blinking cells.
std::vector<std::vector<ScreenCell>> crunchable_rows(const SourceScreen& screen);

// Build the "file:line: message" text of an error about a cell.
std::string cell_error(const SourceScreen& screen, const SourceCell& cell, const std::string& message);
