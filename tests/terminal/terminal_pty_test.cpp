// The terminal host on a pty of its own, with this test as the terminal:
// it answers (or not) the start-up queries, reads (or stops reading) the
// output and replays it on libvterm.
#include "virtual_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The processor time a process has used, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14)
            ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How the program is started: the pty as its controlling terminal (a hang-up
// sends SIGHUP) or only as its descriptors, and stdin the pty or a pipe.
struct PtySetup {
    bool controlling_terminal = true;
    bool stdin_pipe = false;
    // "NAME=value" settings over a plain xterm-256color one with COLORTERM=truecolor.
    std::vector<const char*> environment = {};
    // Keys typed on the terminal before the program starts.
    std::string typed_ahead = {};
    // The program and its arguments.
    std::vector<std::string> command = {DEMO_PATH};
    // The text area in pixels that TIOCGWINSZ reports; 0 none.
    unsigned short pixel_width = 0, pixel_height = 0;
};

struct PtyProgram {
    pid_t pid = -1;
    int master = -1;
    int input = -1;  // the pipe's write end when stdin is a pipe
    std::string output;
    VirtualTerminal terminal{80, 25};

    explicit PtyProgram(PtySetup setup = {})
    {
        winsize size = {25, 80, setup.pixel_width, setup.pixel_height};
        int slave;
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        if (!setup.typed_ahead.empty())
            type(setup.typed_ahead);
        int pipe_ends[2] = {-1, -1};
        if (setup.stdin_pipe) {
            EXPECT_EQ(::pipe(pipe_ends), 0);
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(master);
            if (setup.controlling_terminal) {
                ::login_tty(slave);
            } else {
                ::setsid();
                for (int fd = 0; fd <= 2; ++fd)
                    ::dup2(slave, fd);
                ::close(slave);
            }
            if (setup.stdin_pipe) {
                ::dup2(pipe_ends[0], STDIN_FILENO);
                ::close(pipe_ends[0]);
                ::close(pipe_ends[1]);
            }
            for (const char* name : {"TMUX", "STY", "VTE_VERSION", "KITTY_WINDOW_ID", "KONSOLE_VERSION",
                                     "ALACRITTY_WINDOW_ID", "MLTERM", "XTERM_VERSION", "DREL_COLOUR", "DREL_CHARSET", "LC_ALL"})
                ::unsetenv(name);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("COLORTERM", "truecolor", 1);
            for (const char* setting : setup.environment)
                ::putenv(const_cast<char*>(setting));
            std::vector<char*> argv;
            for (std::string& word : setup.command)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(slave);
        if (setup.stdin_pipe) {
            ::close(pipe_ends[0]);
            input = pipe_ends[1];
        }
    }
    ~PtyProgram()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(master);
        ::close(input);
    }

    // The exit status once the program ends within a time, or -1 while it
    // still runs. The time is the clock's: a read that fails at once (EIO
    // once the other side is closed) does not count as waiting.
    int status_within(int milliseconds)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // What the program wrote last may still wait in the pty: read it out (to the hang-up).
                if (master >= 0)
                    read_until([] { return false; }, 1000);
                return status;
            }
            if (Clock::now() >= end)
                return -1;
            const auto pass = Clock::now() + std::chrono::milliseconds(10);
            if (master >= 0)
                read_until([] { return false; }, 10);
            std::this_thread::sleep_until(pass);
        }
    }

    void type(const std::string& bytes) { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Read output into the emulator until a condition holds or time runs out.
    template <typename Condition>
    bool read_until(Condition condition, int milliseconds = 3000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (!condition()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd fd = {master, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left)) <= 0)
                continue;
            char buffer[65536];
            ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                return condition();
            const std::string bytes(buffer, static_cast<std::size_t>(got));
            output += bytes;
            terminal.feed(bytes);
        }
        return true;
    }

    // Read at most `rate` bytes a second, as a terminal behind a slow line
    // does, until a condition holds, the program's side is closed and read
    // out, or time runs out; whether the condition held.
    template <typename Condition>
    bool read_slowly(int rate, Condition condition, int milliseconds)
    {
        const auto start = Clock::now(), end = start + std::chrono::milliseconds(milliseconds);
        std::size_t taken = 0;
        while (!condition() && Clock::now() < end) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const auto allowed = static_cast<std::size_t>(seconds * rate);
            if (allowed <= taken) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd fd = {master, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, std::min(sizeof buffer, allowed - taken));
            if (got <= 0)
                break;
            taken += static_cast<std::size_t>(got);
            const std::string bytes(buffer, static_cast<std::size_t>(got));
            output += bytes;
            terminal.feed(bytes);
        }
        return condition();
    }

    std::string row_text(int row)
    {
        std::string text;
        for (int column = 0; column < 80; ++column) {
            const uint32_t c = terminal.cell(row, column).chars[0];
            text += c > 0 && c < 128 ? static_cast<char>(c) : c == 0 ? ' ' : '?';
        }
        return text;
    }

    int exit_code()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // How often a text occurs in the output from a place on.
    int count(const std::string& text, std::size_t from = 0) const
    {
        int found = 0;
        for (std::size_t at = from; (at = output.find(text, at)) != std::string::npos; at += text.size())
            ++found;
        return found;
    }

    // The most memory the program has held, in KB (VmHWM).
    long peak_memory_kb() const
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmHWM:"))
                return std::stol(line.substr(6));
        return -1;
    }

    bool rgb_at(int row, int column, bool background, uint8_t r, uint8_t g, uint8_t b)
    {
        VTermScreenCell cell = terminal.cell(row, column);
        VTermColor colour = background ? cell.bg : cell.fg;
        vterm_screen_convert_color_to_rgb(terminal.screen, &colour);
        return colour.rgb.red == r && colour.rgb.green == g && colour.rgb.blue == b;
    }
};

// A terminal known to repaint on a palette change (kitty) that answers the
// palette and mode 2026 queries gets OSC 4 colours, bracketed frames, and at
// exit the palette entry it reported set back to what it reported, each
// other one reset on its own, and the cursor style it reported.
TEST(TerminalPty, AnsweredQueriesPickPaletteModeAndSynchronizedFrames)
{
    PtyProgram program;
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    EXPECT_NE(program.output.find("\x1b]4;1;?\x1b\\"), std::string::npos);
    EXPECT_NE(program.output.find("\x1b[?2026$p"), std::string::npos);
    program.type("\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1bP1$r5 q\x1b\\"
                 "\x1b[?2026;2$y\x1b[?62;22c");
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    EXPECT_NE(program.output.find("\x1b[?2026h"), std::string::npos);
    EXPECT_NE(program.output.find("\x1b]4;4;rgb:00/00/aa\x1b\\"), std::string::npos);
    EXPECT_EQ(program.output.find("38;2;"), std::string::npos);
    EXPECT_TRUE(program.rgb_at(0, 0, true, 0, 0, 0xAA));
    program.type("q");
    program.read_until([] { return false; }, 500);
    EXPECT_EQ(program.exit_code(), 0);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(program.output.find("\x1b]104;" + std::to_string(n) + "\x1b\\") != std::string::npos, n != 1) << n;
    EXPECT_NE(program.output.find("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\"), std::string::npos);
    EXPECT_NE(program.output.find("\x1b[5 q"), std::string::npos);
}

// A terminal that answers the palette query but does not repaint cells on a
// palette change (xterm) gets truecolor, though its children have no COLORTERM.
TEST(TerminalPty, PaletteAnswerAloneDoesNotPickPaletteMode)
{
    PtyProgram program({.environment = {"COLORTERM="}});
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    program.type("\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1bP1$r2 q\x1b\\"
                 "\x1b[?2026;0$y\x1b[?1049;2$y\x1b[1;2R\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    EXPECT_EQ(program.output.find("\x1b]4;4;rgb"), std::string::npos);
    EXPECT_NE(program.output.find("\x1b[48;2;0;0;170m"), std::string::npos);
    program.type("q");
    program.read_until([] { return false; }, 500);
    EXPECT_EQ(program.exit_code(), 0);
    EXPECT_NE(program.output.find("\x1b[2 q"), std::string::npos) << "the cursor style xterm reported is not given back";
}

// rxvt-unicode's exact replies (its OSC 4 replies end in a bare ESC) give
// the first frame at once, in palette mode, with no reply left over as a
// key; at the end each palette entry is set back to what it reported (it
// ignores OSC 104) and the cursor is its steady block again.
TEST(TerminalPty, RxvtUnicodeRepliesGiveTheFirstFrameAtOnce)
{
    PtyProgram program({.environment = {"TERM=rxvt-unicode-256color", "COLORTERM=rxvt-xpm"}});
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    const char* colours[16] = {"0000/0000/0000", "cdcd/0000/0000", "0000/cdcd/0000", "cdcd/cdcd/0000",
                               "0000/0000/cdcd", "cdcd/0000/cdcd", "0000/cdcd/cdcd", "e5e5/e5e5/e5e5",
                               "4d4d/4d4d/4d4d", "ffff/0000/0000", "0000/ffff/0000", "ffff/ffff/0000",
                               "0000/0000/ffff", "ffff/0000/ffff", "0000/ffff/ffff", "ffff/ffff/ffff"};
    std::string replies = "\x1b[>85;95;0c";
    for (int n = 0; n < 16; ++n)
        replies += "\x1b]4;" + std::to_string(n) + ";rgb:" + colours[n] + "\x1b";
    replies += "\x1b[?2026;0$y\x1b[?1049;2$y\x1b[1;2R\x1b[?1;2c";
    const auto replied = Clock::now();
    program.type(replies);
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    const auto first_frame_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - replied).count();
    EXPECT_LT(first_frame_ms, 50) << "the reply parser waited for more";
    std::printf("first frame %lld ms after the replies\n", static_cast<long long>(first_frame_ms));
    EXPECT_NE(program.output.find("\x1b]4;4;rgb:00/00/aa\x1b\\"), std::string::npos);
    EXPECT_TRUE(program.rgb_at(0, 0, true, 0, 0, 0xAA));
    program.read_until([] { return false; }, 200);
    const std::string keys = program.row_text(10);
    ASSERT_NE(keys.find("keys:"), std::string::npos);
    EXPECT_EQ(keys.substr(keys.find("keys:") + 5, 20), std::string(20, ' ')) << "a reply came through as keys";
    program.type("q");
    program.read_until([] { return false; }, 500);
    EXPECT_EQ(program.exit_code(), 0);
    EXPECT_NE(program.output.find("\x1b]4;4;rgb:0000/0000/cdcd\x1b\\"), std::string::npos);
    EXPECT_EQ(program.output.find("\x1b]104"), std::string::npos);
    EXPECT_NE(program.output.find("\x1b[2 q"), std::string::npos) << "no steady block for rxvt-unicode";
}

// A terminal that answers only device attributes gets truecolor without mode 2026, right away.
TEST(TerminalPty, UnansweredQueriesGiveTruecolor)
{
    PtyProgram program;
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    program.type("\x1b[?62;22c");
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    EXPECT_EQ(program.output.find("\x1b[?2026h"), std::string::npos);
    EXPECT_NE(program.output.find("\x1b[48;2;0;0;170m"), std::string::npos);
    EXPECT_TRUE(program.rgb_at(0, 0, true, 0, 0, 0xAA));
}

// Where the cursor style is neither reported nor known (qterminal, Eterm),
// it is never changed: no DECSCUSR in the run or at its end. Eterm, which
// answers only the position report, gets its own 16 colours.
TEST(TerminalPty, UnknownCursorStyleIsLeftAlone)
{
    const struct {
        const char* name;
        PtySetup setup;
        const char* replies;
        const char* colour_sign;  // a background of colour 1 (blue) in the mode it gets
    } cases[] = {
        {"qterminal", {.environment = {"COLORTERM=truecolor"}}, "\x1b[>0;115;0c\x1b[1;2R\x1b[?1;2c",
         "\x1b[48;2;0;0;170m"},
        {"Eterm", {.environment = {"TERM=Eterm", "COLORTERM=Eterm"}}, "\x1b[1;2R", "44m"},
    };
    for (const auto& c : cases) {
        PtyProgram program(c.setup);
        ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; })) << c.name;
        program.type(c.replies);
        ASSERT_TRUE(
            program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }))
            << c.name;
        program.type("q");
        EXPECT_EQ(program.status_within(5000), 0) << c.name;
        program.read_until([] { return false; }, 100);
        EXPECT_NE(program.output.find(c.colour_sign), std::string::npos) << c.name;
        EXPECT_FALSE(std::regex_search(program.output, std::regex("\x1b\\[[-0-9]* q")))
            << c.name << ": the cursor style was changed";
        EXPECT_NE(program.output.find("\x1b[?1049l"), std::string::npos) << c.name;
    }
}

// A terminal that stops reading never holds up the fades: frames are dropped, and the latest state still arrives.
TEST(TerminalPty, StalledTerminalDropsFramesAndCatchesUp)
{
    PtyProgram program;
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    program.type("\x1b[?2026;2$y\x1b[?62;22c");
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    const std::size_t fade_from = program.output.size();
    program.type("fz");  // a fade out and in: 128 frames of new colours, then the echo of z
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    ASSERT_TRUE(program.read_until([&] { return program.row_text(10).find("keys: z") != std::string::npos; }, 5000))
        << program.row_text(10);
    program.read_until([] { return false; }, 100);
    int frames = 0;
    for (std::size_t at = fade_from; (at = program.output.find("\x1b[?2026h", at)) != std::string::npos; ++at)
        ++frames;
    EXPECT_LT(frames, 100) << "every fade frame was sent: the fade waited for the terminal";
    EXPECT_TRUE(program.rgb_at(0, 0, true, 0, 0, 0xAA)) << "the palette after the fade is not shown";
    EXPECT_TRUE(program.rgb_at(0, 1, false, 0xFF, 0xFF, 0xFF));
}

// A paste longer than the key queue, typed while the program does not read
// keys, neither spins the host (the bytes wait in the decoder, not for the
// escape timeout) nor loses a key.
TEST(TerminalPty, PasteLongerThanTheQueueWaitsWithoutSpinning)
{
    PtyProgram program;
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    program.type("\x1b[?62;22c");
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    // Three fades, about 5.5 s, with the queue full behind them; then 300 keys are echoed.
    program.type("fff" + std::string(299, 'a') + "b");
    const double cpu_before = cpu_seconds(program.pid);
    program.read_until([] { return false; }, 5000);
    const double cpu_used = cpu_seconds(program.pid) - cpu_before;
    EXPECT_LT(cpu_used, 1.0) << "the host spun while the key queue was full";
    ASSERT_TRUE(program.read_until([&] { return program.row_text(13).find('b') != std::string::npos; }, 5000))
        << program.row_text(13);
    int keys = 0;
    for (int row = 10; row < 14; ++row)
        for (char c : program.row_text(row))
            keys += c == 'a';
    EXPECT_EQ(keys, 299);
}

}  // namespace

namespace {

// Guards against the quit key waiting behind a full key queue: pasted behind
// 300 keys during a fade, it still ends the program at once.
TEST(TerminalPty, QuitKeyActsBehindAFullQueue)
{
    PtyProgram program;
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    program.type("\x1b[?62;22c");
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    program.type("fff" + std::string(299, 'a') + "\x1c");
    // The three fades alone take 5.5 s.
    const int status = program.status_within(3000);
    ASSERT_NE(status, -1) << "still running 3 s after the quit key";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 131) << status;
}

}  // namespace

namespace {

// Guards against the bell being drawn as a glyph or lost: character 7
// reaches the terminal as its bell, and moves nothing.
TEST(TerminalPty, BellSoundsTheTerminalsBell)
{
    PtyProgram program;
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    program.type("\x1b[?62;22c");
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    const std::size_t before = program.output.size();
    program.type("g");
    EXPECT_TRUE(program.read_until([&] { return program.output.find('\a', before) != std::string::npos; }));
}

}  // namespace

namespace {

// Guards against a program that outlives its terminal: a terminal that goes
// away without SIGHUP (the pty is not the controlling terminal), in a key
// poll loop or in a key wait with stdin a live pipe, is a hang-up: exit 129
// at once, not a marquee running for ever.
TEST(TerminalPty, TerminalGoneWithoutSighupIsAHangUp)
{
    const struct {
        const char* name;
        PtySetup setup;
        const char* keys;
    } cases[] = {{"marquee polling, stdin the pty", {false, false}, "m"},
                 {"waiting for a key, stdin a live pipe", {false, true}, ""}};
    for (const auto& c : cases) {
        PtyProgram program(c.setup);
        if (!c.setup.stdin_pipe) {
            ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
            program.type("\x1b[?62;22c");
        }
        ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }))
            << c.name;
        program.type(c.keys);
        program.read_until([] { return false; }, 300);
        ::close(program.master);
        program.master = -1;
        const int status = program.status_within(5000);
        ASSERT_NE(status, -1) << c.name << ": still running 5 s after its terminal went away";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 129) << c.name << ": status " << status;
    }
}

// Guards against a key poll loop spinning for ever once stdin (a pipe) has
// ended while the terminal lives: the poll is run-time error 161, as a key
// wait is, and the terminal is given back with the report on it.
TEST(TerminalPty, EndOfInputInAKeyPollIsError161)
{
    PtyProgram program({true, true});
    ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }));
    ASSERT_EQ(::write(program.input, "m", 1), 1);
    program.read_until([] { return false; }, 300);
    ::close(program.input);
    program.input = -1;
    const int status = program.status_within(5000);
    ASSERT_NE(status, -1) << "the marquee still runs 5 s after the end of input";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 161) << status;
    const std::size_t left = program.output.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << "the terminal was not given back";
    EXPECT_NE(program.output.find("Runtime error 161 at ", left), std::string::npos);
}

}  // namespace

namespace {

// kitty's replies at start: its graphics answer, the position report (UTF-8), the fence.
constexpr const char* KITTY_PICTURE_REPLIES = "\x1b_Gi=31;OK\x1b\\\x1b[1;2R\x1b[?62;22c";

// Answer the start-up queries as kitty and wait for the first picture frame;
// `started` is where the output after the queries begins.
void show_kitty_picture(PtyProgram& program, std::size_t& started)
{
    ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
    started = program.output.size();
    program.type(KITTY_PICTURE_REPLIES);
    ASSERT_TRUE(program.read_until([&] { return program.count("\x1b[6n", started) == 1; }));
}

// Each picture frame ends with a cursor position request, and the next frame
// waits for its answer: a terminal slow to draw (here one that does not
// answer) has at most one frame in flight, however many the fade makes,
// and the frame after the answer comes at once.
TEST(TerminalPty, PictureFramesWaitForTheTerminalToDrawThem)
{
    PtyProgram program({.environment = {"DREL_PICTURE=kitty"}, .pixel_width = 1440, .pixel_height = 800});
    std::size_t started = 0;
    ASSERT_NO_FATAL_FAILURE(show_kitty_picture(program, started));
    EXPECT_EQ(program.count("\x1b_Ga=T,", started), 25) << "the first frame is every row";
    program.type("f");  // a fade: 64 frames of new colours, each wanting to go
    const std::size_t first_frame_end = program.output.size();
    program.read_until([] { return false; }, 400);
    EXPECT_EQ(program.count("\x1b_Ga=T,", first_frame_end), 0) << "a frame went out behind one not yet drawn";
    EXPECT_LT(program.output.size() - first_frame_end, 64u) << "bytes in flight";
    program.type("\x1b[1;1R");
    ASSERT_TRUE(program.read_until([&] { return program.count("\x1b[6n", first_frame_end) == 1; }, 2000))
        << "no frame after the answer";
    EXPECT_GT(program.count("\x1b_Ga=T,", first_frame_end), 0);
    program.type("\x1b[1;1Rq");
    ASSERT_EQ(program.status_within(5000), 0);
}

// A terminal that answered at start but stops answering the frames' requests
// (a multiplexer between, a lost reply) costs one wait: the frames after it
// go at the fade's pace, and wait again once the terminal answers again.
TEST(TerminalPty, PictureFramesStopWaitingForATerminalThatNoLongerAnswers)
{
    PtyProgram program({.environment = {"DREL_PICTURE=kitty"}, .pixel_width = 1440, .pixel_height = 800});
    std::size_t started = 0;
    ASSERT_NO_FATAL_FAILURE(show_kitty_picture(program, started));
    program.type("f");  // 64 frames of a fade, none of them answered
    const std::size_t fade_start = program.output.size();
    ASSERT_TRUE(program.read_until([&] { return program.count("\x1b[6n", fade_start) >= 12; }, 8000))
        << "each frame waited for a lost answer: " << program.count("\x1b[6n", fade_start) << " frames";
    program.type("\x1b[1;1Rf");  // an answer again, then a fade
    const std::size_t answered = program.output.size();
    ASSERT_TRUE(program.read_until([&] { return program.count("\x1b[6n", answered) >= 1; }));
    const std::size_t waiting = program.output.size();
    program.read_until([] { return false; }, 300);
    EXPECT_EQ(program.count("\x1b_Ga=", waiting), 0) << "a frame went out behind one not yet drawn";
    program.type("\x1b[1;1Rq");
    ASSERT_EQ(program.status_within(5000), 0);
}

// Whatever sizes the terminal reports (2147483647 pixels for the text area,
// a cell, the sixel area and the largest sixel image), the picture is
// drawn at a bounded size: the program neither aborts nor holds more than a
// bounded amount of memory, and gives the terminal back at the end.
TEST(TerminalPty, HugeReportedSizesKeepThePictureBounded)
{
    constexpr const char* HUGE = "\x1b[4;2147483647;2147483647t\x1b[6;2147483647;2147483647t"
                                 "\x1b[?2;0;2147483647;2147483647S\x1b[?2;0;2147483647;2147483647S"
                                 "\x1b[?1;0;2147483647S\x1b_Gi=31;OK\x1b\\\x1b[1;2R\x1b[?62;4;22c";
    for (const char* way : {"DREL_PICTURE=kitty", "DREL_PICTURE=sixel"}) {
        SCOPED_TRACE(way);
        PtyProgram program({.environment = {way}});
        ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; }));
        const std::size_t started = program.output.size();
        program.type(HUGE);
        // Frames answered as they come, through a fade.
        ASSERT_TRUE(program.read_until([&] { return program.count("\x1b[6n", started) == 1; }, 5000));
        program.type("f");
        for (int frames = 1; frames < 20; ++frames) {
            program.type("\x1b[1;1R");
            ASSERT_TRUE(program.read_until([&] { return program.count("\x1b[6n", started) > frames; }, 5000))
                << "frame " << frames;
        }
        EXPECT_LT(program.peak_memory_kb(), 200 * 1024) << "KB";
        program.type("\x1b[1;1Rq");
        EXPECT_EQ(program.status_within(5000), 0);
        EXPECT_NE(program.output.find("\x1b[?1049l", started), std::string::npos) << "the screen not given back";
    }
}

// Guards against keys typed while the program starts being thrown away
// (raw mode set with a flush of the input): they are the first keys the
// program reads, in the terminal and in a door on the local terminal.
TEST(TerminalPty, KeysTypedBeforeTheStartAreKept)
{
    char folder_name[] = "/tmp/drel-typed-ahead-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_name), nullptr);
    const std::string folder = folder_name, drop = folder + "/door32.sys";
    std::ofstream(drop) << "0\r\n0\r\n0\r\nLocal BBS\r\n1\r\nThe Sysop\r\nsysop\r\n10\r\n30\r\n1\r\n1\r\n";
    const struct {
        const char* name;
        PtySetup setup;
        int row;
        const char* shown;  // on that row once the keys are taken
    } cases[] = {
        {"the terminal", {.typed_ahead = "ab"}, 10, "keys: ab"},
        {"a door on the local terminal (comm type 0)",
         {.typed_ahead = "x", .command = {REQGEN_PATH, "--door", drop}},
         -1,
         "handle:"},
    };
    for (const auto& c : cases) {
        PtyProgram program(c.setup);
        ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; })) << c.name;
        program.type("\x1b[?62;22c");
        const bool shown = program.read_until(
            [&] {
                for (int row = 0; row < 25; ++row)
                    if ((c.row < 0 || row == c.row) && program.row_text(row).find(c.shown) != std::string::npos)
                        return true;
                return false;
            },
            8000);
        EXPECT_TRUE(shown) << c.name << ": the keys typed before the start were lost";
    }
    std::filesystem::remove_all(folder);
}

// Guards against a terminal left on the alternate screen with its cursor
// hidden when the program ends while the terminal is far behind: a slow
// reader (1000 bytes a second) in the middle of fades, and one that has
// stopped reading. The program ends at once; once the terminal has read
// what was sent, it is on its normal screen with the cursor shown.
TEST(TerminalPty, SlowOrStalledTerminalIsGivenBackAtTheEnd)
{
    const struct {
        const char* name;
        int rate;  // bytes a second the terminal reads; 0: it stops reading
        const char* end;  // the quit key, or SIGTERM
    } cases[] = {
        {"a slow terminal, the quit key", 1000, "\x1c"},
        {"a slow terminal, SIGTERM", 1000, nullptr},
        {"a stalled terminal, the quit key", 0, "\x1c"},
        {"a stalled terminal, SIGTERM", 0, nullptr},
    };
    for (const auto& c : cases) {
        PtyProgram program;
        ASSERT_TRUE(program.read_until([&] { return program.output.find("\x1b[c") != std::string::npos; })) << c.name;
        program.type("\x1b[?62;22c");
        ASSERT_TRUE(program.read_until([&] { return program.row_text(0).find("drel terminal demo") != std::string::npos; }))
            << c.name;
        program.type("fff");  // three fades of whole repaints: far more than the terminal takes
        // Until the terminal's buffers are full: the program's writes stop growing.
        auto written = [&] {
            std::ifstream io("/proc/" + std::to_string(program.pid) + "/io");
            std::string key;
            long long value = 0;
            while (io >> key >> value)
                if (key == "wchar:")
                    return value;
            return 0LL;
        };
        long long last = -1;
        for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
            if (c.rate > 0)
                program.read_slowly(c.rate, [] { return false; }, 500);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long long now = written();
            if (now - last < (c.rate > 0 ? 2 * c.rate : 1))
                break;
            last = now;
        }
        if (c.end)
            program.type(c.end);
        else
            ::kill(program.pid, SIGTERM);
        const auto asked = Clock::now();
        int status = -1;
        while (status == -1 && Clock::now() - asked < std::chrono::seconds(5)) {
            if (c.rate > 0)
                program.read_slowly(c.rate, [] { return false; }, 50);
            int got = 0;
            if (::waitpid(program.pid, &got, WNOHANG) == program.pid) {
                status = got;
                program.pid = -1;
            } else if (c.rate == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_NE(status, -1) << c.name << ": still running 5 s after it was asked to end";
        const double ended_s = std::chrono::duration<double>(Clock::now() - asked).count();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.end ? 131 : 143)) << c.name << ": status " << status;
        // What the terminal still has to read: a slow line's backlog, then the give-back.
        const bool given_back = program.read_slowly(
            c.rate > 0 ? c.rate : 1'000'000, [&] { return false; }, 30000);
        (void)given_back;
        const double restored_s = std::chrono::duration<double>(Clock::now() - asked).count();
        std::printf("%s: ended %.2f s after it was asked, the terminal read the rest by %.2f s\n", c.name, ended_s,
                    restored_s);
        EXPECT_FALSE(program.terminal.alternate_screen) << c.name << ": left on the alternate screen";
        EXPECT_TRUE(program.terminal.cursor_visible) << c.name << ": the cursor left hidden";
        EXPECT_NE(program.output.rfind("\x1b[?25h"), std::string::npos) << c.name;
    }
}

}  // namespace
