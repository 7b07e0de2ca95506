// The headless host: keys typed ahead on stdin, decoded one at a time only
// when the program polls or waits for a key, and a virtual clock.
#include "headless.h"

#include "common/clock.h"
#include "common/input_decoder.h"
#include "keyboard.h"
#include "common/process.h"
#include "common/signals.h"
#include "common/tty_mode.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

class HeadlessHost final : public SystemHost {
public:
    HeadlessHost() : decoder_(true)
    {
        claim_standard_descriptors();
        signal_fd_ = install_signal_pipe();
        enter_raw_mode();
    }

    bool poll_retrace() override
    {
        handle_signals(take_signals());
        return clock_.poll_retrace();
    }

    // Every key counts as typed ahead: a poll waits for the next one too.
    void poll_keys() override { wait_for_key(); }

    void wait_for_key() override
    {
        while (!key_queued()) {
            if (!waiting_.empty()) {
                deliver_input(waiting_);
                if (key_queued() || waiting_.empty())
                    return;
            }
            const DecodedInput decoded = decoder_.next(ended_);
            if (decoded.kind == DecodedInput::INPUT) {
                waiting_.push_back(decoded.input);
            } else if (ended_) {
                waiting_.push_back({InputEvent::END_OF_INPUT, {}});
            } else if (decoded.kind == DecodedInput::NONE) {
                read_more();
            }
        }
    }

    void delay(uint32_t ms) override
    {
        handle_signals(take_signals());
        clock_.wait_until(clock_.now() + static_cast<int64_t>(ms) * 1'000'000);
    }

    void restore() override { leave_raw_mode(); }
    void suspend() override { leave_raw_mode(); }
    void resume() override { enter_raw_mode(); }
    bool headless() const override { return true; }

private:
    // Block until stdin has bytes or a signal arrives; mark the end of input.
    void read_more()
    {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
        int ready = ::poll(fds, signal_fd_ >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) {
            ended_ = true;
            return;
        }
        handle_signals(take_signals());
        if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            return;
        uint8_t bytes[4096];
        ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got > 0)
            decoder_.feed(bytes, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            ended_ = true;
    }

    VirtualClock clock_;
    InputDecoder decoder_;
    InputQueue waiting_;
    int signal_fd_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<Host> make_headless_host() { return std::make_unique<HeadlessHost>(); }
