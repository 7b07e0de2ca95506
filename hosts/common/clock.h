// Frame clocks: the display's frames of 1/70.086 s, with the vertical
// retrace flag set in a short slice at the end of each frame.
//
// Time is in nanoseconds since the clock started. The real clock follows
// steady_clock and sleeps; the virtual clock (headless) only moves when the
// program waits, so a whole run takes no real time and is deterministic.
// A retrace poll that would return the same value as the previous poll
// waits until the flag changes, so polling loops never spin. On the real
// clocks a poll that would wait for the end of the slice sees it end at
// once, and the rest of that slice stays clear: a loop that waits for the
// retrace to start and then to end sleeps once a frame, not twice.
#pragma once
#include <cstdint>

constexpr int64_t FRAME_NS = 14'268'185;    // 1 / 70.086 Hz
constexpr int64_t RETRACE_NS = 1'000'000;   // the flag's slice at the end of a frame

// The VGA's blink: cells with the blink bit show for 16 frames, then not for 16.
constexpr int BLINK_FRAMES = 16;

// Whether cells with the blink bit show their glyph in a frame.
inline bool blink_on_in_frame(int64_t frame) { return frame / BLINK_FRAMES % 2 == 0; }

// CLOCK_MONOTONIC in nanoseconds.
int64_t monotonic_ns();

// Whether the retrace flag is set at a time.
bool retrace_at(int64_t t);
// The first time after t at which the flag changes.
int64_t next_retrace_change(int64_t t);
// The start of the first retrace slice after t (within a slice: the next frame's).
inline int64_t next_retrace_start(int64_t t)
{
    const int64_t change = next_retrace_change(t);
    return retrace_at(t) ? next_retrace_change(change) : change;
}
// The frame a time falls in.
inline int64_t frame_of(int64_t t) { return t / FRAME_NS; }

class FrameClock {
public:
    // `slice_ends_at_once`: the real clocks' rule above.
    explicit FrameClock(bool slice_ends_at_once = false) : slice_ends_at_once_(slice_ends_at_once) {}
    virtual ~FrameClock() = default;
    virtual int64_t now() const = 0;
    // Wait until a time (real: sleep; virtual: jump there).
    virtual void wait_until(int64_t t) = 0;

    // Poll the retrace flag by the rule above.
    bool poll_retrace();

private:
    bool slice_ends_at_once_;
    bool polled_ = false;
    bool last_ = false;
    int64_t slice_ended_frame_ = -1;  // the frame whose retrace slice a poll saw end early
};

class RealClock final : public FrameClock {
public:
    RealClock();
    int64_t now() const override;
    void wait_until(int64_t t) override;

private:
    int64_t start_;
};

class VirtualClock final : public FrameClock {
public:
    int64_t now() const override { return now_; }
    void wait_until(int64_t t) override
    {
        if (t > now_)
            now_ = t;
    }

private:
    int64_t now_ = 0;
};
