// Runs reqgen and appgen in real time on a pseudo-terminal that answers the
// presenter's queries like a modern terminal emulator (device attributes,
// synchronized output, and the palette query in palette mode), and reqgen
// as a door on a socket with a CTerm client, types keys at chosen moments,
// and reads the frames back: on the terminal each frame is bracketed by the
// synchronized-output marks, so its time and size are known. Prints the
// length of the fades in frames and milliseconds, the marquee's speed, the
// largest fade and marquee frames, and for each phase apart (reqgen's
// title fading out after its key, the form fading in, the title's marquee,
// the form waiting for its first answer; appgen's marquee with the music
// playing) the CPU share of the program, all its threads, from
// /proc/PID/task/*/schedstat (nanoseconds), and the wake-ups of all its
// threads (their voluntary context switches: each sleep that ended), each
// with its goal at the limit: one wake-up a fade step and a marquee step,
// none while the form waits.
//
//   pace_bench [DIST]    (DIST: the folder of the programs; default: this build's)
#include "run_program.h"
#include "thread_figures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double FRAME_MS = 1000.0 / 70.086;

fs::path dist_folder = DIST_DIR;

struct Frame {
    double ms;                  // since the program started
    std::size_t bytes;          // without the two synchronized-output marks
    std::size_t palette_bytes;  // of them, the OSC 4 palette updates
    bool palette;               // a fade step: OSC 4 updates, or in truecolor a repaint
};

struct CpuSample {
    double ms;
    long long run_ns;  // of all threads
    long wakeups;      // of all threads
};

struct Session {
    pid_t pid = -1;
    int fd = -1;         // the pty's master, or the caller's end of the door's socket
    bool door = false;   // a CTerm caller: answers the door's queries, no frame marks
    Clock::time_point start;
    std::string pending;   // bytes not yet split into frames
    std::string received;  // everything, for finding texts
    std::vector<double> received_ms;  // the time each read ended, by offset in `received`
    std::vector<std::size_t> received_at;
    std::vector<Frame> frames;
    std::vector<CpuSample> cpu;
    bool answer_palette = false;
};

double now_ms(const Session& s) { return std::chrono::duration<double, std::milli>(Clock::now() - s.start).count(); }

long resident_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// A scratch folder with the programs and data of the chosen dist folder.
void copy_programs(const ScratchFolder& folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        fs::copy_file(dist_folder / name, folder.path() / name, fs::copy_options::overwrite_existing);
}

[[noreturn]] void exec_in(const ScratchFolder& folder, const std::vector<std::string>& environment,
                          std::vector<std::string> words)
{
    if (chdir(folder.path().c_str()) < 0)
        _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    for (const std::string& variable : environment)
        putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

Session start(const ScratchFolder& folder, const char* program, bool answer_palette,
              const std::vector<std::string>& environment = {})
{
    Session s;
    s.answer_palette = answer_palette;
    winsize size{25, 80, 0, 0};
    s.start = Clock::now();
    s.pid = forkpty(&s.fd, nullptr, nullptr, &size);
    if (s.pid == 0)
        exec_in(folder, environment, {std::string("./") + program});
    return s;
}

// reqgen as a door: DOOR32.SYS names the socket it is handed as the caller's telnet line.
Session start_door(const ScratchFolder& folder)
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    folder.write("door32.sys", "2\n" + std::to_string(ends[1]) + "\n38400\nBench BBS\n1\nA Caller\ncaller\n100\n60\n1\n1\n");
    Session s;
    s.door = true;
    s.answer_palette = true;
    s.start = Clock::now();
    s.pid = fork();
    if (s.pid == 0) {
        close(ends[0]);
        exec_in(folder, {}, {"./reqgen", "--door", "door32.sys"});
    }
    close(ends[1]);
    s.fd = ends[0];
    return s;
}

void send(const Session& s, const std::string& keys) { [[maybe_unused]] ssize_t n = write(s.fd, keys.data(), keys.size()); }

// Answer queries and split what arrived into frames.
void take_output(Session& s, const std::string& chunk)
{
    s.received_at.push_back(s.received.size());
    s.received_ms.push_back(now_ms(s));
    s.received += chunk;
    if (s.door) {
        // A SyncTERM-like CTerm client: device attributes, its size, its font slots.
        if (chunk.find("\x1b[c") != std::string::npos)
            send(s, "\x1b[=67;84;101;114;109;1;332c");
        if (chunk.find("\x1b[6n") != std::string::npos)
            send(s, "\x1b[25;80R");
        if (chunk.find("\x1b[=1n") != std::string::npos)
            send(s, "\x1b[=1;46;0;0;0;0;0n");
        return;
    }
    if (chunk.find("\x1b[c") != std::string::npos) {
        std::string reply;
        // As kitty answers: a terminal known to repaint on a palette change.
        if (s.answer_palette && chunk.find("\x1b]4;1;?") != std::string::npos)
            reply += "\x1bP>|kitty(0.26.5)\x1b\\\x1b]4;1;rgb:0000/0000/aaaa\x1b\\";
        reply += "\x1b[?2026;2$y\x1b[?62;22c";
        send(s, reply);
    }
    s.pending += chunk;
    const std::string open = "\x1b[?2026h", close = "\x1b[?2026l";
    for (;;) {
        std::size_t a = s.pending.find(open);
        if (a == std::string::npos)
            break;
        std::size_t b = s.pending.find(close, a);
        if (b == std::string::npos)
            break;
        std::string body = s.pending.substr(a + open.size(), b - a - open.size());
        std::size_t palette_bytes = 0;
        for (std::size_t at = body.find("\x1b]4;"); at != std::string::npos; at = body.find("\x1b]4;", at + 1))
            palette_bytes += body.find("\x1b\\", at) + 2 - at;
        // In truecolor a fade step repaints every cell of a changed colour: a big frame.
        s.frames.push_back({now_ms(s), body.size(), palette_bytes, palette_bytes > 0 || (!s.answer_palette && body.size() > 100)});
        s.pending.erase(0, b + close.size());
    }
}

void sample_cpu(Session& s)
{
    const ThreadTotals totals = thread_totals(s.pid);
    s.cpu.push_back({now_ms(s), totals.run_ns, totals.wakeups});
}

// Read output for a while.
void pump(Session& s, double ms)
{
    const double until = now_ms(s) + ms;
    char buffer[65536];
    while (now_ms(s) < until) {
        sample_cpu(s);
        pollfd fd{s.fd, POLLIN, 0};
        if (poll(&fd, 1, std::clamp(static_cast<int>(until - now_ms(s)), 1, 20)) > 0) {
            ssize_t got = read(s.fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            take_output(s, std::string(buffer, static_cast<std::size_t>(got)));
        }
    }
    sample_cpu(s);
}

// When a text first arrived after a byte offset; -1 if it did not.
double arrival_ms(const Session& s, const std::string& text, std::size_t from)
{
    const std::size_t at = s.received.find(text, from);
    if (at == std::string::npos)
        return -1;
    for (std::size_t i = 0; i < s.received_at.size(); ++i)
        if (i + 1 == s.received_at.size() || s.received_at[i + 1] > at)
            return s.received_ms[i];
    return -1;
}

void finish(Session& s)
{
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    close(s.fd);
}

// A measured stretch of a run.
struct Phase {
    double from_ms, to_ms;
};

// The CPU share (of one core, all threads) and wake-ups of a phase, from the samples taken while reading.
struct Use {
    double share;
    double wakeups;
    double seconds;
};

Use use_in(const Session& s, Phase phase)
{
    const CpuSample* first = nullptr;
    const CpuSample* last = nullptr;
    for (const CpuSample& sample : s.cpu) {
        if (sample.ms <= phase.from_ms || !first)
            first = &sample;
        if (sample.ms <= phase.to_ms)
            last = &sample;
    }
    if (!first || !last || last->ms <= first->ms)
        return {0, 0, 0};
    const double ms = last->ms - first->ms;
    return {100.0 * static_cast<double>(last->run_ns - first->run_ns) / (ms * 1e6),
            static_cast<double>(last->wakeups - first->wakeups), ms / 1000};
}

// Print a fade's CPU and wake-ups a step (a frame of the fade, sent or not).
void report_fade(const char* what, const char* which, const Session& s, Phase phase)
{
    const Use use = use_in(s, phase);
    const double steps = use.seconds * 1000 / FRAME_MS;
    std::printf("%s: %s: CPU %.2f%% of one core over %.2f s, %.2f wake-ups a fade step (goal 1, the limit)\n", what,
                which, use.share, use.seconds, steps > 0 ? use.wakeups / steps : 0.0);
}

struct Fade {
    double from_ms, to_ms;  // the first palette frame, and one frame past the last
    int frames;
};

// Runs of palette frames, one frame apart, of at least 8 frames.
std::vector<Fade> fades(const std::vector<Frame>& frames)
{
    std::vector<Fade> found;
    for (std::size_t i = 0; i < frames.size();) {
        if (!frames[i].palette) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1].palette && frames[j + 1].ms - frames[j].ms < 2.5 * FRAME_MS)
            ++j;
        if (j - i + 1 >= 8)
            found.push_back({frames[i].ms, frames[j].ms + FRAME_MS, static_cast<int>(j - i + 1)});
        i = j + 1;
    }
    return found;
}

// Print the fades' lengths and their largest palette update.
void report_fade_frames(const char* what, const Session& s, bool palette_mode)
{
    std::printf("%s: fades of", what);
    std::size_t largest_update = 0, largest_frame = 0;
    for (const Fade& f : fades(s.frames)) {
        std::printf(" %d/%.0f", f.frames, f.to_ms - f.from_ms);
        for (const Frame& frame : s.frames)
            if (frame.palette && frame.ms >= f.from_ms && frame.ms < f.to_ms) {
                largest_update = std::max(largest_update, palette_mode ? frame.palette_bytes : frame.bytes);
                largest_frame = std::max(largest_frame, frame.bytes);
            }
    }
    std::printf(" frames/ms (goal 64 +-1 frames, about 913 ms; a fade out and in back to back shows as one run of 128)\n");
    std::printf("%s: largest fade step %zu bytes (goal < %s); largest fade frame %zu bytes (the first one carries the new screen)\n",
                what, largest_update, palette_mode ? "1 KB" : "24 KB", largest_frame);
}

// Print the marquee's pace, frame size, CPU and wake-ups between two moments. A step
// that only moves spaces through blank cells sends nothing, so the pace is
// taken from the message's period: each pass of the 107 characters ends in
// such a quiet stretch (of a few frames: one frame sent a frame late is no
// stretch), and the frame after it comes 107 steps after the one after the
// stretch before.
void report_marquee(const char* what, const Session& s, Phase phase)
{
    const Use use = use_in(s, phase);
    if (s.door) {
        std::printf("%s: marquee: CPU %.2f%% of one core over %.1f s, %.1f wake-ups a second (goal 70, the limit)\n", what,
                    use.share, use.seconds, use.wakeups / use.seconds);
        return;
    }
    std::size_t frames = 0, largest_frame = 0;
    std::vector<double> after_quiet;
    double previous = -1;
    for (const Frame& frame : s.frames) {
        if (frame.ms < phase.from_ms || frame.ms >= phase.to_ms)
            continue;
        ++frames;
        largest_frame = std::max(largest_frame, frame.bytes);
        if (previous >= 0 && frame.ms - previous > 2.5 * FRAME_MS)
            after_quiet.push_back(frame.ms);
        previous = frame.ms;
    }
    const double ms = phase.to_ms - phase.from_ms;
    const double pace = after_quiet.size() >= 2
                            ? 107.0 * static_cast<double>(after_quiet.size() - 1) * 1000.0 / (after_quiet.back() - after_quiet.front())
                            : 0;
    std::printf("%s: marquee %.2f characters a second over %zu passes of the message (goal 70 +-2), %.1f frames sent a second, "
                "largest frame %zu bytes (goal < 1 KB), CPU %.2f%% of one core over %.1f s, %.1f wake-ups a second (goal 70, the limit)\n",
                what, pace, after_quiet.size() ? after_quiet.size() - 1 : 0, frames * 1000.0 / ms, largest_frame,
                use.share, use.seconds, use.wakeups / use.seconds);
}

// reqgen: the title's marquee for 8 s, its key: the title fades out, the
// form fades in and waits for its first answer; then the form, the closing
// screen and the credits typed through. The fades are told by the form's
// first label: the fade-out ends a frame before it, the fade-in is the 64
// frames after it.
void reqgen_run(const char* what, bool palette_mode, bool door, const std::vector<std::string>& environment = {})
{
    ScratchFolder folder;
    copy_programs(folder, {"reqgen", "broadway.fnt"});
    Session s = door ? start_door(folder) : start(folder, "reqgen", palette_mode, environment);
    pump(s, 2500);  // fade to black, title fade-in
    const Phase marquee{now_ms(s) + 500, now_ms(s) + 8000};
    pump(s, 8000);
    const long resident = resident_kb(s.pid);
    const std::size_t before_key = s.received.size();
    const double key_ms = now_ms(s);
    send(s, "x");
    pump(s, 2300);
    const double form_ms = arrival_ms(s, "handle:", before_key);
    const double first_step_ms = arrival_ms(s, door ? "\x1b" : "\x1b[?2026h", before_key);
    const Phase idle{now_ms(s), now_ms(s) + 6000};  // the form waits for the first answer
    pump(s, 6000);
    for (const std::string& keys : {std::string(12, '\r'), std::string("x"), std::string("x")}) {
        send(s, keys);
        pump(s, 2300);
    }
    finish(s);
    if (form_ms < 0 || first_step_ms < 0) {
        std::printf("%s: the form did not come after the title's key\n", what);
        return;
    }
    std::printf("%s: title key to the fade's first step %.0f ms, to the form %.0f ms\n", what, first_step_ms - key_ms,
                form_ms - key_ms);
    report_fade(what, "fade-out of the title", s, {first_step_ms + FRAME_MS, form_ms - FRAME_MS});
    report_fade(what, "fade-in of the form", s, {form_ms + FRAME_MS, form_ms + 63 * FRAME_MS});
    report_marquee(what, s, marquee);
    const Use waiting = use_in(s, idle);
    std::printf("%s: the form waiting for a key: CPU %.2f%% of one core over %.1f s (goal < 0.5%%), %.2f wake-ups a second "
                "(goal 0)\n",
                what, waiting.share, waiting.seconds, waiting.wakeups / waiting.seconds);
    if (!door)
        report_fade_frames(what, s, palette_mode);
    std::printf("%s: resident memory %ld KB (goal < 20 MB)\n", what, resident);
}

// appgen: Sound Blaster and the first song, then 8 s of marquee with the
// music playing through SDL's disk audio driver (mixed in real time by its
// audio thread, whose wake-ups count too).
void appgen_run()
{
    ScratchFolder folder;
    copy_programs(folder, {"appgen", "drel1.000", "drel2.000", "drel3.000", "drel4.000"});
    Session s = start(folder, "appgen", true, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"});
    pump(s, 1500);
    send(s, "\x1b[B\x1b[B\r");
    pump(s, 2300);
    send(s, "\r\r");
    pump(s, 1500);
    const Phase marquee{now_ms(s), now_ms(s) + 8000};
    pump(s, 8000);
    const long resident = resident_kb(s.pid);
    finish(s);
    report_fade_frames("appgen", s, true);
    report_marquee("appgen with music playing (all threads: SDL's audio thread also wakes for each buffer of sound)", s,
                   marquee);
    std::printf("appgen: resident memory %ld KB with a song loaded (goal < 40 MB)\n", resident);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        dist_folder = argv[1];
    std::printf("programs from %s\n", dist_folder.c_str());
    reqgen_run("reqgen, palette (OSC 4) mode", true, false);
    reqgen_run("reqgen, truecolor repaint", false, false);
    reqgen_run("reqgen, 256-colour repaint", false, false, {"DREL_COLOUR=256"});
    reqgen_run("reqgen door, CTerm caller", true, true);
    appgen_run();
    return 0;
}
