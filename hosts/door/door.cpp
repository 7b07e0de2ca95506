// The door host. The caller's line is one descriptor to read (the socket,
// or stdin) and one to write (the same socket, or stdout). At each wait
// point (serving_host.h) the host takes in input (through the telnet filter on a raw telnet
// line, then the input decoder), sends one ANSI-BBS frame if the frame
// schedule allows one and the picture changed, then waits in ppoll() on the
// line, the signal pipe and (while a frame is only partly written) the
// line's room, with a timeout at the next thing due: the end of the wait,
// the next frame, the escape timeout, the caller's time limit.
//
// Frames go out through the output queue (output_queue.h), so the
// socket's backpressure decides what a frame holds: while part of one
// waits, no new one is made, and the next is a diff against what was sent.
// The link is slower than the socket: a frame goes out only while what
// the kernel still holds unsent for the line (SIOCOUTQ, TIOCOUTQ, or the
// pipe's bytes) is no more than the link carries in a moment, so frames
// that would only queue are skipped and a key's echo is never far behind.
//
// The caller's size comes from a cursor position report after the cursor
// is sent to 255;255, and from a telnet window size whenever the client
// tells one; a caller of 24 rows is shown 24 of the screen's (bbs_frame.h).
// Carrier loss (the line reads 0 or fails, a write fails) is a hang-up;
// the time limits end the run as the quit key does, with a line to the
// caller saying why.
#include "door.h"

#include "common/clock.h"
#include "console.h"
#include "cterm.h"
#include "common/data_files.h"
#include "door_line.h"
#include "common/files.h"
#include "common/frame_schedule.h"
#include "common/input_decoder.h"
#include "common/link_pace.h"
#include "keyboard.h"
#include "common/process.h"
#include "common/serving_host.h"
#include "common/signals.h"
#include "telnet.h"
#include "bbs_frame.h"
#include "terminal/terminal_frame.h"
#include "common/output_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int64_t ESCAPE_TIMEOUT_NS = 50'000'000;
constexpr int64_t REPLY_WAIT_NS = 1'000'000'000;  // a caller far away answers slowly
constexpr int64_t RESTORE_WRITE_NS = 1'000'000'000;
constexpr int64_t MINUTE_NS = 60'000'000'000;
constexpr int EXIT_BREAK = 255;

class DoorHost final : public ServingHost {
public:
    DoorHost(const DoorLine& line, int idle_minutes, const FrameClock* limit_clock);
    ~DoorHost() override { restore(); }

    [[noreturn]] void end(int exit_code, std::string_view report) override
    {
        exit_code_ = exit_code;
        ServingHost::end(exit_code, report);
    }
    void restore() override;
    // The client's bell, after what is still waiting to go out.
    void beep() override
    {
        if (!restored_) {
            output_.queue("\a");
            pace_.added();
        }
    }

private:
    void take_input() override;
    void present_if_due() override;
    bool key_wait_over() override { return key_queued(); }
    int64_t wake_time() override { return std::min({next_wake(), escape_deadline(), limit_wake()}); }
    void wait_events(int64_t deadline) override;
    void start_up();
    void await_reply(const bool& answered);
    void read_input();
    void check_limits();
    void font_changes(std::string& out);
    bool font_change_due() const;
    int64_t next_wake();
    int64_t escape_deadline() const { return partial_input_ && !carrier_lost_ ? last_input_ + ESCAPE_TIMEOUT_NS : NEVER; }
    // The time limits run on their own clock (the real one unless a test gives another).
    int64_t limit_now() const { return limit_clock_ ? limit_clock_->now() : now(); }
    int64_t limit_deadline() const { return std::min(session_end_, last_key_ + idle_ns_); }
    // The limit's deadline on the host's clock.
    int64_t limit_wake() const
    {
        const int64_t deadline = limit_deadline();
        return deadline == NEVER ? NEVER : now() + std::max<int64_t>(deadline - limit_now(), 0);
    }
    // Take the caller's size from a position report or a telnet window size.
    void set_caller_rows(int rows) { caller_rows_ = shown_caller_rows(rows); }
    // The model as the caller is shown it.
    void take_caller_snapshot(FrameSnapshot& snapshot);
    // The bytes for the line: telnet doubles every 255.
    std::string wire(const std::string& bytes) const;

    DoorLine line_;
    TelnetInput telnet_;
    OutputQueue output_;
    InputDecoder decoder_{false};
    LinkPace pace_;
    InputQueue waiting_;
    int signal_fd_ = -1;
    bool carrier_lost_ = false;
    bool hung_up_ = false;      // the hang-up is handed on
    bool input_ready_ = false;  // the last wait saw the line readable: a read cannot block
    int64_t last_input_ = 0;
    bool partial_input_ = false;
    bool restored_ = false;
    int exit_code_ = 0;

    // Start-up: what the client told.
    bool starting_ = false;
    bool device_answered_ = false;
    bool font_answered_ = false;
    bool size_answered_ = false;
    bool quit_typed_ = false;  // the quit key is among the keys taken: no more waiting for replies
    int caller_rows_ = SCREEN_ROWS;  // the rows the caller is shown
    int window_rows_ = 0;           // the last telnet window size taken
    bool cterm_ = false;
    FontState font_state_;
    BbsColours colours_ = BbsColours::NEAREST_16;

    // The caller's time: the drop file's minutes left and the idle limit.
    const FrameClock* limit_clock_ = nullptr;
    int64_t session_end_ = NEVER;
    int64_t idle_ns_ = NEVER;
    int64_t last_key_ = 0;
    bool time_up_ = false;
    std::string farewell_;

    // The screen font in the client: the slot the model's font went to,
    // the font that is there, and the slot selected for normal cells.
    int font_slot_ = 0;  // 0: no loadable slot
    bool font_loaded_ = false;
    uint8_t loaded_font_[FONT_BYTES] = {};
    int selected_font_ = 0;

    FrameSnapshot shown_;  // what the client shows once the pending bytes are taken
    FrameSnapshot next_;
    FrameSchedule schedule_{FrameSchedule::AT_RETRACE};
    std::string frame_;
};

DoorHost::DoorHost(const DoorLine& line, int idle_minutes, const FrameClock* limit_clock)
    : line_(line), limit_clock_(limit_clock)
{
    claim_standard_descriptors();
    signal_fd_ = install_signal_pipe();
    output_.open_on(line_.out_fd);
    // The caller types code page 437, as the screen goes out.
    decoder_.read_as(TypedCharset::CP437);
    last_key_ = limit_now();
    session_end_ = last_key_ + line_.drop.minutes_left * MINUTE_NS;
    idle_ns_ = idle_minutes * MINUTE_NS;
    start_up();
}

// Ask the client what it is and its size; a CTerm client also for its font slots.
void DoorHost::start_up()
{
    starting_ = true;
    output_.write_all(std::string(DEVICE_ATTRIBUTES_REQUEST) + std::string(SIZE_QUERY), REPLY_WAIT_NS);
    take_input_until(now() + REPLY_WAIT_NS, [&] {
        return (device_answered_ && (size_answered_ || window_rows_ > 0)) || carrier_lost_ || quit_typed_;
    });
    if (cterm_) {
        colours_ = BbsColours::PALETTE;
        output_.write_all(FONT_STATE_QUERY, REPLY_WAIT_NS);
        await_reply(font_answered_);
        if (font_answered_) {
            font_slot_ = font_state_.first_free_slot;
            selected_font_ = font_state_.selected[0];
        }
    }
    starting_ = false;
}

// Take input until a reply sets `answered`, the line drops or the wait is over.
void DoorHost::await_reply(const bool& answered)
{
    take_input_until(now() + REPLY_WAIT_NS, [&] { return answered || carrier_lost_ || quit_typed_; });
}

void DoorHost::restore()
{
    if (restored_)
        return;
    restored_ = true;
    if (!output_.dead()) {
        // Show the model's last state, then give the client its pen, cursor, palette and font back.
        std::string out = output_.take_pending();
        std::string tail;
        // Ctrl-Break's "^C" goes on a clean screen, as the lines saying why the door ends do.
        if (exit_code_ == EXIT_BREAK)
            farewell_ = "^C\r\n";
        take_caller_snapshot(next_);
        if (farewell_.empty() && !same_picture(next_, shown_))
            encode_bbs_frame(shown_, next_, colours_, tail);
        tail += BBS_PEN_AND_CURSOR_RESET;
        if (cterm_)
            tail += cterm_restore(font_answered_ ? font_state_.selected[0] : 0);
        if (!farewell_.empty())
            tail += "\x1b[2J\x1b[H" + farewell_;
        output_.write_all(out + wire(tail), RESTORE_WRITE_NS);
    }
    output_.close();
}

std::string DoorHost::wire(const std::string& bytes) const
{
    if (!line_.telnet)
        return bytes;
    std::string out;
    escape_telnet_output(bytes, out);
    return out;
}

// Take signals, read what the line has, decode it and hand it to the model.
void DoorHost::take_input()
{
    handle_signals(take_signals());
    read_input();
    const bool flush = carrier_lost_ || (decoder_.holding() && now() - last_input_ >= ESCAPE_TIMEOUT_NS);
    for (;;) {
        DecodedInput decoded = decoder_.next(flush);
        if (decoded.kind == DecodedInput::NONE)
            break;
        if (decoded.kind == DecodedInput::REPLY) {
            if (!starting_)
                continue;
            if (is_cterm_attributes(decoded.reply))
                cterm_ = true;
            if (decoded.reply.back() == 'c')
                device_answered_ = true;
            if (const auto state = parse_font_state(decoded.reply)) {
                font_state_ = *state;
                font_answered_ = true;
            }
            if (const auto rows = rows_of_position_report(decoded.reply); rows && !size_answered_) {
                size_answered_ = true;
                if (window_rows_ == 0)
                    set_caller_rows(*rows);
            }
        } else {
            waiting_.push_back(decoded.input);
            last_key_ = limit_now();
            quit_typed_ = quit_typed_ || decoded.input.kind == InputEvent::QUIT;
        }
    }
    if (telnet_.window_rows() != window_rows_) {
        window_rows_ = telnet_.window_rows();
        set_caller_rows(window_rows_);
    }
    partial_input_ = decoder_.holding();
    if ((carrier_lost_ || output_.dead()) && !hung_up_) {
        waiting_.push_back({InputEvent::HANG_UP, {}});
        hung_up_ = true;
    }
    check_limits();
    // Keys typed while the client is asked wait for the model's first wait point: the model starts after.
    if (!starting_)
        deliver_input(waiting_);
}

// Read once from the line if the last wait saw bytes there; a read of 0 or
// an error is carrier loss.
void DoorHost::read_input()
{
    if (carrier_lost_ || !input_ready_)
        return;
    input_ready_ = false;
    uint8_t bytes[4096];
    const ssize_t got = ::read(line_.in_fd, bytes, sizeof bytes);
    if (got > 0) {
        if (line_.telnet) {
            std::string data;
            telnet_.filter(bytes, static_cast<std::size_t>(got), data);
            decoder_.feed(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        } else {
            decoder_.feed(bytes, static_cast<std::size_t>(got));
        }
        last_input_ = now();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        carrier_lost_ = true;
    }
}

// End the run as the quit key does once the caller's time is used up or the caller is idle too long.
void DoorHost::check_limits()
{
    const int64_t t = limit_now();
    if (time_up_ || starting_ || t < limit_deadline())
        return;
    time_up_ = true;
    const int64_t idle_minutes = idle_ns_ / MINUTE_NS;
    farewell_ = t >= session_end_ ? "Your time is up: back to the BBS.\r\n"
                                    : "No key for " + std::to_string(idle_minutes) +
                                          (idle_minutes == 1 ? " minute" : " minutes") + ": back to the BBS.\r\n";
    waiting_.push_back({InputEvent::QUIT, {}});
}

// Load the model's font into the client's slot and select it, or select
// the standard font again; a selection repaints, as it changes only the
// cells drawn after it.
bool DoorHost::font_change_due() const
{
    if (font_slot_ <= 0)
        return false;
    if (std::memcmp(display.font, standard_font, FONT_BYTES) == 0)
        return selected_font_ != 0;
    return !font_loaded_ || selected_font_ != font_slot_ || std::memcmp(loaded_font_, display.font, FONT_BYTES) != 0;
}

void DoorHost::font_changes(std::string& out)
{
    if (font_slot_ <= 0)
        return;
    const bool standard = std::memcmp(display.font, standard_font, FONT_BYTES) == 0;
    int wanted = standard ? 0 : font_slot_;
    if (!standard && (!font_loaded_ || std::memcmp(loaded_font_, display.font, FONT_BYTES) != 0)) {
        out += cterm_font_upload(font_slot_, display.font);
        std::memcpy(loaded_font_, display.font, FONT_BYTES);
        font_loaded_ = true;
        selected_font_ = -1;
    }
    if (wanted == selected_font_)
        return;
    out += cterm_font_select(wanted);
    selected_font_ = wanted;
    shown_ = FrameSnapshot{};
}

// Send a frame if the schedule allows one and the picture changed.
void DoorHost::present_if_due()
{
    if (starting_ || !frame_may_go(output_, schedule_))
        return;
    take_caller_snapshot(next_);
    if (!font_change_due() && same_picture(next_, shown_))
        return;
    // Skip the frame while the line still holds more than it carries in a moment: the next one
    // shows all that changed meanwhile.
    if (!pace_.room(now(), output_.unsent_in_kernel())) {
        schedule_.presented(now());  // look again in the next frame, not at once
        return;
    }
    frame_.clear();
    font_changes(frame_);
    encode_bbs_frame(shown_, next_, colours_, frame_);
    shown_ = next_;
    if (frame_.empty())
        return;
    schedule_.presented(now());
    output_.send(wire(frame_));
    pace_.added();
}

void DoorHost::take_caller_snapshot(FrameSnapshot& snapshot)
{
    take_snapshot(display, SCREEN_COLUMNS, caller_rows_, 0, snapshot);
    if (caller_rows_ < SCREEN_ROWS)
        show_rows_from(snapshot, caller_rows_, first_shown_row(snapshot, caller_rows_));
}

// Sleep until input, a signal, room on the line (while bytes wait), the line hanging up, or a clock time.
void DoorHost::wait_events(int64_t deadline)
{
    const Woken woken = sleep_on({carrier_lost_ ? -1 : line_.in_fd, signal_fd_, output_.dead() ? -1 : output_.fd(),
                                  output_.waiting()},
                                 deadline);
    input_ready_ = input_ready_ || woken.input;
    carrier_lost_ = carrier_lost_ || woken.output_gone;
}

// The clock time at which the host has to look again for a frame to send.
int64_t DoorHost::next_wake()
{
    return frame_wake(output_, schedule_, [this] {
        take_caller_snapshot(next_);
        return std::pair{!same_picture(next_, shown_), false};  // the client blinks the cells
    });
}

[[noreturn]] void refuse(const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n", escaped_for_stderr(program_invocation_short_name).c_str(),
                 escaped_for_stderr(problem).c_str());
    std::exit(2);
}

// Tell a caller whose terminal shows no ANSI why the door ends.
[[noreturn]] void turn_away(const DoorLine& line)
{
    const std::string text = "\r\nThis door needs an ANSI terminal: set your terminal to ANSI and come again.\r\n";
    OutputQueue output;
    output.open_on(line.out_fd);
    output.write_all(text, RESTORE_WRITE_NS);
    output.close();
    std::exit(0);
}

}  // namespace

std::unique_ptr<Host> make_door_host(const LaunchOptions& options, const FrameClock* limit_clock)
{
    const DoorLine line = open_door_line(options);
    if (!line.ok)
        refuse(line.error);
    const std::string out(options.out);
    struct stat status {};
    if (!out.empty() && (::stat(out.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)))
        refuse("--out " + out + ": not a folder");
    leave_out_current_folder();
    set_door_output(out, line.drop.user_number);
    if (line.local)
        return nullptr;
    if (!line.drop.ansi)
        turn_away(line);
    return std::make_unique<DoorHost>(line, options.idle_minutes, limit_clock);
}
