// Figures for the terminal host: bytes per frame for the typical changes
// (full repaint, no change, an echoed key, fade steps, a marquee step) in
// each colour mode and for the door's BBS clients, the time from exec to the
// first byte and the first frame on a pty, and the CPU (all threads,
// /proc/PID/task/*/schedstat) of reqgen at its title's marquee and on its
// form waiting for a key.
//
//   terminal_bench [PROGRAM [IMAGE]]
//
// PROGRAM is the program to run (default: this build's reqgen); IMAGE a raw
// screen image of at least 4000 bytes (default: a generated logo-style
// screen of block letters, shades and text).
#include "console.h"
#include "door/bbs_frame.h"
#include "terminal/colours.h"
#include "terminal/terminal_frame.h"
#include "thread_figures.h"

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
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Column and row count from 1, as on the screen: column 20 of row 15 becomes (14 * 80 + 19) * 2 =
// 2278 for the character and 2279 for the attribute. There is no range check, so callers must stay
// within 80 by 25.
void set_cell(Display& model, int column, int row, uint8_t character, uint8_t attribute)
{
    model.screen_buffer[((row - 1) * 80 + column - 1) * 2] = character;
    model.screen_buffer[((row - 1) * 80 + column - 1) * 2 + 1] = attribute;
}

// A screen like the programs' title art: block letters with a colour ramp
// from top to bottom, shaded edges, a dark grey shadow, boxed text below.
Display logo_screen()
{
    Display model = {};
    std::memcpy(model.dac, standard_palette.data(), PALETTE_BYTES);
    // Every cell gets a space in attribute 7 first, so cells the art leaves alone hold a real
    // blank rather than character 0. Index 81 lands on column 2 of row 2.
    for (int i = 0; i < 2000; ++i)
        set_cell(model, i % 80 + 1, i / 80 + 1, ' ', 0x07);
    // One attribute for each of the 12 art rows; a taller logo needs a longer ramp, since it is
    // indexed by row - 1.
    static const uint8_t ramp[] = {15, 15, 11, 11, 11, 3, 3, 3, 9, 9, 1, 1};
    for (int row = 1; row <= 12; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // The 80 columns split into four letters of 20; x is the offset inside one, so column
            // 41 is letter 2 with x 0.
            const int letter = (column - 1) / 20, x = (column - 1) % 20;
            // Each letter is a hollow box: two sides four cells wide, a bar at the bottom from row
            // 10, and a bar at the top that is three rows high for even letters and four for odd
            // ones.
            const bool stroke = x >= 2 && x <= 17 && ((x < 6 || x > 13) || row <= 3 + letter % 2 || row >= 10);
            const bool edge = !stroke && x >= 1 && x <= 18 && (x == 1 || x == 18 || row == 4 + letter % 2 || row == 9);
            if (stroke)
                set_cell(model, column, row, row % 2 ? 219 : 223, static_cast<uint8_t>(ramp[row - 1]));
            else if (edge)
                set_cell(model, column, row, static_cast<uint8_t>(176 + (x + row) % 3), 0x08);
        }
    }
    for (int column = 1; column <= 80; ++column) {
        set_cell(model, column, 14, 205, 0x09);
        set_cell(model, column, 24, 205, 0x09);
    }
    const char* lines[] = {"handle: ", "bbs name: ", "bbs sysop: ", "bbs number: ", "bbs software: ",
                           "info 1: ", "info 2: ", "info 3: "};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; lines[i][k]; ++k)
            set_cell(model, 4 + k, 15 + i, static_cast<uint8_t>(lines[i][k]), i % 2 ? 0x0B : 0x03);
    // The cursor stands on the cell where print_frame_figures types its character; move both
    // together, or the echo figure gains a cursor jump.
    model.cursor_column = 20;
    model.cursor_row = 15;
    model.cursor_start = 6;
    model.cursor_end = 7;
    return model;
}

// One way of sending frames: the terminal's colour modes, and the door's two kinds of BBS client.
struct Output {
    // The member bbs selects the encoder in frame_bytes: mode is read only when it is false,
    // colours only when it is true, so the table leaves the other one as {}.
    const char* name;
    ColourMode mode;
    bool bbs;
    BbsColours colours;
};

const Output OUTPUTS[] = {
    {"truecolor", ColourMode::TRUECOLOR, false, {}},
    {"256 colours", ColourMode::COLOURS_256, false, {}},
    {"OSC 4 palette", ColourMode::PALETTE_16, false, {}},
    {"BBS 16 colours", {}, true, BbsColours::NEAREST_16},
    {"CTerm palette", {}, true, BbsColours::PALETTE},
};

// Snapshots both screens and counts the bytes the chosen encoder produces to get from one to the
// other; nothing is sent anywhere. With from_nothing the old side is an empty FrameSnapshot, which
// stands for a terminal whose contents are not known yet, hence a full repaint.
std::size_t frame_bytes(const Display& before, const Display& after, const Output& output, bool from_nothing = false,
                        int64_t frame_before = 0, int64_t frame_after = 0)
{
    FrameSnapshot a, b;
    take_snapshot(before, 80, 25, frame_before, a);
    take_snapshot(after, 80, 25, frame_after, b);
    std::string out;
    if (output.bbs)
        encode_bbs_frame(from_nothing ? FrameSnapshot{} : a, b, output.colours, Charset::CP437, out);
    else
        encode_frame(from_nothing ? FrameSnapshot{} : a, b, output.mode, false, out);
    return out.size();
}

// Scales from standard_palette, not from the model's present colours, so repeated calls do not add
// up. Level 63 is the full palette; a component of 42 becomes 41 at level 62, 21 at 32 and 20 at
// 31. The cells stay as they are, so a fade step is purely a palette change.
void scale_palette(Display& model, int level)
{
    for (std::size_t i = 0; i < PALETTE_BYTES; ++i)
        model.dac[i] = static_cast<uint8_t>(standard_palette[i] * level / 63);
}

void print_frame_figures(const Display& image)
{
    std::printf("bytes per frame (without the 16 bytes of mode 2026; BBS columns: the door's frames, before\n"
                "telnet doubles any byte 255)\n");
    std::printf("  %-44s", "frame");
    for (const Output& output : OUTPUTS)
        std::printf(" %15s", output.name);
    std::printf("\n");
    // Prints one table line, calling bytes_of once for each entry of OUTPUTS in the order of the
    // headings, which keeps the columns aligned.
    auto row = [&](const char* name, auto bytes_of) {
        std::printf("  %-44s", name);
        for (const Output& output : OUTPUTS)
            std::printf(" %15zu", bytes_of(output));
        std::printf("\n");
    };
    row("full repaint of the image (target <= 24576)", [&](const Output& output) { return frame_bytes(image, image, output, true); });
    row("no change (target 0)", [&](const Output& output) { return frame_bytes(image, image, output); });
    Display typed = image;
    set_cell(typed, 20, 15, 'k', 0x07);
    // A typed key changes the cursor as well as the cell, so both belong in the echo's cost.
    typed.cursor_column = 21;
    row("echo of one typed character (target <= 64)", [&](const Output& output) { return frame_bytes(image, typed, output); });
    Display dimmer = image, mid = image, mid_next = image;
    scale_palette(dimmer, 62);
    scale_palette(mid, 32);
    scale_palette(mid_next, 31);
    row("fade step 63 -> 62 (OSC 4, CTerm < 1024)", [&](const Output& output) { return frame_bytes(image, dimmer, output); });
    // Both sides are already dimmed here, unlike the row above, which starts from the full
    // palette.
    row("fade step 32 -> 31", [&](const Output& output) { return frame_bytes(mid, mid_next, output); });
    Display marquee_before = image, marquee_after = image;
    const char* message = "   drel: ansi, ascii, vga and rip art for your board   ";
    const int length = static_cast<int>(std::strlen(message));
    // The second screen shows the text one character further on: column 10 holds message[10]
    // before and message[11] after. The message has 55 characters, so the remainder wraps it at
    // column 55 and fills the rest of the stretch.
    for (int column = 10; column <= 70; ++column) {
        set_cell(marquee_before, column, 25, static_cast<uint8_t>(message[column % length]), 0x0E);
        set_cell(marquee_after, column, 25, static_cast<uint8_t>(message[(column + 1) % length]), 0x0E);
    }
    row("marquee step, one row stretch (target <= 1024)",
        [&](const Output& output) { return frame_bytes(marquee_before, marquee_after, output); });
    Display noise = image;
    // The fixed seed gives the same noise in each run, so figures from different builds can be
    // compared. The unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245 + 12345;
        // Character and attribute come from separate bytes of the seed; the mask clears the
        // attribute's top bit, leaving background colours 0 to 7.
        set_cell(noise, i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24) & 0x7F);
    }
    row("full repaint of random cells (worst case)", [&](const Output& output) { return frame_bytes(noise, noise, output, true); });
}

// A program on a new pty of 80x25; `answer` replies to the device-attributes request.
struct PtyRun {
    pid_t pid = -1;
    int master = -1;
    Clock::time_point exec_time;
};

// Returns once the child has reached exec, with exec_time set, so that the start-up figures leave
// out the fork and the pty's setup. The caller owns the child and the master descriptor and gives
// both up through stop.
PtyRun start_on_pty(const char* program)
{
    PtyRun run;
    winsize size = {25, 80, 0, 0};
    int slave;
    if (::openpty(&run.master, &slave, nullptr, nullptr, &size) < 0) {
        std::perror("openpty");
        std::exit(1);
    }
    int exec_pipe[2];
    // The close-on-exec flag is what makes the pipe a signal: a successful exec closes the child's
    // write end. If exec fails, the child's exit closes it instead, so the parent does not hang.
    if (::pipe2(exec_pipe, O_CLOEXEC) < 0)
        std::exit(1);
    run.pid = ::fork();
    if (run.pid == 0) {
        ::close(run.master);
        ::close(exec_pipe[0]);
        ::login_tty(slave);
        ::setenv("COLORTERM", "truecolor", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    ::close(exec_pipe[1]);
    char byte;
    // No byte is ever written, so the read ends with 0 when the last write end closes. The parent
    // must have closed its own copy before this, or it would wait forever; only an interrupted
    // read is repeated.
    while (::read(exec_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    run.exec_time = Clock::now();  // the pipe closes at exec
    ::close(exec_pipe[0]);
    return run;
}

// Read what the program sends for a while, answering device attributes if asked.
std::string drain(PtyRun& run, int milliseconds, bool answer, std::string* first_frame_marker = nullptr,
                  double* first_byte_ms = nullptr, double* first_frame_ms = nullptr)
{
    // Everything received is kept and searched as a whole, so a sequence split over two reads is
    // still found.
    std::string seen;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    bool answered = false;
    while (Clock::now() < end) {
        pollfd fd = {run.master, POLLIN, 0};
        // Worked out afresh on each pass. The clock may pass the end after the loop's test, and a
        // negative timeout would make poll wait without limit, hence the clamp to 0 below.
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (::poll(&fd, 1, std::max(left, 0)) <= 0)
            continue;
        char buffer[65536];
        ssize_t got = ::read(run.master, buffer, sizeof buffer);
        // On Linux, reading the master fails once the program has ended and its side is closed, so
        // the drain can finish before its time is up.
        if (got <= 0)
            break;
        const auto now = Clock::now();
        // Must come before the append, because an empty seen is what marks the first read.
        if (seen.empty() && first_byte_ms)
            *first_byte_ms = std::chrono::duration<double, std::milli>(now - run.exec_time).count();
        seen.append(buffer, static_cast<std::size_t>(got));
        if (answer && !answered && seen.find("\x1b[c") != std::string::npos) {
            [[maybe_unused]] ssize_t w = ::write(run.master, "\x1b[?62;22c", 9);
            answered = true;
        }
        // Only a negative value is overwritten, so callers have to start it at -1, and later
        // repaints leave the first time alone.
        if (first_frame_marker && first_frame_ms && *first_frame_ms < 0 && seen.find(*first_frame_marker) != std::string::npos)
            *first_frame_ms = std::chrono::duration<double, std::milli>(now - run.exec_time).count();
    }
    return seen;
}

void stop(PtyRun& run)
{
    ::kill(run.pid, SIGTERM);
    // Keeps reading while the program shuts down, so that its last output cannot fill the pty and
    // block it before waitpid.
    drain(run, 100, false);
    int status;
    ::waitpid(run.pid, &status, 0);
    ::close(run.master);
}

// The CPU share of a program over 6 s of what it does now.
void print_cpu_share(PtyRun& run, const char* phase, const char* goal)
{
    const long long before = thread_totals(run.pid).run_ns;
    const auto start = Clock::now();
    // The output has to be read during the measurement: a full pty would stall the program and
    // make its CPU share look too low.
    drain(run, 6000, false);
    // The real time is measured, since the drain may end early or late. 60 ms of run time over 6 s
    // prints as 1.00%.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("CPU %s: %.2f%% of one core over %.1f s (%s)\n", phase,
                100.0 * static_cast<double>(thread_totals(run.pid).run_ns - before) / (seconds * 1e9), seconds, goal);
}

// reqgen at its title's marquee, then on its form waiting for the first answer.
void print_cpu_figures(const char* program)
{
    PtyRun run = start_on_pty(program);
    drain(run, 2500, true);  // the start-up, the title fading in
    print_cpu_share(run, "at the title's marquee", "goal < 2%");
    [[maybe_unused]] ssize_t n = ::write(run.master, "x", 1);
    drain(run, 2500, false);  // the title fading out, the form in
    print_cpu_share(run, "on the form waiting for a key", "goal < 0.5%");
    stop(run);
}

void print_startup_figures(const char* program)
{
    for (bool answer : {true, false}) {
        std::vector<double> first_bytes, first_frames;
        // Fewer runs, each with a longer drain, when the request goes unanswered.
        const int runs = answer ? 20 : 5;
        for (int i = 0; i < runs; ++i) {
            PtyRun run = start_on_pty(program);
            // A run that never shows a byte or the marker keeps -1 and sorts to the front.
            double first_byte = -1, first_frame = -1;
            std::string marker = "\x1b[2J";
            drain(run, answer ? 300 : 500, answer, &marker, &first_byte, &first_frame);
            first_bytes.push_back(first_byte);
            first_frames.push_back(first_frame);
            stop(run);
        }
        // Sorting puts the maximum last and the median at size / 2: the 11th of 20 values, or the
        // 3rd of 5.
        std::sort(first_bytes.begin(), first_bytes.end());
        std::sort(first_frames.begin(), first_frames.end());
        std::printf("start-up, terminal %s device attributes (%d runs): exec -> first byte median %.2f ms, max "
                    "%.2f ms (target < 50); exec -> first frame median %.2f ms, max %.2f ms\n",
                    answer ? "answering" : "never answering", runs, first_bytes[first_bytes.size() / 2],
                    first_bytes.back(), first_frames[first_frames.size() / 2], first_frames.back());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const char* program = argc > 1 ? argv[1] : REQGEN_PATH;
    Display image = logo_screen();
    if (argc > 2) {
        std::ifstream in(argv[2], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < SCREEN_BYTES) {
            std::fprintf(stderr, "%s: an image needs at least 4000 bytes\n", argv[2]);
            return 1;
        }
        // Only the cells are replaced, and bytes beyond SCREEN_BYTES are ignored; the palette and
        // cursor from logo_screen stay, and the fade and echo rows rely on them.
        std::memcpy(image.screen_buffer, bytes.data(), SCREEN_BYTES);
    }
    print_frame_figures(image);
    std::printf("program: %s\n", program);
    print_startup_figures(program);
    print_cpu_figures(program);
    return 0;
}
