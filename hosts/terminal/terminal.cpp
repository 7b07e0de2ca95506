// The terminal host. The model is shown on the alternate screen: at each
// wait point (serving_host.h) the host takes in input (stdin through the
// input decoder, the signal pipe), then sends one frame if the frame
// schedule allows one and the picture changed, then waits in ppoll() on
// stdin, the signal pipe and (while a frame is only partly written) the
// terminal, with a timeout at the next thing due: the end of the wait, the
// frame schedule's next wake, the escape timeout.
//
// A terminal that goes away, with or without SIGHUP, is a hang-up at the
// next wait point: its input hangs up (EIO, or end of file in raw mode), or
// its output dies (a write error, POLLHUP or POLLERR on it). The end of an
// input that is no terminal (a pipe, /dev/null) is the end of input.
//
// Frames go out through the output queue (output_queue.h): the part of
// a frame the terminal did not take is kept, and new frames are dropped
// until it is gone; the next frame is then a diff against what was sent.
// A terminal behind a slow line (a serial port) is paced by what its
// kernel queue still holds (link_pace.h).
//
// The screen is given back on every way out with a few hundred bytes
// whatever the terminal's state: the rest of a frame it took only part of
// is dropped but for the end of the character or sequence it stopped in,
// and a terminal that cannot take even that at once (stalled, or far
// behind) has its kernel queue, frames it would never show, thrown away
// first.
// The start-up replies (terminal_queries.h) and the environment
// (terminal_environment.h) tell which terminal this is and what it takes
// (terminal_profile.h): the colour mode, the character set, the cursor
// style and screen to give back.
#include "terminal.h"

#include "common/clock.h"
#include "console.h"
#include "common/frame_schedule.h"
#include "common/input_decoder.h"
#include "common/link_pace.h"
#include "keyboard.h"
#include "common/process.h"
#include "common/serving_host.h"
#include "common/signals.h"
#include "linux_console.h"
#include "terminal_environment.h"
#include "terminal_picture.h"
#include "terminal_frame.h"
#include "common/output_queue.h"
#include "terminal_queries.h"
#include "terminal_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <utility>
#include <unistd.h>

namespace {

constexpr int64_t ESCAPE_TIMEOUT_NS = 50'000'000;
constexpr int64_t STARTUP_REPLY_NS = 200'000'000;
constexpr int64_t RESTORE_WRITE_NS = 1'000'000'000;
// How long a picture frame's position request waits for its answer before
// the terminal is taken to have lost it; frames then stop waiting (the
// kernel's count paces them alone) until the terminal answers again.
constexpr int64_t PICTURE_ANSWER_NS = 1'000'000'000;

class TerminalHost final : public ServingHost {
public:
    TerminalHost();
    ~TerminalHost() override { restore(); }

    void restore() override;
    // The terminal's bell, after what is still waiting to go out.
    void beep() override
    {
        if (!restored_) {
            output_.queue("\a");
            pace_.added();
        }
    }
    void suspend() override;
    void resume() override;

private:
    void take_input() override;
    void present_if_due() override;
    bool key_wait_over() override { return key_queued() || (input_ended_ && waiting_.empty()); }
    int64_t wake_time() override { return std::min(next_wake(), escape_deadline()); }
    void wait_events(int64_t deadline) override;
    void read_input();
    int64_t next_wake();
    int64_t escape_deadline() const { return partial_input_ && !input_ended_ ? last_input_ + ESCAPE_TIMEOUT_NS : NEVER; }
    void update_size();
    bool picture_shown() const { return picture_ && picture_->fits(); }
    bool picture_answer_awaited() const { return picture_answer_due_ != NEVER && now() < picture_answer_due_; }
    std::string leave_bytes() const;
    void give_back_screen(std::string last_frame);
    bool line_has_room(int64_t t);
    void send_frame(int64_t t);

    TerminalSession session_;
    OutputQueue output_;
    LinkPace pace_;
    InputDecoder decoder_{false};
    InputQueue waiting_;
    int signal_fd_ = -1;
    bool input_ended_ = false;
    bool input_terminal_ = false;  // stdin is a terminal: its end is the line dropping
    bool hung_up_ = false;         // the terminal is gone
    bool input_ready_ = true;  // the last wait saw stdin readable (or none has run yet)
    int64_t last_input_ = 0;
    bool partial_input_ = false;  // the decoder waits for the rest of a sequence
    bool ended_queued_ = false;   // the end of input is handed on
    bool restored_ = false;

    bool starting_ = false;
    TerminalFacts facts_;
    TerminalChoices choices_;
    LinuxConsoleFont console_font_;  // the Linux console's font, while the program's is loaded
    bool load_font_ = false;         // cells go out as glyph numbers of the program's font
    std::unique_ptr<TerminalPicture> picture_;  // the VGA picture, where the terminal shows images
    bool title_pushed_ = false;      // the title says how to get the picture; the old one is kept
    // A picture frame ends with a cursor position request; the next one waits
    // for its answer (until this time), so no frame waits in the terminal
    // behind another, whatever the terminal's own buffers hold.
    int64_t picture_answer_due_ = NEVER;
    bool picture_answers_ = false;  // the terminal answers the frames' position requests

    int columns_ = SCREEN_COLUMNS;
    int rows_ = SCREEN_ROWS;
    FrameSnapshot shown_;  // what the terminal shows once the pending bytes are taken
    FrameSnapshot next_;
    FrameSchedule schedule_{FrameSchedule::AT_RETRACE};
    std::string frame_;
};

TerminalHost::TerminalHost()
{
    claim_standard_descriptors();
    signal_fd_ = install_signal_pipe();
    input_terminal_ = ::isatty(STDIN_FILENO);
    output_.open();
    session_.open();
    const bool ask = session_.raw() && same_device(STDIN_FILENO, STDOUT_FILENO);
    update_size();

    const TerminalEnvironment environment = read_terminal_environment();
    std::string hello(ENTER_SCREEN_BYTES);
    if (ask)
        hello += startup_queries(!inside_multiplexer(environment));
    output_.write_all(hello, STARTUP_REPLY_NS);
    if (ask) {
        starting_ = true;
        take_input_until(now() + STARTUP_REPLY_NS,
                         [&] { return startup_replies_in(facts_, environment) || input_ended_; });
        starting_ = false;
    }
    choices_ = choose_for_terminal(facts_, environment);
    picture_answers_ = facts_.probe_column > 0;
    if (console_font_.open(output_.fd())) {
        choose_for_linux_console(facts_, environment, choices_);
        load_font_ = choices_.charset == Charset::CONSOLE_FONT;
    }
    // Typed bytes come in the character set the screen goes out in.
    decoder_.read_as(choices_.charset == Charset::CP437    ? TypedCharset::CP437
                     : choices_.charset == Charset::LATIN1 ? TypedCharset::LATIN1
                                                           : TypedCharset::UTF8);
    bool asked = false;
    if (const PictureMode mode = picture_mode_for(facts_, environment, choices_.kind, asked);
        mode != PictureMode::CELLS) {
        picture_ = std::make_unique<TerminalPicture>(mode, facts_);
        update_size();
        if (!picture_->fits()) {
            int width = 0, height = 0;
            TerminalSession::pixels_of(output_.fd(), width, height);
            output_.write_all("\x1b[22;0t\x1b]2;" +
                                  too_small_title(pixel_area(facts_, columns_, rows_, width, height)) + "\x1b\\",
                              RESTORE_WRITE_NS);
            title_pushed_ = true;
        }
    }
}

// The terminal's size in cells and pixels; the picture follows it, and text
// cells take over (or give way) where it stops (or starts) fitting.
void TerminalHost::update_size()
{
    TerminalSession::size_of(output_.fd(), columns_, rows_);
    if (!picture_)
        return;
    const bool was = picture_->fits();
    int width = 0, height = 0;
    TerminalSession::pixels_of(output_.fd(), width, height);
    picture_->resize(pixel_area(facts_, columns_, rows_, width, height));
    if (was && !picture_->fits())
        output_.queue(picture_->leave_bytes());
    shown_ = FrameSnapshot{};
}

// What leaves the screen: the picture, the title it brought, then the terminal's screen.
std::string TerminalHost::leave_bytes() const
{
    std::string out = picture_shown() ? picture_->leave_bytes() : "";
    if (title_pushed_)
        out += "\x1b[23;0t";
    return out + leave_screen_bytes(choices_);
}

void TerminalHost::restore()
{
    if (restored_)
        return;
    restored_ = true;
    // Show the model's last state where the terminal has taken every frame, then give the screen back.
    std::string last_frame;
    if (!output_.dead() && !output_.waiting()) {
        take_snapshot(display, columns_, rows_, frame_of(now()), next_);
        if (!picture_shown() && !same_picture(next_, shown_))
            encode_frame(shown_, next_, choices_.mode, facts_.synchronized, last_frame, choices_.charset,
                         choices_.pc_cursor);
    }
    give_back_screen(std::move(last_frame));
    console_font_.give_back();
    session_.close();
    output_.close();
}

// The end of a frame cut short, `last_frame`, then the bytes that leave the
// screen; where the terminal cannot take them at once, what its kernel
// queue holds is dropped and they go again after the bytes that bring its
// parser back to plain text.
void TerminalHost::give_back_screen(std::string last_frame)
{
    if (output_.dead())
        return;
    const std::string leave = leave_bytes();
    if (!output_.write_all(output_.finish_cut() + last_frame + leave, 0)) {
        output_.discard_unsent();
        output_.write_all(std::string(RESYNC_BYTES) + leave, RESTORE_WRITE_NS);
    }
}

// Leave the screen for the shell while stopped: finish the frame under way, give the terminal back.
void TerminalHost::suspend()
{
    if (restored_)
        return;
    give_back_screen({});
    console_font_.give_back();
    session_.suspend();
}

// Take the terminal again after a stop: raw mode, the alternate screen and a whole new picture.
void TerminalHost::resume()
{
    if (restored_)
        return;
    session_.resume();
    update_size();
    output_.write_all(ENTER_SCREEN_BYTES, RESTORE_WRITE_NS);
    output_.drop_pending();
    shown_ = FrameSnapshot{};
    if (picture_)
        picture_->forget();
    schedule_.reset();
}

// Take signals, read what stdin has, decode it and hand it to the model.
void TerminalHost::take_input()
{
    if (handle_signals(take_signals()))
        update_size();
    read_input();
    if (hung_up_ || output_.dead())
        deliver_input(InputEvent{InputEvent::HANG_UP, {}});
    const bool flush = input_ended_ || (decoder_.holding() && now() - last_input_ >= ESCAPE_TIMEOUT_NS);
    for (;;) {
        DecodedInput decoded = decoder_.next(flush);
        if (decoded.kind == DecodedInput::NONE)
            break;
        if (decoded.kind == DecodedInput::REPLY) {
            if (starting_)
                note_reply(facts_, decoded.reply);
            else if (decoded.reply.ends_with('R')) {
                picture_answer_due_ = NEVER;  // the terminal has drawn the frame sent before
                picture_answers_ = true;
            }
        } else {
            waiting_.push_back(decoded.input);
        }
    }
    partial_input_ = decoder_.holding();
    if (input_ended_ && !partial_input_ && !ended_queued_) {
        waiting_.push_back({InputEvent::END_OF_INPUT, {}});
        ended_queued_ = true;
    }
    // Keys typed before the start and while the terminal is asked wait for the
    // model's first wait point: the model starts with an empty key queue.
    if (!starting_)
        deliver_input(waiting_);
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
        last_input_ = now();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_ended_ = true;
        hung_up_ = input_terminal_;
    }
}

// Send a frame if the schedule allows one and the picture changed.
void TerminalHost::present_if_due()
{
    if (starting_ || !frame_may_go(output_, schedule_))
        return;
    const int64_t t = now();
    if (picture_shown()) {
        if (picture_answer_due_ != NEVER && !picture_answer_awaited()) {
            picture_answer_due_ = NEVER;  // lost, or a multiplexer between that no longer answers
            picture_answers_ = false;
        }
        if (picture_answer_awaited() || !picture_->changed(display, frame_of(t)) || !line_has_room(t))
            return;
        frame_.clear();
        if (facts_.synchronized)
            frame_ += "\x1b[?2026h";
        picture_->encode(display, frame_of(t), frame_);
        if (facts_.synchronized)
            frame_ += "\x1b[?2026l";
        // A terminal that answered the position request at start is asked again; the next
        // frame waits for the answer while the terminal keeps answering.
        if (facts_.probe_column > 0) {
            frame_ += "\x1b[6n";
            if (picture_answers_)
                picture_answer_due_ = t + PICTURE_ANSWER_NS;
        }
        send_frame(t);
        return;
    }
    if (picture_)
        picture_->forget();
    take_snapshot(display, columns_, rows_, frame_of(t), next_);
    const bool new_font = load_font_ && !console_font_.showing(display.font);
    if ((same_picture(next_, shown_) && !new_font) || !line_has_room(t))
        return;
    frame_.clear();
    if (new_font)
        console_font_.show(display.font);
    encode_frame(shown_, next_, choices_.mode, facts_.synchronized, frame_, choices_.charset,
                 choices_.pc_cursor);
    shown_ = next_;
    if (!frame_.empty())
        send_frame(t);
}

// Whether the kernel holds no more for the terminal than its line carries in
// a moment; if it does, the frame is skipped and the next one shows all
// that changed meanwhile.
bool TerminalHost::line_has_room(int64_t t)
{
    if (pace_.room(t, output_.unsent_in_kernel()))
        return true;
    schedule_.presented(t);  // look again in the next frame, not at once
    return false;
}

void TerminalHost::send_frame(int64_t t)
{
    schedule_.presented(t);
    output_.send(frame_);
    pace_.added();
}

// Sleep until input, a signal, room in the terminal (while bytes wait), the
// terminal hanging up, or a clock time.
void TerminalHost::wait_events(int64_t deadline)
{
    const Woken woken = sleep_on({input_ended_ ? -1 : STDIN_FILENO, signal_fd_, output_.dead() ? -1 : output_.fd(),
                                  output_.waiting()},
                                 deadline);
    input_ready_ = input_ready_ || woken.input;
    hung_up_ = hung_up_ || woken.output_gone;
}

// The clock time at which the host has to look again for a frame to send.
int64_t TerminalHost::next_wake()
{
    if (picture_shown() && picture_answer_awaited())
        return picture_answer_due_;
    if (picture_shown() && !output_.dead() && !output_.waiting()) {
        // The picture blinks its own cursor too.
        bool cells = false, cursor = false;
        TerminalPicture::blinking(display, cells, cursor);
        const int64_t t = now();
        return schedule_.next_wake(t, picture_->changed(display, frame_of(t)), cells, cursor);
    }
    return frame_wake(output_, schedule_, [this] {
        take_snapshot(display, columns_, rows_, frame_of(now()), next_);
        const bool new_font = load_font_ && !console_font_.showing(display.font);
        return std::pair{!same_picture(next_, shown_) || new_font, next_.blinking_cells};
    });
}

}  // namespace

std::unique_ptr<Host> make_terminal_host() { return std::make_unique<TerminalHost>(); }
