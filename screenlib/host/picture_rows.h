// Which text rows of a presenter's picture must be drawn again: the rows
// whose cells changed, every row when the font changed, the rows with
// blinking cells when the blink phase turned, and the rows the cursor
// leaves or enters (or blinks on). Pictures are drawn by bands of
// consecutive changed rows.
#pragma once

#include "host_layer.h"
#include "console.h"
#include "raster.h"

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
