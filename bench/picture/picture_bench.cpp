// reqgen in real terminals under Xvfb (kitty with software GL, xterm as a
// VT340), once showing the VGA picture (kitty's images, sixel) and once in
// text cells (DREL_PICTURE=cells): the bytes a
// second and writes (frames, or parts of one the terminal took at once) a
// second reqgen makes to the terminal (/proc/PID/io) and the CPU share of
// reqgen and of the terminal, all their threads (/proc/PID/task/*/schedstat,
// nanoseconds), while the title's marquee
// runs, and in the 1.5 s after a key, while the title fades out and the
// form fades in.
//
//   picture_bench
#include "thread_figures.h"
#include "x_display.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long long io_field(pid_t pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = -1;
    while (in >> key >> value)
        if (key == name + ":")
            return value;
    return -1;
}

// utime + stime in clock ticks, and the parent's pid (-1: no such process).
long long cpu_ticks(pid_t pid, pid_t* parent = nullptr)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long long value = 0, utime = 0, stime = 0;
    fields >> state;
    for (int field = 4; field <= 15; ++field) {
        fields >> value;
        if (field == 4 && parent)
            *parent = static_cast<pid_t>(value);
        if (field == 14)
            utime = value;
        if (field == 15)
            stime = value;
    }
    return utime + stime;
}

struct Figures {
    double bytes_per_second, writes_per_second, program_cpu, terminal_cpu;  // CPU as % of one core
};

Figures sample(pid_t program, pid_t terminal, double seconds)
{
    const long long bytes0 = io_field(program, "wchar"), writes0 = io_field(program, "syscw");
    const long long p0 = thread_totals(program).run_ns, t0 = thread_totals(terminal).run_ns;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    return {(io_field(program, "wchar") - bytes0) / took, (io_field(program, "syscw") - writes0) / took,
            100.0 * static_cast<double>(thread_totals(program).run_ns - p0) / 1e9 / took,
            100.0 * static_cast<double>(thread_totals(terminal).run_ns - t0) / 1e9 / took};
}

void run(const char* label, const char* terminal_command, const char* picture)
{
    const fs::path folder = fs::temp_directory_path() / ("drel-picture-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    XDisplay display((folder / "xvfb.log").string(), 1600, 1000);
    if (!display.ready()) {
        std::printf("%-22s Xvfb did not start\n", label);
        return;
    }
    std::ofstream(folder / "run.sh") << "export SDL_AUDIODRIVER=dummy LANG=C.UTF-8 DREL_PICTURE=" << picture << "\n"
                                     << "cd " << fs::path(REQGEN_PATH).parent_path().string() << "\necho $$ > "
                                     << (folder / "pid").string() << "\nexec ./reqgen\n";
    std::string command = terminal_command;
    command.replace(command.find('@'), 1, "sh " + (folder / "run.sh").string());
    Process terminal(display.on_display("env -u KITTY_WINDOW_ID -u TMUX -u DREL_COLOUR LIBGL_ALWAYS_SOFTWARE=1 " + command),
                     (folder / "terminal.log").string());
    pid_t program = -1;
    for (int tries = 0; tries < 200 && program <= 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream(folder / "pid") >> program;
    }
    pid_t emulator = -1;  // reqgen's parent: the terminal
    if (program <= 0 || cpu_ticks(program, &emulator) < 0) {
        std::printf("%-22s reqgen did not start\n", label);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the title is in and its marquee runs
    const Figures marquee = sample(program, emulator, 3.0);
    display.xdotool("key x");
    const Figures fade = sample(program, emulator, 1.5);
    for (const auto& [phase, figures] : {std::pair{"marquee", marquee}, std::pair{"fade", fade}})
        std::printf("%-22s %-8s %9.0f B/s %6.1f writes/s  reqgen %5.2f%%  terminal %5.2f%%\n", label, phase,
                    figures.bytes_per_second, figures.writes_per_second, figures.program_cpu, figures.terminal_cpu);
    terminal.stop();
    fs::remove_all(folder);
}

}  // namespace

int main()
{
    if (std::system("command -v kitty xterm Xvfb xdotool >/dev/null 2>&1") != 0) {
        std::printf("picture_bench needs kitty, xterm, Xvfb and xdotool\n");
        return 0;
    }
    std::printf("reqgen under Xvfb: kitty 1460x830 (software GL), xterm -ti vt340 80x25 of 10x20 (CPU as %% of one core)\n");
    const char* kitty = "kitty -o initial_window_width=1460 -o initial_window_height=830 -o remember_window_size=no @";
    const char* xterm = "xterm -ti vt340 -fn 10x20 -geometry 80x25+0+0 -e @";
    run("kitty, picture x2", kitty, "pixels");
    run("kitty, text cells", kitty, "cells");
    run("xterm, sixel picture", xterm, "sixel");
    run("xterm, text cells", xterm, "cells");
    return 0;
}
