// Frames paced to what the kernel still holds for a line (a socket's unsent
// bytes, a serial terminal's output queue: OutputQueue::unsent_in_kernel):
// a frame goes out only while that is no more than the line carries in a
// moment, so frames that would only queue are skipped, a key's echo is
// never far behind, and the bytes that give the screen back at the end
// reach it soon. The line's speed is measured from how fast the unsent
// bytes go while none are added.
#pragma once
#include <algorithm>
#include <cstdint>

class LinkPace {
public:
    static constexpr long MIN_BUDGET = 256;          // unsent bytes a frame may always follow
    static constexpr int64_t SLICE_NS = 50'000'000;  // what the line carries in this long may wait unsent

    // Whether a frame may go now, with `unsent` bytes still in the kernel (-1: unknown).
    bool room(int64_t t, long unsent)
    {
        if (unsent < 0)
            return true;
        if (last_unsent_ > 0 && unsent > 0 && !added_ && t > last_t_ && unsent < last_unsent_) {
            const double sample = static_cast<double>(last_unsent_ - unsent) / static_cast<double>(t - last_t_);
            bytes_per_ns_ = bytes_per_ns_ == 0 ? sample : 0.7 * bytes_per_ns_ + 0.3 * sample;
        }
        last_unsent_ = unsent;
        last_t_ = t;
        added_ = false;
        const double budget = bytes_per_ns_ * static_cast<double>(SLICE_NS);
        return unsent <= std::max(static_cast<double>(MIN_BUDGET), budget);
    }
    // Bytes were handed to the line.
    void added() { added_ = true; }

private:
    long last_unsent_ = -1;
    int64_t last_t_ = 0;
    bool added_ = false;
    double bytes_per_ns_ = 0;  // 0: not measured yet
};
