// The shared wait loop of the real-time hosts.
#include "serving_host.h"

#include <algorithm>
#include <ctime>
#include <poll.h>

// Holds the waits of a real-time host: each one calls service() before it checks whether it is
// over, then sleeps no longer than wake_time() allows. Short delays skip the sleep and run the
// clock ahead instead. sleep_on() does the actual blocking on descriptors, and frame_may_go()
// decides whether a new frame may follow the last.
bool ServingHost::poll_retrace()
{
    service();
    return clock_.poll_retrace();
}

void ServingHost::wait_for_key()
{
    for (;;) {
        service();
        if (key_wait_over())
            return;
        wait_events(wake_time());
    }
}

void ServingHost::delay(uint32_t ms)
{
    service();
    // Widened before multiplying, as 5000 ms is already 5,000,000,000 ns, beyond 32 bits.
    const int64_t until = now() + static_cast<int64_t>(ms) * 1'000'000;
    const int64_t real = clock_.real_now();
    if (until - real <= SHORT_DELAY_NS || until <= next_retrace_start(real)) {
        clock_.run_ahead_to(until);
        return;
    }
    sleep_until(until);
}

void ServingHost::sleep_until(int64_t t)
{
    for (;;) {
        service();
        if (now() >= t)
            return;
        wait_events(std::min(t, wake_time()));
    }
}

ServingHost::Woken ServingHost::sleep_on(const Descriptors& descriptors, int64_t deadline) const
{
    pollfd fds[3];
    nfds_t count = 0;
    pollfd* input = nullptr;
    pollfd* output = nullptr;
    if (descriptors.input >= 0) {
        input = &fds[count++];
        *input = {descriptors.input, POLLIN, 0};
    }
    if (descriptors.signals >= 0)
        fds[count++] = {descriptors.signals, POLLIN, 0};
    if (descriptors.output >= 0) {
        // Polled even with no events asked for, since POLLHUP and POLLERR are reported regardless.
        output = &fds[count++];
        *output = {descriptors.output, static_cast<short>(descriptors.output_waiting ? POLLOUT : 0), 0};
    }
    timespec timeout;
    timespec* wait = nullptr;
    if (deadline != NEVER) {
        // A deadline already past gives 0, a check without blocking.
        const int64_t left = std::max<int64_t>(deadline - clock_.real_now(), 0);
        timeout = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        wait = &timeout;
    }
    Woken woken;
    // A timeout, or a signal interrupting the call, reports nothing woken.
    if (::ppoll(fds, count, wait, nullptr) <= 0)
        return woken;
    woken.input = input && input->revents != 0;
    woken.output_gone = output && (output->revents & (POLLHUP | POLLERR));
    return woken;
}

bool ServingHost::frame_may_go(OutputQueue& output, const FrameSchedule& schedule) const
{
    if (output.dead())
        return false;
    // Tries the leftover first; a new frame must not overtake it.
    if (output.waiting()) {
        output.flush_pending();
        if (output.waiting())
            return false;
    }
    return schedule.frame_due(now());
}
