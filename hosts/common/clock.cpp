// The frame clock: frames of FRAME_NS, the last RETRACE_NS of each one
// with the retrace flag set.
#include "clock.h"

#include <cerrno>
#include <ctime>

bool retrace_at(int64_t t) { return t % FRAME_NS >= FRAME_NS - RETRACE_NS; }

int64_t next_retrace_change(int64_t t)
{
    int64_t frame_start = t - t % FRAME_NS;
    return retrace_at(t) ? frame_start + FRAME_NS : frame_start + FRAME_NS - RETRACE_NS;
}

bool FrameClock::poll_retrace()
{
    int64_t t = now();
    bool flag = retrace_at(t) && frame_of(t) != slice_ended_frame_;
    if (polled_ && flag == last_) {
        if (flag && slice_ends_at_once_) {
            slice_ended_frame_ = frame_of(t);
            flag = false;
        } else {
            // Report the change waited for even if the wake-up came late and the
            // short retrace slice is over again: a polling loop would have seen it.
            // After a slice that ended early the next change is the next frame's slice.
            const int64_t change = next_retrace_change(t);
            wait_until(flag || !retrace_at(t) ? change : change + FRAME_NS - RETRACE_NS);
            flag = !flag;
        }
    }
    polled_ = true;
    last_ = flag;
    return flag;
}

int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

RealClock::RealClock() : FrameClock(true), start_(monotonic_ns()) {}

int64_t RealClock::now() const { return monotonic_ns() - start_; }

void RealClock::wait_until(int64_t t)
{
    int64_t at = start_ + t;
    timespec ts{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
