// Runs reqgen and appgen in real time on a pseudo-terminal that answers the
// presenter's queries like a modern terminal emulator (device attributes,
// synchronized output, and the palette query in palette mode), types keys
// at chosen moments, and reads the frames back: each frame is bracketed by
// the synchronized-output marks, so its time and size are known. Prints
// the length of every fade in frames and milliseconds, the marquee's speed,
// the largest fade and marquee frames, and the CPU share of the program
// (from /proc/PID/stat) while it fades and while the marquee runs.
//
//   pace_bench
#include "run_program.h"

#include <algorithm>
#include <chrono>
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
    double ms;            // since the program started
    std::size_t bytes;    // without the two synchronized-output marks
    bool palette;         // it changes colours: OSC 4 updates or, in truecolor, many SGR colours
};

struct Session {
    pid_t pid = -1;
    int master = -1;
    Clock::time_point start;
    std::string pending;  // bytes not yet split into frames
    std::vector<Frame> frames;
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
        if (s.answer_palette && chunk.find("\x1b]4;1;?") != std::string::npos)
            reply += "\x1b]4;1;rgb:0000/0000/aaaa\x1b\\";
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
        std::size_t colours = 0;
        for (std::size_t at = body.find(";2;"); at != std::string::npos; at = body.find(";2;", at + 1))
            ++colours;
        s.frames.push_back({now_ms(s), body.size(), body.find("\x1b]4;") != std::string::npos || colours > 40});
        s.pending.erase(0, b + close.size());
    }
}

// Read output for a while.
void pump(Session& s, double ms)
{
    const double until = now_ms(s) + ms;
    char buffer[65536];
    while (now_ms(s) < until) {
        pollfd fd{s.master, POLLIN, 0};
        if (poll(&fd, 1, std::max(1, static_cast<int>(until - now_ms(s)))) > 0) {
            ssize_t got = read(s.master, buffer, sizeof buffer);
            if (got <= 0)
                return;
            take_output(s, std::string(buffer, static_cast<std::size_t>(got)));
        }
    }
}

// Read until a run of palette frames has ended: one was seen, and none for 100 ms.
void pump_fade(Session& s)
{
    const std::size_t seen = s.frames.size();
    for (int i = 0; i < 500; ++i) {
        pump(s, 20);
        double last_palette = -1;
        for (std::size_t k = seen; k < s.frames.size(); ++k)
            if (s.frames[k].palette)
                last_palette = s.frames[k].ms;
        if (last_palette >= 0 && now_ms(s) - last_palette > 100)
            return;
    }
}

void finish(Session& s)
{
    pump(s, 300);
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    close(s.master);
}

struct Fade {
    int frames;
    double ms;
};

// Runs of consecutive palette frames, from the first to one frame past the last.
std::vector<Fade> fades(const std::vector<Frame>& frames)
{
    std::vector<Fade> found;
    for (std::size_t i = 0; i < frames.size();) {
        if (!frames[i].palette) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1].palette && frames[j + 1].ms - frames[j].ms < 40)
            ++j;
        const int count = static_cast<int>(j - i + 1);
        if (count >= 8)
            found.push_back({count, frames[j].ms - frames[i].ms + 1000.0 / 70.086});
        i = j + 1;
    }
    return found;
}

void print_fades(const char* what, const std::vector<Frame>& frames)
{
    std::printf("%s fades:", what);
    for (const Fade& f : fades(frames))
        std::printf(" %d frames/%.0f ms", f.frames, f.ms);
    std::printf("   (goal: 64 +-1 frames, about 913 ms)\n");
}

std::size_t largest(const std::vector<Frame>& frames, bool palette, double from_ms, double to_ms)
{
    std::size_t most = 0;
    for (const Frame& f : frames)
        if (f.palette == palette && f.ms >= from_ms && f.ms <= to_ms)
            most = std::max(most, f.bytes);
    return most;
}

double share(long ticks, double ms) { return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / (ms / 1000.0); }

// reqgen: start, title fade-in, 6 s of marquee, then the form and the fades
// of the closing and credits screens typed through as fast as they end.
void reqgen_run(bool palette_mode)
{
    ScratchFolder folder;
    folder.copy_from_dist({"reqgen", "broadway.fnt"});
    Session s = start(folder, "reqgen", palette_mode);
    pump_fade(s);  // fade to black at start
    pump_fade(s);  // title fade-in
    const double marquee_from = now_ms(s);
    const long marquee_ticks = cpu_ticks(s.pid);
    const std::size_t marquee_first = s.frames.size();
    pump(s, 6000);
    const double marquee_ms = now_ms(s) - marquee_from;
    const long marquee_used = cpu_ticks(s.pid) - marquee_ticks;
    const std::size_t marquee_frames = s.frames.size() - marquee_first;
    const long resident = resident_kb(s.pid);
    const double marquee_to = now_ms(s);

    const double fades_from = now_ms(s);
    const long fade_ticks = cpu_ticks(s.pid);
    send(s, "x");
    pump_fade(s);  // to the form
    pump_fade(s);
    send(s, std::string(8, '\r') + "\r\r\r\r");
    pump_fade(s);  // saving in the dark, then the closing screen
    pump_fade(s);
    send(s, "x");
    pump_fade(s);  // the credits
    pump_fade(s);
    send(s, "x");
    pump_fade(s);  // the last fade
    const double fades_ms = now_ms(s) - fades_from;
    const long fades_used = cpu_ticks(s.pid) - fade_ticks;
    finish(s);

    const char* mode = palette_mode ? "reqgen, palette (OSC 4) mode" : "reqgen, truecolor repaint";
    print_fades(mode, s.frames);
    std::printf("%s marquee: %.1f characters a second over %.1f s (goal 70 +-2); largest marquee frame %zu bytes (goal < 1 KB)\n",
                mode, marquee_frames * 1000.0 / marquee_ms, marquee_ms / 1000, largest(s.frames, false, marquee_from, marquee_to));
    std::printf("%s largest fade frame: %zu bytes (goal < %s)\n", mode, largest(s.frames, true, 0, 1e12),
                palette_mode ? "1 KB" : "24 KB");
    std::printf("%s CPU: %.2f%% of one core during the marquee (%.1f s), %.2f%% during fades and screen changes (%.1f s) (goal < 2%%); resident %ld KB\n",
                mode, share(marquee_used, marquee_ms), marquee_ms / 1000, share(fades_used, fades_ms), fades_ms / 1000, resident);
}

// appgen: Sound Blaster and the first song, then 6 s of marquee with the
// music playing through SDL's disk audio driver (mixed in real time).
void appgen_run()
{
    ScratchFolder folder;
    folder.copy_from_dist({"appgen", "drel1.000", "drel2.000", "drel3.000", "drel4.000"});
    Session s = start(folder, "appgen", true,
                      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"});
    pump_fade(s);
    pump_fade(s);
    send(s, "\x1b[B\x1b[B\r");
    pump_fade(s);
    pump_fade(s);
    send(s, "\r\r");
    pump_fade(s);  // from blue to the marquee screen
    const double from = now_ms(s);
    const long ticks = cpu_ticks(s.pid);
    const std::size_t first = s.frames.size();
    pump(s, 6000);
    const double ms = now_ms(s) - from;
    const long used = cpu_ticks(s.pid) - ticks;
    const long resident = resident_kb(s.pid);
    const std::size_t frames = s.frames.size() - first;
    finish(s);
    print_fades("appgen", s.frames);
    std::printf("appgen marquee with music: %.1f characters a second, CPU %.2f%% of one core over %.1f s (goal < 3%%), resident %ld KB with a song loaded (goal < 40 MB)\n",
                frames * 1000.0 / ms, share(used, ms), ms / 1000, resident);
}

}  // namespace

int main()
{
    reqgen_run(true);
    reqgen_run(false);
    appgen_run();
    return 0;
}
