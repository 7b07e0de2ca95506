// CPU share and wake-ups of the window host on the real frame clock: each
// scene runs in a child process of its own, and the run time of all its
// threads (/proc/PID/task/*/schedstat, nanoseconds) and their wake-ups
// (voluntary context switches) are sampled over a 5-second window after a
// second of warm-up. Scenes: fades back to back (a worst-case screen and a
// screen of text), the marquee, a key wait with the cursor blinking (a form
// waiting for its answer), a key wait with nothing blinking, and, where they
// are built, reqgen-window and appgen-window on their first screens. Run
// under a display server (xvfb-run: the X11 path) or the offscreen driver
// (SDL_VIDEODRIVER=offscreen).
//
//   bench_window [DIST]    (DIST: the folder of the window programs; default: this build's)
#include "console.h"
#include "fades.h"
#include "window/window.h"
#include "window/window_test_hooks.h"
#include "keyboard.h"
#include "marquee.h"
#include "thread_figures.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr double WARM_UP_S = 1.0;
constexpr double SAMPLE_S = 5.0;

// A busy screen: every character in every colour, a blinking-free mix.
void fill_screen()
{
    for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
        display.screen_buffer[i] = static_cast<uint8_t>(i / 2);
        display.screen_buffer[i + 1] = static_cast<uint8_t>((i / 2 * 7) & 0x7F);
    }
}

void open_console()
{
    static std::unique_ptr<Host> window = make_window_host();
    set_host(window.get());
    console_init();
}

[[noreturn]] void scene_fades()
{
    open_console();
    fill_screen();
    capture_palette(saved_palette);
    for (;;) {
        fade_out(10);
        fade_in(10);
    }
}

[[noreturn]] void scene_text_fades()
{
    open_console();
    for (int row = 1; row <= 20; ++row) {
        set_text_colour(static_cast<uint8_t>(row % 15 + 1));
        write_text("handle: zed      bbs name: the drel board      art type: ascii");
        write_line_end();
    }
    capture_palette(saved_palette);
    for (;;) {
        fade_out(10);
        fade_in(10);
    }
}

[[noreturn]] void scene_marquee()
{
    open_console();
    fill_screen();
    set_cursor_shape(7, 0);
    const MarqueeSettings settings{25, 11, 70, 0x0F, "p r e s s  a n y  k e y  t o  c o n t i n u e          ", 0, true};
    for (;;)
        run_marquee(settings);
}

[[noreturn]] void scene_key_wait(bool cursor)
{
    open_console();
    write_text("waiting for a key: ");
    if (!cursor)
        set_cursor_shape(7, 0);
    for (;;)
        read_key();
}

struct Use {
    double share;    // of one core
    double wakeups;  // a second
};

// Sample a running process over the window.
Use sample(pid_t pid)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(WARM_UP_S));
    const auto start = std::chrono::steady_clock::now();
    const ThreadTotals before = thread_totals(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(SAMPLE_S));
    const ThreadTotals after = thread_totals(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {static_cast<double>(after.run_ns - before.run_ns) / 1e9 / wall,
            static_cast<double>(after.wakeups - before.wakeups) / wall};
}

// Stop a scene with SIGTERM and report how it ended.
void stop(pid_t pid, const char* name)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM)
        std::fprintf(stderr, "%s did not end with exit code 143 on SIGTERM (status %d)\n", name, status);
}

// A scene's figures; a fade scene's wake-ups are also given a fade step (a frame).
void report(const char* name, Use use, double goal, const char* wakeup_goal, bool per_frame = false)
{
    std::printf("%-36s %5.2f%% of one core (goal < %.0f%%), %5.1f wake-ups a second", name, use.share * 100, goal * 100,
                use.wakeups);
    if (per_frame)
        std::printf(", %.2f a fade step", use.wakeups / 70.086);
    std::printf(" (goal %s)\n", wakeup_goal);
    std::fflush(stdout);
}

void run_scene(const char* name, void (*scene)(), double goal, const char* wakeup_goal, bool per_frame = false)
{
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0)
        scene();
    report(name, sample(pid), goal, wakeup_goal, per_frame);
    stop(pid, name);
}

// Start a built program in a scratch folder with its data and sample it.
std::filesystem::path dist = DIST_DIR;

void run_program(const char* program, const std::vector<const char*>& data, const char* what, double goal,
                 const char* wakeup_goal)
{
    if (!std::filesystem::exists(dist / program)) {
        std::printf("%-40s not built\n", program);
        return;
    }
    char folder_name[] = "/tmp/bench-window-XXXXXX";
    const std::filesystem::path folder = mkdtemp(folder_name);
    for (const char* name : data)
        if (std::filesystem::exists(dist / name))
            std::filesystem::copy_file(dist / name, folder / name);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        execl((dist / program).c_str(), program, nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // its first fades
    report(what, sample(pid), goal, wakeup_goal);
    stop(pid, program);
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "fades")
        scene_fades();
    if (argc > 1 && std::string(argv[1]) == "marquee")
        scene_marquee();
    if (argc > 1)
        dist = argv[1];
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    std::printf("window host CPU (all threads, schedstat) and wake-ups, video driver %s, programs from %s\n",
                driver ? driver : "(SDL's choice)", dist.c_str());
    run_scene("fades, every glyph in every colour", scene_fades, 0.05, "1 a fade step, the limit", true);
    run_scene("fades, 20 lines of text", scene_text_fades, 0.05, "1 a fade step, the limit", true);
    run_scene("marquee", scene_marquee, 0.05, "70, the limit");
    run_scene("key wait, cursor blinking", [] { scene_key_wait(true); }, 0.01, "<= 9: the cursor's blink");
    run_scene("key wait, nothing blinking", [] { scene_key_wait(false); }, 0.01, "0");
    run_program("reqgen-window", {"broadway.fnt"}, "reqgen-window on its title marquee", 0.05, "70, the limit");
    run_program("appgen-window", {"drel1.000", "drel2.000", "drel3.000", "drel4.000"},
                "appgen-window on its first menu", 0.05, "0: a menu waiting for a key");
}
