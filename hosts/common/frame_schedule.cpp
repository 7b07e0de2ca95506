// The frame schedule: frame-due checks and wake-up times over the frame clock.
#include "frame_schedule.h"

#include <algorithm>

namespace {

// The start of the first frame after `frame` that begins a new period of `period` frames.
int64_t next_period_start(int64_t frame, int period) { return (frame / period + 1) * period * FRAME_NS; }

}  // namespace

bool has_blinking_cells(const uint8_t* screen, int columns, int rows)
{
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (screen[(row * SCREEN_COLUMNS + column) * 2 + 1] & 0x80)
                return true;
    return false;
}

BlinkPhase blink_phase(int64_t frame, bool blinking_cells, bool blinking_cursor)
{
    return {!blinking_cells || blink_on_in_frame(frame),
            !blinking_cursor || frame / CURSOR_BLINK_FRAMES % 2 == 0};
}

int64_t FrameSchedule::next_wake(int64_t now, bool change_waiting, bool blinking_cells, bool blinking_cursor) const
{
    const int64_t frame = frame_of(now);
    if (change_waiting)
        return frame_due(now) ? now : (picture_frame(now) + 1) * FRAME_NS - lead_;
    int64_t wake = NEVER;
    if (blinking_cursor)
        wake = next_period_start(frame, CURSOR_BLINK_FRAMES);
    if (blinking_cells)
        wake = std::min(wake, next_period_start(frame, BLINK_FRAMES));
    return wake;
}
