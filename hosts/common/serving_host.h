// The wait points of the real-time hosts (the terminal, the door): each
// one takes in input, presents a frame if one is due, then sleeps in
// ppoll() on the host's descriptors until the next thing due. The frame
// clock's own waits come back here, so input and frames go on meanwhile.
// A delay that ends before the next retrace starts (a fade's step delay,
// made just after a retrace) or of at most SHORT_DELAY_NS (the marquee's
// step, made as a retrace starts) does not sleep: the program's time runs
// ahead by it and the next wait, for the retrace, sleeps it off, so the
// marquee and fades wake once a frame for the retrace and not again for
// the delay; the real clock is never more than a frame behind.
#pragma once
#include "clock.h"
#include "frame_schedule.h"
#include "process.h"
#include "output_queue.h"

#include <algorithm>
#include <cstdint>

class ServingHost : public SystemHost {
public:
    static constexpr int64_t SHORT_DELAY_NS = 2'000'000;

    bool poll_retrace() final;
    void poll_keys() final { service(); }
    void wait_for_key() final;
    void delay(uint32_t ms) final;
    // Wait until a clock time, taking input and presenting meanwhile.
    void sleep_until(int64_t t);

protected:
    // What a wait sleeps on; -1 for none. The output is watched for its
    // hang-up, and for room while bytes wait.
    struct Descriptors {
        int input = -1;
        int signals = -1;
        int output = -1;
        bool output_waiting = false;
    };
    struct Woken {
        bool input = false;        // the input has bytes, its end or an error
        bool output_gone = false;  // POLLHUP or POLLERR on the output
    };

    // Take in pending input and hand it to the model.
    virtual void take_input() = 0;
    // Send a frame if the schedule allows one and the picture changed.
    virtual void present_if_due() = 0;
    // Whether a key wait is over: a key is queued, or none can come.
    virtual bool key_wait_over() = 0;
    // The time to look again with nothing else due: the next frame, the escape timeout.
    virtual int64_t wake_time() = 0;
    // Sleep until input, a signal, news on the output or a clock time.
    virtual void wait_events(int64_t deadline) = 0;
    // When input held back (a lone ESC) completes without more bytes: the escape timeout.
    virtual int64_t input_wake() { return NEVER; }

    int64_t now() const { return clock_.now(); }
    void service()
    {
        take_input();
        present_if_due();
    }
    // Take input until `done` holds or a clock time (start-up replies).
    template <typename Done>
    void take_input_until(int64_t deadline, Done done)
    {
        for (;;) {
            take_input();
            if (done() || now() >= deadline)
                return;
            wait_events(std::min(deadline, input_wake()));
        }
    }
    // Sleep in ppoll() on the descriptors until one has news or a clock time.
    Woken sleep_on(const Descriptors& descriptors, int64_t deadline) const;
    // Whether a frame may go out now: the output lives, what waited on it
    // has gone, and the schedule has room in this frame.
    bool frame_may_go(OutputQueue& output, const FrameSchedule& schedule) const;
    // When a presenter must look again: NEVER for a dead output, the next
    // frame while bytes wait, else the schedule's next wake for what
    // `picture()` tells: {a change waits, cells blink}. The terminal or
    // client blinks its own cursor.
    template <typename Picture>
    int64_t frame_wake(const OutputQueue& output, const FrameSchedule& schedule, Picture picture) const
    {
        if (output.dead())
            return NEVER;
        const int64_t t = now();
        if (output.waiting())
            return (frame_of(t) + 1) * FRAME_NS;  // try the rest of the frame again
        const auto [change_waiting, blinking_cells] = picture();
        return schedule.next_wake(t, change_waiting, blinking_cells, false);
    }

private:
    // The real frame clock; its waits are the host's sleep_until.
    class ServedClock final : public FrameClock {
    public:
        explicit ServedClock(ServingHost& host) : FrameClock(true), host_(host), start_(monotonic_ns()) {}
        int64_t now() const override { return std::max(real_now(), ahead_until_); }
        void wait_until(int64_t t) override { host_.sleep_until(t); }
        // The time on the real clock, which sleeps wait for.
        int64_t real_now() const { return monotonic_ns() - start_; }
        // Let the program's time run ahead of the real clock to a time; the
        // real clock catches up at the next sleep.
        void run_ahead_to(int64_t t) { ahead_until_ = std::max(ahead_until_, t); }

    private:
        ServingHost& host_;
        int64_t start_;
        int64_t ahead_until_ = 0;
    };

    ServedClock clock_{*this};
};
