// Figures for the limits of the terminal and door runs, each printed with
// its goal:
//   - the shared objects ldd lists for reqgen and appgen;
//   - exec to the first frame on a pseudo-terminal (the end mark of the
//     first synchronized update), the median of 20 runs;
//   - reqgen's resident and private memory at the title's marquee;
//   - the proportional memory (PSS) of a door node, 50 reqgen nodes at once;
//   - a 4 MB paste at the title, then the quit key, in a terminal and
//     through a door: the CPU the whole run took and how long after the
//     quit key was written the program ended;
//   - the bytes of the first frame and of the marquee's frames in
//     terminals of 80x25, 200x60 and 1000x1000, and in a 10000x10000 one
//     how long after the quit key the program ended.
//
//   limits_bench                   every figure
//   limits_bench first-frame RUNS  only the first frame, over RUNS runs
#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

const std::string OPEN = "\x1b[?2026h", CLOSE = "\x1b[?2026l";
const std::string DA_REPLY = "\x1b[?2026;2$y\x1b[?62;22c";

// A program on a pty or a socket, its output split into synchronized frames.
struct Run {
    pid_t pid = -1;
    int fd = -1;  // the pty master, or the caller's end of the socket
    Clock::time_point start;
    std::string pending;
    std::vector<std::size_t> frame_bytes;
    std::vector<double> frame_ms;
    bool answered = false;
    std::size_t received = 0;
};

void take(Run& run, const char* bytes, std::size_t count)
{
    run.received += count;
    run.pending.append(bytes, count);
    if (!run.answered && run.pending.find("\x1b[c") != std::string::npos) {
        run.answered = true;
        [[maybe_unused]] ssize_t n = ::write(run.fd, DA_REPLY.data(), DA_REPLY.size());
    }
    for (;;) {
        const std::size_t a = run.pending.find(OPEN);
        if (a == std::string::npos) {
            if (run.pending.size() > OPEN.size())
                run.pending.erase(0, run.pending.size() - OPEN.size());
            return;
        }
        const std::size_t b = run.pending.find(CLOSE, a);
        if (b == std::string::npos) {
            // Keep the open frame's size without keeping its bytes.
            if (run.pending.size() - a > (1 << 20)) {
                run.frame_bytes.push_back(0);
                run.pending.erase(0, a);
            }
            return;
        }
        run.frame_bytes.push_back(b - a - OPEN.size());
        run.frame_ms.push_back(ms_since(run.start));
        run.pending.erase(0, b + CLOSE.size());
    }
}

// Read what the program sends for a while, or until `done`.
template <typename Done>
void pump(Run& run, double ms, Done done)
{
    const auto until = Clock::now() + std::chrono::microseconds(static_cast<long>(ms * 1000));
    static char buffer[1 << 16];
    while (Clock::now() < until && !done()) {
        pollfd fd{run.fd, POLLIN, 0};
        if (::poll(&fd, 1, 5) > 0) {
            const ssize_t got = ::read(run.fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            take(run, buffer, static_cast<std::size_t>(got));
        }
    }
}
void pump(Run& run, double ms) { pump(run, ms, [] { return false; }); }

void enter_folder_and_exec(const ScratchFolder& folder, const std::vector<std::string>& words)
{
    if (::chdir(folder.path().c_str()) < 0)
        ::_exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

Run start_on_pty(const ScratchFolder& folder, const std::string& program, unsigned short columns = 80,
                 unsigned short rows = 25)
{
    Run run;
    winsize size{rows, columns, 0, 0};
    int exec_pipe[2];
    if (::pipe2(exec_pipe, O_CLOEXEC) < 0)
        std::exit(1);
    run.pid = ::forkpty(&run.fd, nullptr, nullptr, &size);
    if (run.pid == 0) {
        ::close(exec_pipe[0]);
        enter_folder_and_exec(folder, {"./" + program});
    }
    // Times count from the exec, when the pipe closes, not from the fork and the new pty.
    ::close(exec_pipe[1]);
    char byte;
    while (::read(exec_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(exec_pipe[0]);
    run.start = Clock::now();
    ::fcntl(run.fd, F_SETFL, O_NONBLOCK);
    return run;
}

// A door node: DOOR32.SYS naming the socket it is handed as its telnet line.
Run start_door(const ScratchFolder& folder, const std::string& program, int node)
{
    int ends[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    const std::string drop = "door32-" + std::to_string(node) + ".sys";
    folder.write(drop, "2\n" + std::to_string(ends[1]) + "\n38400\nBench BBS\n1\nA Caller\ncaller\n100\n60\n1\n" +
                           std::to_string(node) + "\n");
    Run run;
    run.start = Clock::now();
    run.pid = ::fork();
    if (run.pid == 0) {
        ::close(ends[0]);
        enter_folder_and_exec(folder, {"./" + program, "--door", drop});
    }
    ::close(ends[1]);
    run.fd = ends[0];
    ::fcntl(run.fd, F_SETFL, O_NONBLOCK);
    return run;
}

// Wait for the program's end; its CPU in seconds.
double reap(Run& run)
{
    rusage usage{};
    int status = 0;
    ::wait4(run.pid, &status, 0, &usage);
    ::close(run.fd);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void finish(Run& run)
{
    ::kill(run.pid, SIGKILL);
    reap(run);
}

long status_field_kb(pid_t pid, const char* file, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    const std::size_t length = std::strlen(field);
    long total = 0;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            total += std::atol(line.c_str() + length + 1);
    return total;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void shared_objects(const std::string& dist)
{
    for (const char* program : {"reqgen", "appgen"}) {
        const std::string command = "ldd " + dist + "/" + program + " | wc -l";
        FILE* pipe = ::popen(command.c_str(), "r");
        int count = 0;
        if (pipe && std::fscanf(pipe, "%d", &count) != 1)
            count = -1;
        if (pipe)
            ::pclose(pipe);
        std::printf("%s: %d shared objects listed by ldd (goal <= 8)\n", program, count);
    }
}

void first_frame(const ScratchFolder& folder, int runs)
{
    for (const char* program : {"reqgen", "appgen"}) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            Run run = start_on_pty(folder, program);
            pump(run, 2000, [&] { return !run.frame_ms.empty(); });
            if (!run.frame_ms.empty())
                times.push_back(run.frame_ms.front());
            finish(run);
        }
        std::printf("%s: exec to first frame on a pty, median %.2f ms, fastest %.2f ms over %zu runs (goal <= 2.5 ms)\n",
                    program, median(times), times.empty() ? 0 : *std::min_element(times.begin(), times.end()),
                    times.size());
    }
}

void marquee_memory(const ScratchFolder& folder)
{
    Run run = start_on_pty(folder, "reqgen");
    pump(run, 3000);
    std::printf("reqgen at the marquee: resident %ld KB (goal <= 3584 KB), private %ld KB, page faults %ld\n",
                status_field_kb(run.pid, "status", "VmRSS"),
                status_field_kb(run.pid, "smaps_rollup", "Private_Clean") +
                    status_field_kb(run.pid, "smaps_rollup", "Private_Dirty"),
                [&] {
                    std::ifstream in("/proc/" + std::to_string(run.pid) + "/stat");
                    std::string text((std::istreambuf_iterator<char>(in)), {});
                    std::size_t at = text.rfind(')') + 2;
                    long value = 0;
                    for (int field = 3; field <= 12; ++field) {
                        const std::size_t end = text.find(' ', at);
                        if (field == 10 || field == 12)
                            value += std::atol(text.c_str() + at);
                        at = end + 1;
                    }
                    return value;
                }());
    finish(run);
}

void door_nodes(const ScratchFolder& folder)
{
    constexpr int NODES = 50;
    std::vector<Run> runs;
    for (int node = 1; node <= NODES; ++node)
        runs.push_back(start_door(folder, "reqgen", node));
    const auto until = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < until)
        for (Run& run : runs)
            pump(run, 1);
    long pss = 0, rss = 0;
    for (Run& run : runs) {
        pss += status_field_kb(run.pid, "smaps_rollup", "Pss");
        rss += status_field_kb(run.pid, "status", "VmRSS");
    }
    for (Run& run : runs)
        finish(run);
    std::printf("door, %d reqgen nodes at once: PSS %.0f KB a node (goal <= 512 KB), resident %.0f KB a node\n", NODES,
                static_cast<double>(pss) / NODES, static_cast<double>(rss) / NODES);
}

// Write all of `bytes` while reading what the program sends.
void type_all(Run& run, const std::string& bytes)
{
    std::size_t at = 0;
    static char buffer[1 << 16];
    while (at < bytes.size()) {
        pollfd fd{run.fd, POLLIN | POLLOUT, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        if (fd.revents & POLLIN) {
            const ssize_t got = ::read(run.fd, buffer, sizeof buffer);
            if (got > 0)
                take(run, buffer, static_cast<std::size_t>(got));
        }
        if (fd.revents & POLLOUT) {
            const ssize_t put = ::write(run.fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 65536));
            if (put > 0)
                at += static_cast<std::size_t>(put);
        }
        if (fd.revents & (POLLHUP | POLLERR) && !(fd.revents & POLLIN))
            return;
    }
}

// Type the quit key, read until the program ends; the ms it took, or -1
// when it had not ended after `limit_ms` (then it is killed).
double quit_and_wait(Run& run, double limit_ms = 60000)
{
    const auto typed = Clock::now();
    [[maybe_unused]] ssize_t n = ::write(run.fd, "\x1c", 1);
    static char buffer[1 << 16];
    for (;;) {
        int status;
        if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
            const double took = ms_since(typed);
            ::close(run.fd);
            run.pid = -1;
            return took;
        }
        pollfd fd{run.fd, POLLIN, 0};
        if (::poll(&fd, 1, 1) > 0) {
            const ssize_t got = ::read(run.fd, buffer, sizeof buffer);
            if (got > 0)
                take(run, buffer, static_cast<std::size_t>(got));
        }
        if (ms_since(typed) > limit_ms) {
            finish(run);
            return -1;
        }
    }
}

// CPU of the children reaped so far, in seconds.
double children_cpu()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void paste(const ScratchFolder& folder)
{
    const std::string text(4 * 1024 * 1024, 'x');
    for (const bool door : {false, true}) {
        const double cpu_before = children_cpu();
        Run run = door ? start_door(folder, "reqgen", 99) : start_on_pty(folder, "reqgen");
        pump(run, 500);
        const auto pasting = Clock::now();
        type_all(run, text);
        const double paste_ms = ms_since(pasting);
        const double quit_ms = quit_and_wait(run);
        std::printf("%s: a 4 MB paste at the title, then the quit key: the run took %.2f s of CPU (goal < 1 s), "
                    "the paste was taken in %.0f ms, the quit key acted %.1f ms after it was typed (goal < 100 ms)\n",
                    door ? "door" : "terminal", children_cpu() - cpu_before, paste_ms, quit_ms);
    }
}

void huge_terminals(const ScratchFolder& folder)
{
    struct Size {
        unsigned short columns, rows;
    };
    for (const Size size : {Size{80, 25}, Size{200, 60}, Size{1000, 1000}, Size{10000, 10000}}) {
        const double cpu_before = children_cpu();
        Run run = start_on_pty(folder, "reqgen", size.columns, size.rows);
        pump(run, 4000);
        std::vector<std::size_t> later(run.frame_bytes.begin() + std::min<std::size_t>(run.frame_bytes.size(), 10),
                                       run.frame_bytes.end());
        std::sort(later.begin(), later.end());
        const std::size_t first = run.frame_bytes.empty() ? 0 : run.frame_bytes.front();
        const std::size_t largest = run.frame_bytes.empty()
                                        ? 0
                                        : *std::max_element(run.frame_bytes.begin(), run.frame_bytes.end());
        const std::size_t received = run.received;
        const std::size_t frames = run.frame_bytes.size();
        const double quit_ms = quit_and_wait(run, 20000);
        std::printf("%ux%u terminal: %zu frames in 4 s, %zu bytes received, first frame %zu bytes, largest %zu, "
                    "median marquee frame %zu bytes; quit key acted %.1f ms after it was typed (goal < 1000 ms); "
                    "CPU %.2f s\n",
                    size.columns, size.rows, frames, received, first, largest,
                    later.empty() ? 0 : later[later.size() / 2], quit_ms, children_cpu() - cpu_before);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    ScratchFolder folder;
    folder.copy_from_dist({"reqgen", "appgen", "broadway.fnt", "drel1.000", "drel2.000", "drel3.000", "drel4.000"});
    if (argc > 2 && std::string(argv[1]) == "first-frame") {
        first_frame(folder, std::atoi(argv[2]));
        return 0;
    }
    shared_objects(folder.path().string());
    first_frame(folder, 20);
    marquee_memory(folder);
    door_nodes(folder);
    paste(folder);
    huge_terminals(folder);
    return 0;
}
