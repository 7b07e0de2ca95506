// The terminal host. The model is shown on the alternate screen: at each
// wait point the host takes in input (stdin through the input decoder, the
// signal pipe), then sends one frame if the clock's frame advanced since the
// last frame sent and the picture changed, then waits in ppoll() on stdin,
// the signal pipe and (while a frame is only partly written) the terminal,
// with a timeout at the next thing due: the end of the wait, the next frame
// when a change is waiting or a blink toggle comes, the escape timeout.
//
// Frames go out through a non-blocking descriptor of its own for the
// terminal, so the model's clock never waits for the terminal: the part of
// a frame the terminal did not take is kept, and new frames are dropped
// until it is gone; the next frame is then a diff against what was sent.
//
// Start-up sends the palette query (OSC 4), the synchronized-output query
// (DECRQM 2026) and a device-attributes request together and waits for the
// last one's reply, 200 ms at most; the replies pick the colour mode.
#include "terminal.h"

#include "clock.h"
#include "console.h"
#include "failure.h"
#include "input_decoder.h"
#include "keyboard.h"
#include "signals.h"
#include "terminal_frame.h"
#include "tty_mode.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t ESCAPE_TIMEOUT_NS = 50'000'000;
constexpr int64_t STARTUP_REPLY_NS = 200'000'000;
constexpr int64_t RESTORE_WRITE_NS = 1'000'000'000;
constexpr int64_t NEVER = INT64_MAX;

int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool same_device(int a, int b)
{
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

class TerminalHost;

// The real frame clock; its waits keep the host taking input and presenting.
class WaitingClock final : public FrameClock {
public:
    explicit WaitingClock(TerminalHost& host) : host_(host), start_(monotonic_ns()) {}
    int64_t now() const override { return monotonic_ns() - start_; }
    void wait_until(int64_t t) override;

private:
    TerminalHost& host_;
    int64_t start_;
};

class TerminalHost final : public Host {
public:
    TerminalHost();
    ~TerminalHost() override { restore(); }

    bool poll_retrace() override
    {
        service();
        return clock_.poll_retrace();
    }

    void poll_keys() override { service(); }

    void wait_for_key() override
    {
        for (;;) {
            service();
            if (key_queued())
                return;
            if (input_ended_ && !decoder_.holding())
                run_time_error(ERROR_DEVICE_READ_FAULT);
            wait_events(std::min(next_wake(), escape_deadline()));
        }
    }

    void delay(uint32_t ms) override
    {
        service();
        sleep_until(clock_.now() + static_cast<int64_t>(ms) * 1'000'000);
    }

    void restore() override;
    // The terminal's bell, after what is still waiting to go out.
    void beep() override
    {
        if (out_dead_ || restored_)
            return;
        if (pending_.empty())
            send("\a");
        else
            pending_ += '\a';
    }
    void suspend() override;
    void resume() override;

    // Wait until a clock time, taking input and presenting meanwhile.
    void sleep_until(int64_t t)
    {
        for (;;) {
            service();
            if (clock_.now() >= t)
                return;
            wait_events(std::min({t, next_wake(), escape_deadline()}));
        }
    }

private:
    void service()
    {
        take_input();
        present_if_due();
    }

    void take_input();
    void read_input();
    void take_event(const InputEvent& event);
    void note_reply(const std::string& reply);
    void present_if_due();
    void send(std::string_view bytes);
    void flush_pending();
    void write_all(std::string_view bytes, int64_t timeout_ns);
    void wait_events(int64_t deadline);
    int64_t next_wake();
    int64_t escape_deadline() const { return partial_input_ && !input_ended_ ? last_input_ + ESCAPE_TIMEOUT_NS : NEVER; }
    void update_size();
    std::string leave_screen_bytes() const;

    WaitingClock clock_{*this};
    InputDecoder decoder_{false};
    int signal_fd_ = -1;
    int out_fd_ = STDOUT_FILENO;
    bool own_out_fd_ = false;
    int stdout_flags_ = -1;  // the flags to give back when stdout itself was made non-blocking
    int saved_stderr_ = -1;
    bool input_ended_ = false;
    bool input_ready_ = true;  // the last wait saw stdin readable (or none has run yet)
    int64_t last_input_ = 0;
    bool partial_input_ = false;  // the decoder waits for the rest of a sequence (not for room in the queue)
    bool out_dead_ = false;
    bool restored_ = false;

    bool starting_ = false;
    bool palette_answered_ = false;
    bool synchronized_ = false;
    bool device_answered_ = false;
    ColourMode mode_ = ColourMode::COLOURS_256;

    int columns_ = SCREEN_COLUMNS;
    int rows_ = SCREEN_ROWS;
    FrameSnapshot shown_;  // what the terminal shows once the pending bytes are taken
    FrameSnapshot next_;
    int64_t last_sent_frame_ = -1;
    std::string frame_;
    std::string pending_;
};

void WaitingClock::wait_until(int64_t t) { host_.sleep_until(t); }

TerminalHost::TerminalHost()
{
    // Known at once, so that a signal during start-up still gives the terminal back.
    set_host(this);
    claim_standard_descriptors();
    signal_fd_ = install_signal_pipe();

    const char* name = ::ttyname(STDOUT_FILENO);
    int fd = name ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd >= 0 && same_device(fd, STDOUT_FILENO)) {
        out_fd_ = fd;
        own_out_fd_ = true;
    } else {
        if (fd >= 0)
            ::close(fd);
        stdout_flags_ = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (stdout_flags_ >= 0)
            ::fcntl(STDOUT_FILENO, F_SETFL, stdout_flags_ | O_NONBLOCK);
    }

    if (::isatty(STDERR_FILENO) && same_device(STDERR_FILENO, STDOUT_FILENO)) {
        saved_stderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_stderr_ >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }

    const bool raw = enter_raw_mode();
    const bool ask = raw && same_device(STDIN_FILENO, STDOUT_FILENO);
    const char* colour_term = std::getenv("COLORTERM");
    const bool truecolor =
        colour_term && (std::strstr(colour_term, "truecolor") || std::strstr(colour_term, "24bit"));
    update_size();

    std::string hello = "\x1b[?1049h\x1b[?25l";
    if (ask)
        hello += "\x1b]4;1;?\x1b\\\x1b[?2026$p\x1b[c";
    write_all(hello, STARTUP_REPLY_NS);
    if (ask) {
        starting_ = true;
        const int64_t deadline = clock_.now() + STARTUP_REPLY_NS;
        for (;;) {
            take_input();
            if (device_answered_ || input_ended_ || clock_.now() >= deadline)
                break;
            wait_events(deadline);
        }
        starting_ = false;
    }
    mode_ = palette_answered_ ? ColourMode::PALETTE_16 : truecolor ? ColourMode::TRUECOLOR : ColourMode::COLOURS_256;
}

void TerminalHost::restore()
{
    if (restored_)
        return;
    restored_ = true;
    if (!out_dead_) {
        // Show the model's last state, then give the screen back.
        std::string out = pending_;
        pending_.clear();
        take_snapshot(display, columns_, rows_, frame_of(clock_.now()), next_);
        if (!same_picture(next_, shown_))
            encode_frame(shown_, next_, mode_, synchronized_, out);
        write_all(out + leave_screen_bytes(), RESTORE_WRITE_NS);
    }
    leave_raw_mode();
    if (own_out_fd_)
        ::close(out_fd_);
    else if (stdout_flags_ >= 0)
        ::fcntl(STDOUT_FILENO, F_SETFL, stdout_flags_);
    if (saved_stderr_ >= 0) {
        ::dup2(saved_stderr_, STDERR_FILENO);
        ::close(saved_stderr_);
        saved_stderr_ = -1;
    }
}

// Leave the screen for the shell while stopped: finish the frame under way, give the terminal back.
void TerminalHost::suspend()
{
    if (restored_)
        return;
    if (!out_dead_)
        write_all(pending_ + leave_screen_bytes(), RESTORE_WRITE_NS);
    pending_.clear();
    leave_raw_mode();
}

// Take the terminal again after a stop: raw mode, the alternate screen and a whole new picture.
void TerminalHost::resume()
{
    if (restored_)
        return;
    enter_raw_mode();
    update_size();
    if (!out_dead_)
        write_all("\x1b[?1049h\x1b[?25l", RESTORE_WRITE_NS);
    pending_.clear();
    shown_ = FrameSnapshot{};
    last_sent_frame_ = -1;
}

// The bytes that give the screen back: pen, cursor, palette, the normal screen.
std::string TerminalHost::leave_screen_bytes() const
{
    std::string out = "\x1b[0m\x1b[0 q\x1b[?25h";
    if (mode_ == ColourMode::PALETTE_16)
        out += "\x1b]104\x1b\\";
    return out + "\x1b[?1049l\x1b[0m";
}

// Take signals, read what stdin has and turn it into keys while the queue has room.
void TerminalHost::take_input()
{
    if (handle_signals(take_signals()))
        update_size();
    read_input();
    const bool flush = input_ended_ || (decoder_.holding() && clock_.now() - last_input_ >= ESCAPE_TIMEOUT_NS);
    partial_input_ = false;
    while (key_queue_space() > 0) {
        InputEvent event = decoder_.next(flush);
        if (event.kind == InputEvent::NONE) {
            partial_input_ = decoder_.holding();
            break;
        }
        take_event(event);
    }
    // With the queue full, the quit key and Ctrl-C as Ctrl-Break still act
    // at once, as the keyboard's break does on a PC.
    if (key_queue_space() == 0) {
        if (decoder_.skip_through(28))
            exit_process(131);
        if (break_handling && decoder_.skip_through(3))
            press_ctrl_break();
    }
}

// Read once from stdin if the last wait saw bytes there; mark the end of
// input. Every wait sleeps in ppoll() on stdin, so bytes that come in while
// the program works are seen at its next wait, and no wait point pays for a
// poll of the terminal of its own.
void TerminalHost::read_input()
{
    if (input_ended_ || !input_ready_)
        return;
    input_ready_ = false;
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0)
        return;
    if (fd.revents & POLLNVAL) {
        input_ended_ = true;
        return;
    }
    uint8_t bytes[4096];
    ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
        decoder_.feed(bytes, static_cast<std::size_t>(got));
        last_input_ = clock_.now();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_ended_ = true;
    }
}

void TerminalHost::take_event(const InputEvent& event)
{
    if (event.kind == InputEvent::REPLY)
        note_reply(event.reply);
    else
        deliver_key_event(event);
}

// Learn from the replies to the start-up queries; later replies are dropped.
void TerminalHost::note_reply(const std::string& reply)
{
    if (!starting_)
        return;
    if (reply.starts_with("\x1b]4;"))
        palette_answered_ = true;
    else if (reply.starts_with("\x1b[?2026;") && reply.ends_with("$y") && reply.size() >= 11)
        synchronized_ = reply[8] == '1' || reply[8] == '2';
    else if (reply.starts_with("\x1b[?") && reply.ends_with("c"))
        device_answered_ = true;
}

// Send a frame if the clock's frame advanced since the last one sent and the picture changed.
void TerminalHost::present_if_due()
{
    if (out_dead_ || starting_)
        return;
    if (!pending_.empty()) {
        flush_pending();
        if (!pending_.empty())
            return;
    }
    const int64_t frame = frame_of(clock_.now());
    if (frame == last_sent_frame_)
        return;
    take_snapshot(display, columns_, rows_, frame, next_);
    if (same_picture(next_, shown_))
        return;
    frame_.clear();
    encode_frame(shown_, next_, mode_, synchronized_, frame_);
    shown_ = next_;
    if (frame_.empty())
        return;
    last_sent_frame_ = frame;
    send(frame_);
}

// One write of a frame; what the terminal does not take waits in pending_.
void TerminalHost::send(std::string_view bytes)
{
    ssize_t done = ::write(out_fd_, bytes.data(), bytes.size());
    if (done < 0) {
        if (errno != EAGAIN && errno != EINTR) {
            out_dead_ = true;
            return;
        }
        done = 0;
    }
    pending_.assign(bytes.substr(static_cast<std::size_t>(done)));
}

void TerminalHost::flush_pending()
{
    std::string rest = std::move(pending_);
    pending_.clear();
    send(rest);
}

// Write everything, waiting for the terminal at most a while.
void TerminalHost::write_all(std::string_view bytes, int64_t timeout_ns)
{
    const int64_t deadline = monotonic_ns() + timeout_ns;
    while (!bytes.empty()) {
        ssize_t done = ::write(out_fd_, bytes.data(), bytes.size());
        if (done > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(done));
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno != EAGAIN)
            return;
        const int64_t left = deadline - monotonic_ns();
        if (left <= 0)
            return;
        pollfd fd = {out_fd_, POLLOUT, 0};
        ::poll(&fd, 1, static_cast<int>(left / 1'000'000 + 1));
    }
}

// Sleep until input, a signal, room in the terminal (while bytes wait) or a clock time.
void TerminalHost::wait_events(int64_t deadline)
{
    pollfd fds[3];
    nfds_t count = 0;
    if (!input_ended_)
        fds[count++] = {STDIN_FILENO, POLLIN, 0};
    if (signal_fd_ >= 0)
        fds[count++] = {signal_fd_, POLLIN, 0};
    if (!pending_.empty() && !out_dead_)
        fds[count++] = {out_fd_, POLLOUT, 0};
    timespec timeout;
    timespec* wait = nullptr;
    if (deadline != NEVER) {
        const int64_t left = std::max<int64_t>(deadline - clock_.now(), 0);
        timeout = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        wait = &timeout;
    }
    if (::ppoll(fds, count, wait, nullptr) != 0 && !input_ended_ && fds[0].revents != 0)
        input_ready_ = true;
}

// The clock time at which the host has to look again for a frame to send.
int64_t TerminalHost::next_wake()
{
    if (out_dead_)
        return NEVER;
    const int64_t frame = frame_of(clock_.now());
    if (!pending_.empty())
        return (frame + 1) * FRAME_NS;
    take_snapshot(display, columns_, rows_, frame, next_);
    if (!same_picture(next_, shown_))
        return frame == last_sent_frame_ ? (frame + 1) * FRAME_NS : clock_.now();
    if (next_.blinking_cells)
        return (frame / BLINK_FRAMES + 1) * BLINK_FRAMES * FRAME_NS;
    return NEVER;
}

void TerminalHost::update_size()
{
    winsize size = {};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns_ = size.ws_col;
        rows_ = size.ws_row;
    } else {
        columns_ = SCREEN_COLUMNS;
        rows_ = SCREEN_ROWS;
    }
}

}  // namespace

std::unique_ptr<Host> make_terminal_host() { return std::make_unique<TerminalHost>(); }
