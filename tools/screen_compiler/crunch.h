// The crunch encoder: the shortest crunched stream (screenlib/images.h)
// that draws given rows of cells from the top-left cell, among streams that
// start with the codes 15 and 16, hold exactly 100 code-24 bytes, write
// every given cell exactly once and nothing else, never blink (no codes
// 27-31), keep each row within 80 cells and never end inside a run.
#pragma once

#include "console.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

constexpr int CRUNCH_ROW_BREAKS = 100;

struct CrunchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Encode rows of drawn cells (row 1 first; cells after a row's end are
// left undrawn) as the shortest stream with the properties above.
std::vector<uint8_t> crunch_rows(const std::vector<std::vector<ScreenCell>>& rows);
