// The changed rows of a picture, by comparing two models row by row, and
// the picture of colour numbers: the rasterizer's picture of the model with
// a DAC that shows text colour n as red level n tells each pixel's number.
#include "picture_rows.h"

#include "frame_schedule.h"

#include <cstring>
#include <span>

namespace {

constexpr int BAND_LINES = 16;

// A DAC that shows text colour n as red level n.
const std::array<uint8_t, PALETTE_BYTES>& number_dac()
{
    static const std::array<uint8_t, PALETTE_BYTES> dac = [] {
        std::array<uint8_t, PALETTE_BYTES> levels{};
        for (int colour = 0; colour < 16; ++colour)
            levels[colour_palette_entry[colour] * 3] = static_cast<uint8_t>(colour);
        return levels;
    }();
    return dac;
}

// The colour number of each 8-bit red level that number_dac() gives.
const std::array<uint8_t, 256>& number_of_red()
{
    static const std::array<uint8_t, 256> numbers = [] {
        std::array<uint8_t, 256> table{};
        for (int colour = 0; colour < 16; ++colour)
            table[dac_level_8bit(static_cast<uint8_t>(colour))] = static_cast<uint8_t>(colour);
        return table;
    }();
    return numbers;
}

}  // namespace

void changed_rows(const Display& shown, BlinkPhase shown_phase, const Display& state, BlinkPhase phase, bool all,
                  bool rows[SCREEN_ROWS])
{
    const bool every = all || std::memcmp(shown.font, state.font, FONT_BYTES) != 0;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        const std::size_t at = std::size_t{SCREEN_COLUMNS * 2} * row;
        rows[row] = every || std::memcmp(shown.screen_buffer + at, state.screen_buffer + at, SCREEN_COLUMNS * 2) != 0 ||
                    (phase.cells_on != shown_phase.cells_on &&
                     has_blinking_cells(state.screen_buffer + at, SCREEN_COLUMNS, 1));
    }
    if (phase.cursor_on != shown_phase.cursor_on || shown.cursor_column != state.cursor_column ||
        shown.cursor_row != state.cursor_row || shown.cursor_start != state.cursor_start ||
        shown.cursor_end != state.cursor_end)
        for (int row : {shown.cursor_row - 1, state.cursor_row - 1})
            if (row >= 0 && row < SCREEN_ROWS)
                rows[row] = true;
}

void ColourNumbers::draw(const Display& state, BlinkPhase phase, int first_row, int end_row)
{
    std::memcpy(&numbers_state_, &state, sizeof state);
    std::memcpy(numbers_state_.dac, number_dac().data(), PALETTE_BYTES);
    rasterize_rows(numbers_state_, phase, first_row, end_row, std::span<uint8_t, RASTER_BYTES>(rgb_.data(), RASTER_BYTES));
    const std::size_t to = std::size_t{RASTER_WIDTH} * BAND_LINES * end_row;
    for (std::size_t pixel = std::size_t{RASTER_WIDTH} * BAND_LINES * first_row; pixel < to; ++pixel)
        numbers_[pixel] = number_of_red()[rgb_[pixel * 3]];
}

std::array<std::array<uint8_t, 3>, 16> text_colours(const uint8_t dac[PALETTE_BYTES])
{
    std::array<std::array<uint8_t, 3>, 16> colours;
    for (int colour = 0; colour < 16; ++colour) {
        const uint8_t* entry = dac + colour_palette_entry[colour] * 3;
        colours[colour] = {dac_level_8bit(entry[0]), dac_level_8bit(entry[1]), dac_level_8bit(entry[2])};
    }
    return colours;
}
