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
// A caller who answers position requests is paced end to end as well: a
// position request follows a frame, and no new frame goes (but one with a
// key's echo) until its report is back, so however much a relay, the BBS
// or ssh buffers between, the caller is at most one round trip behind.
// The reports also tell the line's pace: there, a screen larger than half
// a second of the line goes in parts, so an echo never waits behind more.
//
// The caller's size comes from a cursor position report after the cursor
// is sent to 255;255, and from a telnet window size whenever the client
// tells one; a caller of 24 rows is shown 24 of the screen's (bbs_frame.h).
// The caller's character set comes from where the cursor stops after a
// character one column wide that is two bytes in UTF-8: one column on a
// UTF-8 client, two on a code page 437 (or Latin-1) one; a CTerm client and
// a client that does not answer get code page 437. Input is read in the
// set the screen goes out in.
// Carrier loss (the line reads 0 or fails, a write fails) is a hang-up;
// the time limits end the run as the quit key does, with a line to the
// caller saying why, held on the screen a moment before the BBS takes the
// line back and clears it.
//
// A stdio line that is a terminal (a BBS's pseudo-terminal) is put in raw
// mode for the run and given back at the end. The door ends only once the
// caller has what it sent, within a bound: a BBS stops passing the door's
// output on the moment the door exits. While the kernel holds bytes for the
// line (a socket's, a pipe's, a serial line's) the door waits; as a
// pseudo-terminal tells nothing of what its BBS has still to read, and a
// relay nothing of what it holds, a caller who answers queries is then
// asked its device attributes once more, and the door ends at the answer.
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
#include "common/tty_mode.h"
#include "telnet.h"
#include "bbs_frame.h"
#include "terminal/terminal_frame.h"
#include "common/output_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int64_t ESCAPE_TIMEOUT_NS = 50'000'000;
constexpr int64_t REPLY_WAIT_NS = 1'000'000'000;  // a caller far away answers slowly
constexpr int64_t RESTORE_WRITE_NS = 1'000'000'000;
constexpr int64_t MINUTE_NS = 60'000'000'000;
constexpr int64_t DRAIN_NS = 5'000'000'000;      // the longest the door waits for the caller to have its last bytes
constexpr int64_t DRAIN_POLL_NS = 5'000'000;     // how often the kernel's queue is looked at meanwhile
constexpr int64_t FAREWELL_HOLD_NS = 2'000'000'000;  // the line saying why the door ends stays this long
constexpr int EXIT_BREAK = 255;
constexpr int EXIT_HANG_UP = 129;
constexpr std::string_view CURSOR_HIDE = "\x1b[?25l";
// U+00E7 at the top left, the cursor's place asked, the cells written cleared.
constexpr std::string_view CHARSET_PROBE = "\x1b[H\xc3\xa7\x1b[6n\x1b[H  ";
constexpr int UTF8_PROBE_COLUMN = 2;  // where a UTF-8 client's cursor stops
constexpr std::string_view POSITION_REQUEST = "\x1b[6n";
// A report not back this long after its request (and a second for each
// 100 bytes sent since, the slowest line's pace) is taken as lost: the
// caller no longer answers, and the kernel's count paces alone.
constexpr int64_t REPORT_GIVE_UP_NS = 10'000'000'000;
constexpr int64_t REPORT_GIVE_UP_NS_PER_BYTE = 10'000'000;
// On a line whose pace the reports tell, a frame sends what the line
// carries in this long (and at least MIN_SLICE_BYTES); the rest of the
// picture follows in the next frames.
constexpr int64_t SLICE_NS = 500'000'000;
constexpr std::size_t MIN_SLICE_BYTES = 512;
// Input read in a frame at most: a paste or a line that never stops is
// taken at this pace (2.3 MB a second), not as fast as the CPU reads it.
constexpr std::size_t INPUT_BYTES_PER_FRAME = 32768;

// The picture `next` in its first `rows` rows, `shown` below them, with
// shown's cursor: a part of a frame, the rest still to come.
FrameSnapshot first_rows_shown(const FrameSnapshot& next, const FrameSnapshot& shown, int rows)
{
    FrameSnapshot part = next;
    const std::size_t top = static_cast<std::size_t>(rows) * SCREEN_COLUMNS * 2;
    std::memcpy(part.cells + top, shown.cells + top, SCREEN_BYTES - top);
    part.cursor_shown = shown.cursor_shown;
    part.cursor_column = shown.cursor_column;
    part.cursor_row = shown.cursor_row;
    return part;
}

// A data file of exactly `size` bytes (a font for a smaller cell), or empty.
std::vector<uint8_t> read_data_file(const char* name, std::size_t size)
{
    std::vector<uint8_t> bytes(size);
    const int fd = ::open(data_file_path(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    const bool whole = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                       status.st_size == static_cast<off_t>(size) &&
                       ::read(fd, bytes.data(), size) == static_cast<ssize_t>(size);
    if (fd >= 0)
        ::close(fd);
    return whole ? bytes : std::vector<uint8_t>{};
}

class DoorHost final : public ServingHost {
public:
    DoorHost(const DoorLine& line, const LaunchOptions& options, const FrameClock* limit_clock);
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
    int64_t wake_time() override { return std::min({next_wake(), escape_deadline(), limit_wake(), input_resume()}); }
    int64_t input_wake() override { return std::min(escape_deadline(), input_resume()); }
    void wait_events(int64_t deadline) override;
    void take_reply(const std::string& reply);
    void decide_charset(CallerCharset asked);
    // End-to-end pacing: frames wait for the report of the request after the last one, an echo aside.
    bool echo_due() const { return key_since_frame_ && !echo_sent_; }
    bool frames_wait_for_report() const { return report_awaited_ && !echo_due(); }
    // The line's pace from a report that came `round_trip` after a frame of enough bytes to tell.
    void measure_line(int64_t round_trip)
    {
        if (bytes_in_flight_ < MIN_SLICE_BYTES || round_trip <= 0)
            return;
        const double sample = static_cast<double>(bytes_in_flight_) / static_cast<double>(round_trip);
        line_bytes_per_ns_ = line_bytes_per_ns_ == 0 ? sample : (line_bytes_per_ns_ + sample) / 2;
    }
    // The most bytes a frame sends at once; no bound while the line's pace is unknown.
    std::size_t slice_bytes() const
    {
        if (line_bytes_per_ns_ == 0)
            return SIZE_MAX;
        return std::max(MIN_SLICE_BYTES, static_cast<std::size_t>(line_bytes_per_ns_ * static_cast<double>(SLICE_NS)));
    }
    int64_t report_give_up_time() const
    {
        return report_asked_at_ + REPORT_GIVE_UP_NS + static_cast<int64_t>(bytes_in_flight_) * REPORT_GIVE_UP_NS_PER_BYTE;
    }
    // The line's input is left unread for the rest of a frame once a frame's worth is read.
    bool input_paused() const { return read_this_frame_ >= INPUT_BYTES_PER_FRAME && frame_of(now()) == read_frame_; }
    int64_t input_resume() const { return input_paused() ? (read_frame_ + 1) * FRAME_NS : NEVER; }
    void start_up();
    void await_reply(const bool& answered);
    void read_input();
    void check_limits();
    void drain_line();
    void await_attributes_reply(int64_t deadline);
    void hold_farewell();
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
    InputDecoder decoder_{true};  // a caller's Esc is Esc, even with a reply right behind it
    LinkPace pace_;
    InputQueue waiting_;
    int signal_fd_ = -1;
    bool carrier_lost_ = false;
    bool hung_up_ = false;      // the hang-up is handed on
    bool input_ready_ = false;  // the last wait saw the line readable: a read cannot block
    int64_t last_input_ = 0;
    bool partial_input_ = false;
    int64_t read_frame_ = -1;  // the frame of the last read, and what was read in it
    std::size_t read_this_frame_ = 0;
    bool restored_ = false;
    bool raw_ = false;  // the stdio line is a terminal put in raw mode
    int exit_code_ = 0;

    // Start-up: what the client told.
    bool starting_ = false;
    bool device_answered_ = false;
    bool font_answered_ = false;
    bool size_answered_ = false;
    bool probing_charset_ = false;
    bool charset_answered_ = false;
    bool utf8_answer_ = false;  // the cursor stopped where a UTF-8 client's does
    int cell_height_ = 16;      // a CTerm client's character cell, in pixels
    bool quit_typed_ = false;  // the quit key is among the keys taken: no more waiting for replies
    int caller_rows_ = SCREEN_ROWS;  // the rows the caller is shown
    int window_rows_ = 0;           // the last telnet window size taken
    bool cterm_ = false;
    Charset charset_ = Charset::CP437;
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
    // For a caller whose cells are 8x14 or 8x8: the screen font made for them, sent instead.
    std::vector<uint8_t> cell_font_;
    bool font_loaded_ = false;
    uint8_t loaded_font_[FONT_BYTES] = {};
    int selected_font_ = 0;

    // End-to-end pacing, for a caller who answered a position request at start.
    bool paced_by_reports_ = false;
    bool report_awaited_ = false;
    int64_t report_asked_at_ = 0;
    std::size_t bytes_in_flight_ = 0;  // sent since the awaited request's frame began
    double line_bytes_per_ns_ = 0;      // the line's pace as the reports tell it; 0: not known
    bool key_since_frame_ = false;
    bool echo_sent_ = false;  // the frame of an echo went while the report was awaited

    FrameSnapshot shown_;  // what the client shows once the pending bytes are taken
    FrameSnapshot next_;
    FrameSchedule schedule_{FrameSchedule::AT_RETRACE};
    std::string frame_;
};

DoorHost::DoorHost(const DoorLine& line, const LaunchOptions& options, const FrameClock* limit_clock)
    : line_(line), limit_clock_(limit_clock)
{
    claim_standard_descriptors();
    signal_fd_ = install_signal_pipe();
    // A BBS's pseudo-terminal comes in line mode, with echo and signal keys: keys must come one by one, as typed.
    raw_ = line_.in_fd == STDIN_FILENO && enter_raw_mode();
    output_.open_on(line_.out_fd);
    last_key_ = limit_now();
    session_end_ = last_key_ + line_.drop.minutes_left * MINUTE_NS;
    idle_ns_ = options.idle_minutes * MINUTE_NS;
    probing_charset_ = options.charset == CallerCharset::ASK;
    // Keys typed before the answers are read as UTF-8, which takes a code page 437 byte alone as itself.
    decoder_.read_as(options.charset == CallerCharset::CP437 ? TypedCharset::CP437 : TypedCharset::UTF8);
    start_up();
    decide_charset(options.charset);
}

// Ask the client what it is, its character set and its size; a CTerm
// client also for its character cell and font slots. The cursor is hidden
// first: the first frame shows it only where the model's is.
void DoorHost::start_up()
{
    starting_ = true;
    std::string queries = std::string(CURSOR_HIDE) + std::string(DEVICE_ATTRIBUTES_REQUEST);
    if (probing_charset_)
        queries += CHARSET_PROBE;
    queries += SIZE_QUERY;
    output_.write_all(queries, REPLY_WAIT_NS);
    take_input_until(now() + REPLY_WAIT_NS, [&] {
        return (device_answered_ && (charset_answered_ || !probing_charset_) && (size_answered_ || window_rows_ > 0)) ||
               carrier_lost_ || quit_typed_;
    });
    if (cterm_) {
        colours_ = BbsColours::PALETTE;
        // The cell size report (from clients that give one) comes before the font state.
        output_.write_all(std::string(CELL_SIZE_QUERY) + std::string(FONT_STATE_QUERY), REPLY_WAIT_NS);
        await_reply(font_answered_);
        if (font_answered_) {
            font_slot_ = font_state_.first_free_slot;
            selected_font_ = font_state_.selected[0];
        }
        if (cell_height_ != 16) {
            cell_font_ = read_data_file(cell_height_ == 14 ? "broadway-8x14.fnt" : "broadway-8x8.fnt",
                                        static_cast<std::size_t>(256 * cell_height_));
            if (cell_font_.empty())
                font_slot_ = 0;  // no font for these cells: the client keeps its own
        }
    }
    paced_by_reports_ = charset_answered_ || size_answered_;
    starting_ = false;
}

// Code page 437 for CTerm clients and callers whose cursor did not stop where a UTF-8 client's does.
void DoorHost::decide_charset(CallerCharset asked)
{
    const bool utf8 = asked == CallerCharset::UTF8 || (asked == CallerCharset::ASK && utf8_answer_ && !cterm_);
    charset_ = utf8 ? Charset::UTF8 : Charset::CP437;
    decoder_.read_as(utf8 ? TypedCharset::UTF8 : TypedCharset::CP437);
    if (utf8)
        font_slot_ = 0;  // a loaded font shows code page 437 cells only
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
            encode_bbs_frame(shown_, next_, colours_, charset_, tail);
        tail += BBS_PEN_AND_CURSOR_RESET;
        if (cterm_)
            tail += cterm_restore(font_answered_ ? font_state_.selected[0] : 0);
        if (!farewell_.empty())
            tail += "\x1b[2J\x1b[H" + farewell_;
        output_.write_all(out + wire(tail), RESTORE_WRITE_NS);
        if (!carrier_lost_ && exit_code_ != EXIT_HANG_UP) {
            drain_line();
            if (time_up_)
                hold_farewell();
        }
    }
    output_.close();
    if (raw_)
        leave_raw_mode();
}

// Wait, within a bound, until the caller has all that was sent: while the
// kernel holds bytes for the line, then for the answer to a
// device-attributes request from a caller who answered one at the start.
// Its answer comes after those to every request before it (the position
// reports that pace frames), which so never reach the BBS as typed keys.
void DoorHost::drain_line()
{
    const int64_t deadline = now() + DRAIN_NS;
    while (output_.unsent_in_kernel() > 0 && now() < deadline) {
        const Woken woken = sleep_on({-1, signal_fd_, line_.out_fd, false}, std::min(deadline, now() + DRAIN_POLL_NS));
        if (woken.output_gone || take_signals() != 0)
            return;
    }
    if (device_answered_ && !output_.dead())
        await_attributes_reply(deadline);
}

// Ask for the device attributes and read the line until they come, the
// line drops, a signal arrives or the deadline passes; keys are dropped.
void DoorHost::await_attributes_reply(int64_t deadline)
{
    output_.write_all(wire(std::string(DEVICE_ATTRIBUTES_REQUEST)), RESTORE_WRITE_NS);
    input_ready_ = false;
    while (!carrier_lost_ && now() < deadline) {
        wait_events(deadline);
        if (take_signals() != 0)
            return;
        read_input();
        for (DecodedInput decoded; (decoded = decoder_.next(false)).kind != DecodedInput::NONE;)
            if (decoded.kind == DecodedInput::REPLY && decoded.reply.back() == 'c')
                return;
    }
}

// Keep the line saying why the door ends on the caller's screen a moment,
// unless the line drops or a signal comes; what the caller types meanwhile
// stays for the BBS.
void DoorHost::hold_farewell()
{
    const int64_t until = now() + FAREWELL_HOLD_NS;
    while (now() < until) {
        const Woken woken = sleep_on({-1, signal_fd_, line_.out_fd, false}, until);
        if (woken.output_gone || take_signals() != 0)
            return;
    }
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
            take_reply(decoded.reply);
        } else {
            waiting_.push_back(decoded.input);
            key_since_frame_ = true;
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

// What the client's replies tell: at start, what it is, its character set,
// size, cell and fonts; later, that the frame before a position request has arrived.
void DoorHost::take_reply(const std::string& reply)
{
    const auto position = position_of_report(reply);
    if (!starting_) {
        if (position && report_awaited_) {
            report_awaited_ = false;
            echo_sent_ = false;
            measure_line(now() - report_asked_at_);
        }
        return;
    }
    if (is_cterm_attributes(reply))
        cterm_ = true;
    if (reply.back() == 'c')
        device_answered_ = true;
    if (const auto state = parse_font_state(reply)) {
        font_state_ = *state;
        font_answered_ = true;
    }
    if (const auto height = cell_height_of_report(reply))
        cell_height_ = *height;
    if (position && probing_charset_ && !charset_answered_) {
        charset_answered_ = true;  // the first report answers the probe, sent before the size query
        utf8_answer_ = position->column == UTF8_PROBE_COLUMN;
    } else if (position && !size_answered_) {
        size_answered_ = true;
        if (window_rows_ == 0)
            set_caller_rows(position->row);
    }
}

// Read once from the line if the last wait saw bytes there; a read of 0 or
// an error is carrier loss.
void DoorHost::read_input()
{
    if (carrier_lost_ || !input_ready_)
        return;
    input_ready_ = false;
    if (frame_of(now()) != read_frame_) {
        read_frame_ = frame_of(now());
        read_this_frame_ = 0;
    }
    uint8_t bytes[4096];
    const ssize_t got = ::read(line_.in_fd, bytes, sizeof bytes);
    if (got > 0) {
        read_this_frame_ += static_cast<std::size_t>(got);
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
        // The programs' one loaded font is broadway: smaller cells get the broadway made for them.
        out += cell_font_.empty() ? cterm_font_upload(font_slot_, display.font, 16)
                                  : cterm_font_upload(font_slot_, cell_font_.data(), cell_height_);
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
    if (report_awaited_ && now() >= report_give_up_time()) {
        report_awaited_ = false;  // the caller stopped answering
        paced_by_reports_ = false;
    }
    if (frames_wait_for_report())
        return;
    frame_.clear();
    font_changes(frame_);
    const std::size_t font_bytes = frame_.size();
    FrameSnapshot sent = next_;
    encode_bbs_frame(shown_, sent, colours_, charset_, frame_);
    // On a line of known pace, a frame larger than a slice of it goes in parts, rows from the top, so
    // that a key's echo waits behind one part, not a whole screen (the first screen goes whole).
    for (int rows = next_.rows - 1; rows >= 1 && shown_.valid && frame_.size() - font_bytes > slice_bytes(); --rows) {
        sent = first_rows_shown(next_, shown_, rows);
        frame_.resize(font_bytes);
        encode_bbs_frame(shown_, sent, colours_, charset_, frame_);
    }
    shown_ = sent;
    if (frame_.empty())
        return;
    if (report_awaited_) {
        echo_sent_ = true;
    } else if (paced_by_reports_) {
        frame_ += POSITION_REQUEST;
        report_awaited_ = true;
        report_asked_at_ = now();
        bytes_in_flight_ = 0;
    }
    bytes_in_flight_ += frame_.size();
    key_since_frame_ = false;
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
// While a frame's position report is awaited and the wait ends within a
// frame (the marquee, a fade), the report and any key are read when it ends,
// in the frame's one wake-up, not in a wake-up of their own.
void DoorHost::wait_events(int64_t deadline)
{
    const int64_t until = std::min(deadline, input_resume());
    const bool read_at_end = report_awaited_ && until - now() <= FRAME_NS;
    const Woken woken = sleep_on({carrier_lost_ || input_paused() || read_at_end ? -1 : line_.in_fd, signal_fd_,
                                  output_.dead() ? -1 : output_.fd(), output_.waiting()},
                                 until);
    input_ready_ = input_ready_ || woken.input || read_at_end;
    carrier_lost_ = carrier_lost_ || woken.output_gone;
}

// The clock time at which the host has to look again for a frame to send.
int64_t DoorHost::next_wake()
{
    if (!output_.dead() && !output_.waiting() && frames_wait_for_report())
        return report_give_up_time();  // the report or a key wakes the wait before
    return frame_wake(output_, schedule_, [this] {
        take_caller_snapshot(next_);
        return std::pair{!same_picture(next_, shown_), false};  // the client blinks the cells
    });
}

// Whether stderr is the caller's stdio line (a BBS that runs stdio doors on
// a pseudo-terminal gives the door its stderr there too).
bool stderr_is_the_caller(bool stdio)
{
    struct stat err {}, line {};
    if (!stdio || ::fstat(STDERR_FILENO, &err) != 0)
        return false;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO})
        if (::fstat(fd, &line) == 0 && (same_device(STDERR_FILENO, fd) ||
                                         (err.st_dev == line.st_dev && err.st_ino == line.st_ino)))
            return true;
    return false;
}

// Tell the sysop why the door cannot serve, never the caller: one line on
// stderr, or in the system log where stderr is the caller's line; exit 2.
[[noreturn]] void refuse(const std::string& problem, bool stdio)
{
    const std::string name = escaped_for_stderr(program_invocation_short_name);
    const std::string text = escaped_for_stderr(problem);
    if (stderr_is_the_caller(stdio)) {
        ::openlog(name.c_str(), LOG_PID, LOG_USER);
        ::syslog(LOG_ERR, "%s", text.c_str());
        ::closelog();
    } else {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), text.c_str());
    }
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
        refuse(line.error, options.stdio);
    const std::string out(options.out);
    struct stat status {};
    if (!out.empty() && (::stat(out.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)))
        refuse("--out " + out + ": not a folder", options.stdio);
    leave_out_current_folder();
    set_door_output(out, line.drop.user_number);
    if (line.local)
        return nullptr;
    if (!line.drop.ansi)
        turn_away(line);
    return std::make_unique<DoorHost>(line, options, limit_clock);
}
