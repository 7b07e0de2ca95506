// Which text rows of a presenter's picture must be drawn again: the rows
// whose cells changed, every row when the font changed, the rows with
// blinking cells when the blink phase turned, and the rows the cursor
// leaves or enters (or blinks on). Pictures are drawn by bands of
// consecutive changed rows, into a picture of colour numbers (0-15 a pixel):
// the rasterizer's work, redone only for rows that change, while the DAC
// only picks the 16 colours the numbers show.
#pragma once
#include "console.h"
#include "raster.h"

#include <array>
#include <cstdint>
#include <vector>

// Mark the rows whose pixels differ between the picture shown (the model
// `shown` in `shown_phase`) and the model `state` in `phase`; `all` marks every row.
void changed_rows(const Display& shown, BlinkPhase shown_phase, const Display& state, BlinkPhase phase, bool all,
                  bool rows[SCREEN_ROWS]);

// Call draw(first, end) for each run of marked rows first to end - 1.
template <typename Draw>
void for_each_row_band(const bool rows[SCREEN_ROWS], Draw draw)
{
    for (int first = 0; first < SCREEN_ROWS;) {
        if (!rows[first]) {
            ++first;
            continue;
        }
        int end = first;
        while (end < SCREEN_ROWS && rows[end])
            ++end;
        draw(first, end);
        first = end;
    }
}

// The 720x400 picture as colour numbers, row-major.
class ColourNumbers {
public:
    // Rasterize text rows first_row to end_row - 1 of a model.
    void draw(const Display& state, BlinkPhase phase, int first_row, int end_row);
    // The 720 colour numbers of a line.
    const uint8_t* line(int y) const { return numbers_.data() + std::size_t{RASTER_WIDTH} * y; }

private:
    Display numbers_state_{};  // the model drawn, with a DAC that shows colour n as red level n
    std::vector<uint8_t> rgb_ = std::vector<uint8_t>(RASTER_BYTES);
    std::vector<uint8_t> numbers_ = std::vector<uint8_t>(std::size_t{RASTER_WIDTH} * RASTER_HEIGHT);
};

// The 8-bit red, green and blue levels of the 16 text colours in a DAC.
std::array<std::array<uint8_t, 3>, 16> text_colours(const uint8_t dac[PALETTE_BYTES]);
