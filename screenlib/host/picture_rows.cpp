// The changed rows of a picture, by comparing two models row by row.
#include "picture_rows.h"

#include "frame_schedule.h"

#include <cstring>

// Gives each row a fresh answer from its cells, the font and the blink phase, then lets the cursor
// check only add marks, so earlier contents of the array do not matter.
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
    // Cursor rows count from 1: a move from row 3 to 5 marks rows[2], to erase it, and rows[4], to
    // draw it; a row off the screen is skipped.
    if (phase.cursor_on != shown_phase.cursor_on || shown.cursor_column != state.cursor_column ||
        shown.cursor_row != state.cursor_row || shown.cursor_start != state.cursor_start ||
        shown.cursor_end != state.cursor_end)
        for (int row : {shown.cursor_row - 1, state.cursor_row - 1})
            if (row >= 0 && row < SCREEN_ROWS)
                rows[row] = true;
}
