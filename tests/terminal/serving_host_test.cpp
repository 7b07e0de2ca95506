// The wait loop of the real-time hosts on the real clock: a delay lasts
// at least as long as asked, and a loop that waits for each retrace to
// start and then to end (the marquee, a fade step) sleeps once a frame and
// sees every frame's retrace. Only lower bounds on elapsed time are
// checked, so a loaded machine slows the test but never fails it.
#include "common/clock.h"
#include "common/frame_schedule.h"
#include "common/serving_host.h"
#include "console.h"

#include <gtest/gtest.h>

namespace {

// A serving host with no descriptors: it only sleeps, and counts its sleeps.
class SleepingHost final : public ServingHost {
public:
    int sleeps = 0;
    void restore() override {}

private:
    void take_input() override {}
    void present_if_due() override {}
    bool key_wait_over() override { return true; }
    int64_t wake_time() override { return NEVER; }
    void wait_events(int64_t deadline) override
    {
        ++sleeps;
        sleep_on({}, deadline);
    }
};

// Guards against a delay counted in the wrong unit (fades and the marquee
// far too fast), and short delays that never get slept off: a delay that
// ends within the frame may end at once, but the next one waits for it too.
TEST(ServingHost, DelaysLastAtLeastTheirMilliseconds)
{
    SleepingHost host;
    for (const uint32_t ms : {30u, 120u}) {
        const int64_t start = monotonic_ns();
        host.delay(ms);
        EXPECT_GE(monotonic_ns() - start, int64_t{ms} * 1'000'000) << ms << " ms";
    }
    const int64_t start = monotonic_ns();
    host.sleeps = 0;
    for (int i = 0; i < 20; ++i)
        host.delay(1);
    host.delay(2);
    host.delay(10);
    host.delay(30);
    EXPECT_GE(monotonic_ns() - start, 62'000'000) << "twenty delays of 1 ms, one of 2, one of 10 and one of 30";
    EXPECT_LT(host.sleeps, 23) << "short delays sleep together";
}

// Guards against two or three wake-ups a frame at the marquee and in fades,
// and against a retrace start reported twice in one frame (a marquee that
// runs at twice its pace).
TEST(ServingHost, RetraceLoopsSleepOnceAFrame)
{
    SleepingHost host;
    constexpr int FRAMES = 35;
    // The marquee's loop: wait while the flag is set, then until it is set.
    host.poll_retrace();
    host.sleeps = 0;
    int64_t start = monotonic_ns();
    for (int step = 0; step < FRAMES; ++step) {
        while (host.poll_retrace()) {
        }
        while (!host.poll_retrace()) {
        }
    }
    EXPECT_GE(monotonic_ns() - start, (FRAMES - 1) * FRAME_NS) << "the pace is one step a frame";
    EXPECT_LE(host.sleeps, FRAMES + 1) << "one wake-up a frame";

    // A fade step: wait for the retrace to start and end, then the step's
    // delay (appgen's 2 and 5 ms, reqgen's 10), slept off by the next retrace wait.
    for (const uint32_t step_delay : {2u, 5u, 10u}) {
        host.sleeps = 0;
        start = monotonic_ns();
        for (int step = 0; step < FRAMES; ++step) {
            while (!host.poll_retrace()) {
            }
            while (host.poll_retrace()) {
            }
            host.delay(step_delay);
        }
        EXPECT_GE(monotonic_ns() - start, (FRAMES - 1) * FRAME_NS) << "a fade step a frame, delay " << step_delay;
        EXPECT_LE(host.sleeps, FRAMES + 1) << "one wake-up a fade step, delay " << step_delay;
    }

    // The marquee's step with its delay of 1 ms: still one wake-up a frame.
    host.sleeps = 0;
    start = monotonic_ns();
    for (int step = 0; step < FRAMES; ++step) {
        while (host.poll_retrace()) {
        }
        while (!host.poll_retrace()) {
        }
        host.delay(1);
    }
    EXPECT_GE(monotonic_ns() - start, (FRAMES - 1) * FRAME_NS) << "a marquee step a frame";
    EXPECT_LE(host.sleeps, FRAMES + 1) << "one wake-up a marquee step with its delay";
}

}  // namespace

namespace {

// Guards against one late wake-up doubling the wake-ups from then on: the
// marquee's step presented just after the frame boundary must not hold the
// next step (made at the next retrace start) back to the frame after.
TEST(FrameSchedule, AFrameOfTheRealTimeHostsBeginsAtTheRetrace)
{
    constexpr int64_t F = 100;
    const int64_t retrace_start = (F + 1) * FRAME_NS - RETRACE_NS;  // in frame F, its last slice
    const int64_t late = (F + 1) * FRAME_NS + 300'000;            // the same step presented 1.3 ms late
    FrameSchedule schedule(FrameSchedule::AT_RETRACE);
    schedule.presented(late);
    EXPECT_FALSE(schedule.frame_due(late + 1'000'000)) << "one picture a frame";
    EXPECT_FALSE(schedule.frame_due(retrace_start + FRAME_NS - 1));
    EXPECT_TRUE(schedule.frame_due(retrace_start + FRAME_NS)) << "the next step goes out at its retrace";
    EXPECT_EQ(schedule.next_wake(late, true, false, false), retrace_start + FRAME_NS);
    schedule.presented(retrace_start + FRAME_NS);
    EXPECT_FALSE(schedule.frame_due(retrace_start + FRAME_NS + RETRACE_NS)) << "nor a second one after the boundary";

    // The window's and the web page's frames begin at the frame boundary.
    FrameSchedule plain;
    plain.presented(late);
    EXPECT_FALSE(plain.frame_due(retrace_start + FRAME_NS));
    EXPECT_TRUE(plain.frame_due((F + 2) * FRAME_NS));
    EXPECT_EQ(plain.next_wake(late, true, false, false), (F + 2) * FRAME_NS);
}

}  // namespace
