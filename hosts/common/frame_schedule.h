// One frame schedule for every presenter: when a picture may go out, and
// when a host waiting for input must look again.
//
// Times are the frame clock's (clock.h), in nanoseconds. At most one
// picture goes out per frame of the clock. The real-time hosts (terminal,
// door) let a frame begin with the retrace slice before it (AT_RETRACE), so
// a change made as a retrace starts (the marquee's step, a fade's) counts
// for the frame it was made for even when the wake-up comes late, and the
// next step's picture is not held back a frame. While a change waits, the host
// looks again at the next frame that may take it; with nothing changed it
// looks again only when blinking cells or a blinking cursor toggle.
// Blinking cells show for 16 frames and hide for 16; a cursor the
// presenter draws itself shows for 8 and hides for 8.
#pragma once
#include "clock.h"
#include "console.h"
#include "raster.h"

#include <climits>
#include <cstdint>

constexpr int CURSOR_BLINK_FRAMES = 8;
constexpr int64_t NEVER = INT64_MAX;

// Whether a cell of the top-left `columns` x `rows` of a screen has the blink bit.
bool has_blinking_cells(const uint8_t* screen, int columns = SCREEN_COLUMNS, int rows = SCREEN_ROWS);

// The blink phase of a frame; what does not blink stays on.
BlinkPhase blink_phase(int64_t frame, bool blinking_cells, bool blinking_cursor);

class FrameSchedule {
public:
    enum Start { AT_FRAME, AT_RETRACE };
    explicit FrameSchedule(Start start = AT_FRAME) : lead_(start == AT_RETRACE ? RETRACE_NS : 0) {}

    // Whether a picture may go out at a time: none went out in its frame yet.
    bool frame_due(int64_t now) const { return picture_frame(now) != presented_frame_; }
    // Note that a picture went out at a time.
    void presented(int64_t now) { presented_frame_ = picture_frame(now); }
    // Forget what went out: the next picture may go at once.
    void reset() { presented_frame_ = -1; }
    // The time to look again: the first frame that may take a waiting
    // change, else the next toggle of blinking cells or a blinking cursor,
    // else NEVER.
    int64_t next_wake(int64_t now, bool change_waiting, bool blinking_cells, bool blinking_cursor) const;

private:
    // The frame a picture sent at a time counts for.
    int64_t picture_frame(int64_t t) const { return frame_of(t + lead_); }

    int64_t lead_;
    int64_t presented_frame_ = -1;
};
