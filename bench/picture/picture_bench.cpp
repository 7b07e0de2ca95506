// reqgen in real terminals under Xvfb (kitty with software GL at x1, x2, x3,
// on a 4K screen and in its default window; xterm as a VT340 in its default
// window, at 80x25 of 10x20 and at 144x40; mlterm; Konsole), showing the VGA
// picture (kitty's images, sixel) and, beside it, in text cells
// (DREL_PICTURE=cells). For each: the bytes a second reqgen writes to the
// terminal (/proc/PID/io) and the CPU of reqgen and of the terminal (every
// thread's run time, /proc/PID/task/*/schedstat, as % of one core) while
// the title's marquee runs, in the 1.5 s after a key (the title fades out,
// the form fades in) and on the idle form (its cursor blinking); and the
// time from the key to the form shown whole (screenshots: the form's most
// common colour at its full level on as many pixels as once it settled).
//
//   picture_bench [REQGEN] [SETUP...]
//
// REQGEN: another reqgen to measure (an older build, to compare); SETUP:
// only the setups whose labels contain one of these words. With
// DREL_BENCH_SHOTS=FOLDER a screenshot of each form is saved there.
#include "thread_figures.h"
#include "x_display.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// A process's parent.
pid_t parent_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    pid_t parent = -1;
    fields >> state >> parent;
    return parent;
}

struct Figures {
    double bytes_per_second = 0, program_cpu = 0, terminal_cpu = 0;  // CPU as % of one core
};

Figures sample(pid_t program, pid_t terminal, double seconds)
{
    const long long bytes0 = io_field(program, "wchar");
    const long long p0 = thread_totals(program).run_ns, t0 = thread_totals(terminal).run_ns;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    return {(io_field(program, "wchar") - bytes0) / took,
            100.0 * static_cast<double>(thread_totals(program).run_ns - p0) / 1e9 / took,
            100.0 * static_cast<double>(thread_totals(terminal).run_ns - t0) / 1e9 / took};
}

// The form's most common colour but black, at 8 bits a level.
Rgb form_colour()
{
    FILE* pipe = ::popen(("convert " + (fs::path(PREVIEWS_DIR) / "form.png").string() + " -depth 8 rgb:- 2>/dev/null").c_str(), "r");
    std::map<int, int> counts;
    if (pipe) {
        unsigned char pixel[3];
        while (std::fread(pixel, 1, 3, pipe) == 3)
            if (pixel[0] || pixel[1] || pixel[2])
                ++counts[pixel[0] << 16 | pixel[1] << 8 | pixel[2]];
        ::pclose(pipe);
    }
    int best = 0, most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            best = colour;
            most = count;
        }
    return {best >> 16, best >> 8 & 0xFF, best & 0xFF};
}

int pixels_of(const Screenshot& shot, Rgb colour)
{
    int count = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            count += near(shot.at(x, y), colour, 3);
    return count;
}

struct Setup {
    const char* label;
    const char* command;  // "@" is replaced by the program's command
    const char* picture;  // DREL_PICTURE
    int screen_width, screen_height;
};

const Setup SETUPS[] = {
    {"kitty x1", "kitty -o initial_window_width=1000 -o initial_window_height=600 -o remember_window_size=no @", "", 1600, 1000},
    {"kitty x2", "kitty -o initial_window_width=1460 -o initial_window_height=830 -o remember_window_size=no @", "", 1600, 1000},
    {"kitty x2 cells", "kitty -o initial_window_width=1460 -o initial_window_height=830 -o remember_window_size=no @", "cells", 1600, 1000},
    {"kitty x3", "kitty -o initial_window_width=2200 -o initial_window_height=1250 -o remember_window_size=no @", "", 2400, 1400},
    {"kitty 4K", "kitty -o initial_window_width=3840 -o initial_window_height=2160 -o remember_window_size=no @", "", 3900, 2200},
    {"kitty small", "kitty -o remember_window_size=no @", "", 1600, 1000},
    {"xterm sixel small", "xterm -ti vt340 -geometry +0+0 -e @", "", 1600, 1000},
    {"xterm sixel 80x25", "xterm -ti vt340 -fn 10x20 -geometry 80x25+0+0 -e @", "", 1600, 1000},
    {"xterm sixel large", "xterm -ti vt340 -fn 10x20 -geometry 144x40+0+0 -e @", "", 1600, 1000},
    {"xterm cells", "xterm -ti vt340 -fn 10x20 -geometry 80x25+0+0 -e @", "cells", 1600, 1000},
    {"mlterm sixel", "mlterm --geometry 80x25+0+0 -e @", "sixel", 1600, 1000},
    {"konsole sixel", "konsole --separate -p TerminalColumns=80 -p TerminalRows=25 -e @", "sixel", 1600, 1000},
    {"konsole kitty x2", "konsole --separate -p TerminalColumns=182 -p TerminalRows=50 -e @", "kitty", 2000, 1200},
};

void run(const Setup& setup, const std::string& reqgen, Rgb colour)
{
    const fs::path folder = fs::temp_directory_path() / ("drel-picture-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    XDisplay display((folder / "xvfb.log").string(), setup.screen_width, setup.screen_height);
    if (!display.ready()) {
        std::printf("%-18s Xvfb did not start\n", setup.label);
        return;
    }
    std::ofstream(folder / "run.sh") << "export SDL_AUDIODRIVER=dummy LANG=C.UTF-8"
                                     << (*setup.picture ? std::string(" DREL_PICTURE=") + setup.picture : "") << "\n"
                                     << "cd " << fs::path(reqgen).parent_path().string() << "\necho $$ > "
                                     << (folder / "pid").string() << "\nexec ./" << fs::path(reqgen).filename().string() << "\n";
    std::string command = setup.command;
    command.replace(command.find('@'), 1, "sh " + (folder / "run.sh").string());
    Process terminal(display.on_display("env -u KITTY_WINDOW_ID -u TMUX -u DREL_COLOUR -u DREL_PICTURE -u COLORTERM "
                                        "-u VTE_VERSION -u KONSOLE_VERSION -u MLTERM -u XTERM_VERSION LIBGL_ALWAYS_SOFTWARE=1 " +
                                        command),
                     (folder / "terminal.log").string());
    pid_t program = -1;
    for (const auto end = Clock::now() + std::chrono::seconds(20); program <= 0 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream(folder / "pid") >> program;
    }
    const pid_t emulator = program > 0 ? parent_of(program) : -1;  // reqgen's parent: the terminal
    if (program <= 0 || emulator <= 0) {
        std::printf("%-18s reqgen did not start\n", setup.label);
        fs::remove_all(folder);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the title is in and its marquee runs
    const Figures marquee = sample(program, emulator, 3.0);
    display.xdotool("mousemove 100 100");
    // The key; the fade's figures while screenshots tell when the form is whole.
    Figures fade;
    std::vector<std::pair<double, int>> counts;  // seconds after the key, the form colour's pixels
    display.xdotool("key x");
    const auto pressed = Clock::now();
    std::thread fade_sample([&] { fade = sample(program, emulator, 1.5); });
    while (Clock::now() - pressed < std::chrono::seconds(5)) {
        const Screenshot shot = display.shot();
        counts.emplace_back(std::chrono::duration<double>(Clock::now() - pressed).count(), pixels_of(shot, colour));
    }
    fade_sample.join();
    const Figures idle = sample(program, emulator, 3.0);
    const int settled = pixels_of(display.shot(), colour);
    // The form is whole at the first screenshot after the fade's dark middle with its colour on 97% of the pixels.
    double form_shown = -1;
    bool dark = false;
    for (const auto& [seconds, count] : counts) {
        dark = dark || count < settled / 10;
        if (dark && settled > 0 && count >= settled * 97 / 100) {
            form_shown = seconds;
            break;
        }
    }
    if (const char* shots = std::getenv("DREL_BENCH_SHOTS")) {
        std::string name = setup.label;
        for (char& c : name)
            c = c == ' ' ? '-' : c;
        display.save((fs::path(shots) / (name + ".png")).string());
    }
    for (const auto& [phase, figures] : {std::pair{"marquee", marquee}, std::pair{"fade", fade}, std::pair{"idle", idle}})
        std::printf("%-18s %-8s %10.0f B/s  reqgen %5.1f%%  terminal %5.1f%%%s\n", setup.label, phase,
                    figures.bytes_per_second, figures.program_cpu, figures.terminal_cpu,
                    std::string(phase) == "fade" ? ("  key to form " + (form_shown < 0 ? std::string("not seen") : std::to_string(form_shown).substr(0, 4) + " s")).c_str() : "");
    std::fflush(stdout);
    terminal.stop();
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    if (std::system("command -v Xvfb xdotool import convert >/dev/null 2>&1") != 0) {
        std::printf("picture_bench needs Xvfb, xdotool and ImageMagick\n");
        return 0;
    }
    std::string reqgen = REQGEN_PATH;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (fs::exists(argv[i]) && !fs::is_directory(argv[i]))
            reqgen = fs::absolute(argv[i]).string();
        else
            only.push_back(argv[i]);
    }
    const Rgb colour = form_colour();
    std::printf("%s under Xvfb (kitty with software GL; CPU as %% of one core, every thread)\n", reqgen.c_str());
    for (const Setup& setup : SETUPS) {
        bool wanted = only.empty();
        for (const std::string& word : only)
            wanted = wanted || std::string(setup.label).find(word) != std::string::npos;
        const std::string program = std::string(setup.command).substr(0, std::string(setup.command).find(' '));
        if (!wanted)
            continue;
        if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) {
            std::printf("%-18s no %s\n", setup.label, program.c_str());
            continue;
        }
        run(setup, reqgen, colour);
    }
    return 0;
}
