// Runs reqgen and appgen in real time on a pseudo-terminal that answers the
// presenter's queries like a modern terminal emulator (device attributes,
// synchronized output, and the palette query in palette mode), types keys
// at chosen moments, and reads the frames back: each frame is bracketed by
// the synchronized-output marks, so its time and size are known. Prints
// the length of every fade in frames and milliseconds, the marquee's speed,
// the largest fade and marquee frames, and the CPU share of the program
// (from /proc/PID/stat) while it fades, while the marquee runs and while
// it waits for a key, and the wake-ups of its main thread there (its
// voluntary context switches: each sleep that ended).
//
//   pace_bench
#include "run_program.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Frame {
    double ms;                  // since the program started
    std::size_t bytes;          // without the two synchronized-output marks
    std::size_t palette_bytes;  // of them, the OSC 4 palette updates
    bool palette;               // a fade step: OSC 4 updates, or in truecolor a repaint
};

struct CpuSample {
    double ms;
    long ticks;
    long wakeups;  // of the main thread
};

struct Session {
    pid_t pid = -1;
    int master = -1;
    Clock::time_point start;
    std::string pending;  // bytes not yet split into frames
    std::vector<Frame> frames;
    std::vector<CpuSample> cpu;
    bool answer_palette;
};

double now_ms(const Session& s) { return std::chrono::duration<double, std::milli>(Clock::now() - s.start).count(); }

// Ticks of CPU (user + system) the process has used.
long cpu_ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

// Times the main thread has slept and woken again.
long wakeups(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atol(line.c_str() + 24);
    return 0;
}

long resident_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

Session start(const ScratchFolder& folder, const char* program, bool answer_palette,
              const std::vector<std::string>& environment = {})
{
    Session s;
    s.answer_palette = answer_palette;
    winsize size{25, 80, 0, 0};
    s.start = Clock::now();
    s.pid = forkpty(&s.master, nullptr, nullptr, &size);
    if (s.pid == 0) {
        if (chdir(folder.path().c_str()) < 0)
            _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        for (const std::string& variable : environment)
            putenv(const_cast<char*>(variable.c_str()));
        std::string path = std::string("./") + program;
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return s;
}

void send(const Session& s, const std::string& keys) { [[maybe_unused]] ssize_t n = write(s.master, keys.data(), keys.size()); }

// Answer queries and split what arrived into frames.
void take_output(Session& s, const std::string& chunk)
{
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

// Read output for a while.
void pump(Session& s, double ms)
{
    const double until = now_ms(s) + ms;
    char buffer[65536];
    while (now_ms(s) < until) {
        s.cpu.push_back({now_ms(s), cpu_ticks(s.pid), wakeups(s.pid)});
        pollfd fd{s.master, POLLIN, 0};
        if (poll(&fd, 1, std::clamp(static_cast<int>(until - now_ms(s)), 1, 20)) > 0) {
            ssize_t got = read(s.master, buffer, sizeof buffer);
            if (got <= 0)
                return;
            take_output(s, std::string(buffer, static_cast<std::size_t>(got)));
        }
    }
}

void finish(Session& s)
{
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    close(s.master);
}

struct Fade {
    double from_ms, to_ms;  // the first palette frame, and one frame past the last
    int frames;
};

constexpr double FRAME_MS = 1000.0 / 70.086;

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

// CPU ticks (or wake-ups) between two moments, from the samples taken while reading.
long between(const std::vector<CpuSample>& cpu, double from_ms, double to_ms, long CpuSample::*field = &CpuSample::ticks)
{
    long first = -1, last = 0;
    for (const CpuSample& sample : cpu) {
        if (sample.ms <= from_ms || first < 0)
            first = sample.*field;
        if (sample.ms <= to_ms)
            last = sample.*field;
    }
    return std::max(0L, last - first);
}

long ticks_between(const std::vector<CpuSample>& cpu, double from_ms, double to_ms) { return between(cpu, from_ms, to_ms); }

double wakeups_a_second(const std::vector<CpuSample>& cpu, double from_ms, double to_ms)
{
    return static_cast<double>(between(cpu, from_ms, to_ms, &CpuSample::wakeups)) * 1000.0 / (to_ms - from_ms);
}

double share(long ticks, double ms)
{
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / (ms / 1000.0);
}

// Print the fades of a run: their lengths, their largest palette update, and
// the CPU share over all of them together.
void report_fades(const char* what, const Session& s, bool palette_mode)
{
    std::printf("%s: fades of", what);
    double total_ms = 0;
    long ticks = 0, woken = 0, steps = 0;
    std::size_t largest_update = 0, largest_frame = 0;
    for (const Fade& f : fades(s.frames)) {
        std::printf(" %d/%.0f", f.frames, f.to_ms - f.from_ms);
        total_ms += f.to_ms - f.from_ms;
        ticks += ticks_between(s.cpu, f.from_ms, f.to_ms);
        woken += between(s.cpu, f.from_ms, f.to_ms, &CpuSample::wakeups);
        steps += std::lround((f.to_ms - f.from_ms) / FRAME_MS);  // a step a frame, sent or not (256 colours: not every step shows)
        for (const Frame& frame : s.frames)
            if (frame.palette && frame.ms >= f.from_ms && frame.ms < f.to_ms) {
                largest_update = std::max(largest_update, palette_mode ? frame.palette_bytes : frame.bytes);
                largest_frame = std::max(largest_frame, frame.bytes);
            }
    }
    std::printf(" frames/ms (goal 64 +-1 frames, about 913 ms; the first step of a fade sets the level already shown)\n");
    std::printf("%s: largest fade step %zu bytes (goal < %s); largest fade frame %zu bytes (the first one carries the new screen)\n",
                what, largest_update, palette_mode ? "1 KB" : "24 KB", largest_frame);
    std::printf("%s: CPU %.2f%% of one core over %.1f s of fades (goal < 2%%), %.2f wake-ups a fade step (goal <= 2)\n", what,
                share(ticks, total_ms), total_ms / 1000, steps ? static_cast<double>(woken) / static_cast<double>(steps) : 0.0);
}

// Print the marquee's pace, frame size and CPU between two moments. A step
// that only moves spaces through blank cells sends nothing, so the pace is
// taken from the message's period: each pass of the 107 characters ends in
// such a quiet stretch (of a few frames: one frame sent a frame late is no
// stretch), and the frame after it comes 107 steps after the one after the
// stretch before.
void report_marquee(const char* what, const Session& s, double from_ms, double to_ms)
{
    std::size_t frames = 0, largest_frame = 0;
    std::vector<double> after_quiet;
    double previous = -1;
    for (const Frame& frame : s.frames) {
        if (frame.ms < from_ms || frame.ms >= to_ms)
            continue;
        ++frames;
        largest_frame = std::max(largest_frame, frame.bytes);
        if (previous >= 0 && frame.ms - previous > 2.5 * FRAME_MS)
            after_quiet.push_back(frame.ms);
        previous = frame.ms;
    }
    const double ms = to_ms - from_ms;
    const double pace = after_quiet.size() >= 2
                            ? 107.0 * static_cast<double>(after_quiet.size() - 1) * 1000.0 / (after_quiet.back() - after_quiet.front())
                            : 0;
    std::printf("%s: marquee %.2f characters a second over %zu passes of the message (goal 70 +-2), %.1f frames sent a second, "
                "largest frame %zu bytes (goal < 1 KB), CPU %.2f%% of one core over %.1f s, %.1f wake-ups a second (goal 70 +-5%%)\n",
                what, pace, after_quiet.size() ? after_quiet.size() - 1 : 0, frames * 1000.0 / ms, largest_frame,
                share(ticks_between(s.cpu, from_ms, to_ms), ms), ms / 1000, wakeups_a_second(s.cpu, from_ms, to_ms));
}

// reqgen: the title's marquee for 7 s, then the form, the closing screen and
// the credits typed through, each key as soon as its screen has faded in.
void reqgen_run(const char* what, bool palette_mode, const std::vector<std::string>& environment = {})
{
    ScratchFolder folder;
    folder.copy_from_dist({"reqgen", "broadway.fnt"});
    Session s = start(folder, "reqgen", palette_mode, environment);
    pump(s, 2500);  // fade to black, title fade-in
    const double marquee_from = now_ms(s);
    pump(s, 8000);
    const double marquee_to = now_ms(s);
    const long resident = resident_kb(s.pid);
    send(s, "x");
    pump(s, 2300);
    const double idle_from = now_ms(s);  // the form waits for the first answer
    pump(s, 6000);
    const double idle_to = now_ms(s);
    for (const std::string& keys : {std::string(12, '\r'), std::string("x"), std::string("x")}) {
        send(s, keys);
        pump(s, 2300);
    }
    finish(s);
    std::printf("%s: CPU %.2f%% of one core waiting for a key on the form over %.1f s (goal < 0.5%%), %.2f wake-ups a second (goal 0)\n",
                what, share(ticks_between(s.cpu, idle_from, idle_to), idle_to - idle_from), (idle_to - idle_from) / 1000,
                wakeups_a_second(s.cpu, idle_from, idle_to));
    report_fades(what, s, palette_mode);
    report_marquee(what, s, marquee_from + 500, marquee_to);
    std::printf("%s: resident memory %ld KB (goal < 20 MB)\n", what, resident);
}

// appgen: Sound Blaster and the first song, then 7 s of marquee with the
// music playing through SDL's disk audio driver (mixed in real time).
void appgen_run()
{
    ScratchFolder folder;
    folder.copy_from_dist({"appgen", "drel1.000", "drel2.000", "drel3.000", "drel4.000"});
    Session s = start(folder, "appgen", true, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"});
    pump(s, 1500);
    send(s, "\x1b[B\x1b[B\r");
    pump(s, 2300);
    send(s, "\r\r");
    pump(s, 1500);
    const double from = now_ms(s);
    pump(s, 8000);
    const double to = now_ms(s);
    const long resident = resident_kb(s.pid);
    finish(s);
    report_fades("appgen", s, true);
    report_marquee("appgen with music playing", s, from, to);
    std::printf("appgen: resident memory %ld KB with a song loaded (goal < 40 MB)\n", resident);
}

}  // namespace

int main()
{
    reqgen_run("reqgen, palette (OSC 4) mode", true);
    reqgen_run("reqgen, truecolor repaint", false);
    reqgen_run("reqgen, 256-colour repaint", false, {"DREL_COLOUR=256"});
    appgen_run();
    return 0;
}
