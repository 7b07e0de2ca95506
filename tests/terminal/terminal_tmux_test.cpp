// Real runs in a terminal: a small program over the console model, reqgen
// and appgen, inside a detached tmux pane of 80x25, in a
// UTF-8 locale with COLORTERM=truecolor. The pane's shell records `stty -g`
// before and after the run and the exit code; pipe-pane records every byte
// the program sent.
#include "file_contents.h"
#include "shell_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One tmux server of its own, one 80x25 pane running a program under a recording shell.
class Pane {
public:
    Pane(const std::string& program, const std::string& stdin_from = "")
    {
        folder_ = fs::temp_directory_path() /
                  ("drel-tmux-" + std::to_string(::getpid()) + "-" + std::to_string(count_++));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        socket_ = folder_.filename().string();
        const std::string f = folder_.string();
        std::string script = "while [ ! -e " + f + "/go ]; do sleep 0.01; done; stty -g > " + f + "/before; " +
                             "export DEMO_PID_FILE=" + f + "/pid; " + stdin_from + program + "; echo \"exit=$?\"; stty -g > " +
                             f + "/after; touch " + f + "/done; sleep 600";
        tmux("new-session -d -x 80 -y 25 -s run " + shell_quoted("sh -c " + shell_quoted(script)));
        tmux("pipe-pane -t run -o " + shell_quoted("cat > " + f + "/output"));
        std::ofstream(folder_ / "go").put('\n');
    }
    ~Pane()
    {
        tmux("kill-server");
        fs::remove_all(folder_);
    }

    std::string tmux(const std::string& arguments) const
    {
        return run("SHELL=/bin/sh LC_ALL=C.UTF-8 COLORTERM=truecolor tmux -u -f /dev/null -L " + socket_ + " " + arguments +
                   " 2>/dev/null");
    }
    std::string screen() const { return tmux("capture-pane -p -t run"); }
    void keys(const std::string& arguments) const { tmux("send-keys -t run " + arguments); }

    // Wait until a condition holds, five seconds at most.
    template <typename Condition>
    bool wait_for(Condition condition) const
    {
        for (int i = 0; i < 500; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool wait_for_text(const std::string& text) const
    {
        return wait_for([&] { return screen().find(text) != std::string::npos; });
    }
    bool wait_for_end() const
    {
        return wait_for([&] { return fs::exists(folder_ / "done"); });
    }
    int pid() const
    {
        wait_for([&] { return !read_file(folder_ / "pid").empty(); });
        return std::atoi(read_file(folder_ / "pid").c_str());
    }
    std::string file(const char* name) const { return read_file(folder_ / name); }

private:
    static inline int count_ = 0;
    fs::path folder_;
    std::string socket_;
};

struct WayOut {
    const char* name;
    const char* stdin_from;  // a redirection before the program, or ""
    const char* action;      // keys for send-keys, or "TERM"/"HUP" for a signal
    int exit_code;
    const char* normal_screen;  // text on the normal screen after the run
    const char* recorded;       // bytes the program must have sent before leaving the screen
};

const WayOut WAYS_OUT[] = {
    {"normal end", "", "q", 0, "exit=0", ""},
    {"run-time error", "", "e", 2, "Runtime error 002 at ", ""},
    {"Ctrl-Break", "", "C-c", 255, "exit=255", "^C"},
    {"SIGTERM", "", "TERM", 143, "exit=143", ""},
    {"SIGHUP", "", "HUP", 129, "exit=129", ""},
    {"Ctrl-\\", "", "'C-\\'", 131, "exit=131", ""},
    {"end of input", ": | ", "", 161, "Runtime error 161 at ", "drel terminal demo"},
    // SIGXFSZ at its default, as `ulimit -f` leaves it: the write fails instead of killing the program.
    {"a file over the size limit", "cd \"${DEMO_PID_FILE%/*}\" && prlimit --fsize=100 ", "o", 101,
     "Runtime error 101 at ", ""},
};

// Every way out gives the terminal back exactly as it was: termios, normal screen, cursor, colours.
TEST(TerminalTmux, EveryWayOutRestoresTheTerminal)
{
    SKIP_WITHOUT("tmux");
    for (const WayOut& way : WAYS_OUT) {
        SCOPED_TRACE(way.name);
        Pane pane(DEMO_PATH, way.stdin_from);
        const std::string action = way.action;
        if (!action.empty()) {
            ASSERT_TRUE(pane.wait_for_text("drel terminal demo"));
            EXPECT_EQ(pane.tmux("display -p -t run '#{alternate_on}'"), "1\n");
        }
        if (action == "TERM" || action == "HUP")
            ::kill(pane.pid(), action == "TERM" ? SIGTERM : SIGHUP);
        else if (!action.empty())
            pane.keys(action);
        ASSERT_TRUE(pane.wait_for_end()) << pane.screen();
        const std::string screen = pane.screen();
        EXPECT_NE(screen.find("exit=" + std::to_string(way.exit_code)), std::string::npos) << screen;
        EXPECT_NE(screen.find(way.normal_screen), std::string::npos) << screen;
        EXPECT_EQ(screen.find("drel terminal demo"), std::string::npos) << "the program's screen is left";
        EXPECT_EQ(pane.file("before"), pane.file("after"));
        EXPECT_FALSE(pane.file("before").empty());
        EXPECT_EQ(pane.tmux("display -p -t run '#{alternate_on},#{cursor_flag}'"), "0,1\n");
        const std::string output = pane.file("output");
        const std::size_t leave = output.rfind("\x1b[?1049l");
        ASSERT_NE(leave, std::string::npos);
        EXPECT_NE(output.find("\x1b[0 q"), std::string::npos);
        EXPECT_NE(output.find("\x1b[0m", leave), std::string::npos);
        if (*way.recorded) {
            EXPECT_LT(output.find(way.recorded), leave);
        }
    }
}

// Glyphs, echoed keys, extended keys and Esc arrive through tmux as the model shows them; stderr stays off the screen.
TEST(TerminalTmux, ScreenAndKeysThroughARealTerminal)
{
    SKIP_WITHOUT("tmux");
    Pane pane(DEMO_PATH);
    ASSERT_TRUE(pane.wait_for_text("drel terminal demo"));
    const std::string screen = pane.screen();
    EXPECT_NE(screen.find("\u263A\u263B\u2665\u2666"), std::string::npos) << screen;  // codes 1-4
    EXPECT_NE(screen.find("\u2591\u2592\u2593\u2502"), std::string::npos) << screen;  // codes 176-179
    pane.keys("-l 'hi'");
    pane.keys("Up F1 w Escape");
    EXPECT_TRUE(pane.wait_for_text("keys: hi<72><59>\u2190"));  // a lone ESC is Esc, 27, shown as its glyph
    EXPECT_EQ(pane.tmux("display -p -t run '#{cursor_x},#{cursor_y},#{cursor_flag}'"), "24,10,1\n");
    EXPECT_EQ(pane.screen().find("noise"), std::string::npos) << "stderr painted over the screen";
    pane.keys("q");
    ASSERT_TRUE(pane.wait_for_end());
    EXPECT_NE(pane.screen().find("stderr is back"), std::string::npos) << pane.screen();
}

// A terminal smaller than 80x25 shows the top-left part and the notice; growing it again redraws.
TEST(TerminalTmux, SmallTerminalShowsANoticeAndResizeRedraws)
{
    SKIP_WITHOUT("tmux");
    Pane pane(DEMO_PATH);
    ASSERT_TRUE(pane.wait_for_text("drel terminal demo"));
    pane.tmux("resize-window -t run -x 60 -y 20");
    EXPECT_TRUE(pane.wait_for_text("Terminal 60x20 is smaller than 80x25"));
    pane.tmux("resize-window -t run -x 90 -y 27");
    EXPECT_TRUE(pane.wait_for([&] {
        const std::string s = pane.screen();
        return s.find("Terminal ") == std::string::npos && s.find("      drel terminal demo") != std::string::npos;
    })) << pane.screen();
    pane.keys("q");
    ASSERT_TRUE(pane.wait_for_end());
}

// reqgen's form comes up with its labels in a real terminal.
// Guards against the form's labels landing anywhere but where the layout
// puts them in a real terminal, and against reqgen leaving the terminal
// changed when it is quit on the form: stty, and the pane's title (tmux
// takes an APC string as one), still the host name tmux gave it.
TEST(TerminalTmux, ReqgenFormLabels)
{
    SKIP_WITHOUT("tmux");
    ASSERT_TRUE(fs::exists(REQGEN_PATH)) << REQGEN_PATH << " is not built";
    Pane pane(std::string("cd ") + fs::path(REQGEN_PATH).parent_path().string() + " && " + REQGEN_PATH);
    ASSERT_TRUE(pane.wait_for_text("r e q u e s t  g e n e r a t o r")) << pane.screen();
    pane.keys("x");
    ASSERT_TRUE(pane.wait_for_text("bbs you are requesting art for:")) << pane.screen();
    std::vector<std::string> rows;
    std::istringstream lines(pane.screen());
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    ASSERT_GE(rows.size(), 21u);
    // Pane columns count UTF-8 characters: compare a stretch of code points.
    auto at = [&](int column, int row, const std::string& text) {
        std::u32string cells;
        for (std::size_t i = 0; i < rows[row - 1].size();) {
            unsigned char c = static_cast<unsigned char>(rows[row - 1][i]);
            std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            cells += static_cast<char32_t>(c < 0x80 ? c : 0x80 + i);  // only the ASCII labels are compared
            i += length;
        }
        std::u32string wanted(text.begin(), text.end());
        return cells.substr(static_cast<std::size_t>(column - 1), wanted.size()) == wanted;
    };
    struct Label {
        int column, row;
        const char* text;
    };
    const Label labels[] = {{36, 3, "handle:"},      {36, 6, "bbs you are requesting art for:"},
                            {36, 9, "sysop of bbs:"}, {36, 12, "bbs number:"},
                            {36, 15, "bbs software:"}, {36, 18, "bbs affils/other info:"},
                            {3, 13, "type of art:"},  {9, 14, "logo (25)"},
                            {24, 17, "other"},        {3, 19, "how much will you pay: [$...]"},
                            {3, 20, "preferred artist:"}};
    for (const Label& label : labels)
        EXPECT_TRUE(at(label.column, label.row, label.text)) << label.text << "\n" << pane.screen();
    pane.keys("'C-\\'");
    ASSERT_TRUE(pane.wait_for_end());
    EXPECT_NE(pane.file("output").find("exit=131"), std::string::npos);
    EXPECT_EQ(pane.file("before"), pane.file("after"));
    EXPECT_EQ(pane.tmux("display -p -t run '#{pane_title}'"), pane.tmux("display -p -t run '#{host}'"))
        << "the pane's title changed";
}

// Guards against reqgen inside GNU screen changing what screen tells the
// terminal it runs in: screen passes on a cursor style (the one it was
// given, or its default where one was set: a blinking block in xterm)
// and takes an APC string as the window's title. Screen runs in the pane,
// whose recorded bytes are what the terminal around screen was sent.
TEST(TerminalTmux, ReqgenInScreenLeavesItsTerminalsCursorAndTitle)
{
    ASSERT_TRUE(fs::exists(REQGEN_PATH)) << REQGEN_PATH << " is not built";
    if (std::system("command -v screen >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU screen is not installed (./setup --tests installs it)";
    const std::string screens = "\"${DEMO_PID_FILE%/*}/screens\"";
    Pane pane("mkdir -m 700 " + screens + " && SCREENDIR=" + screens + " TERM=xterm-256color screen sh -c " +
              shell_quoted("cd " + fs::path(REQGEN_PATH).parent_path().string() + " && ./reqgen"));
    ASSERT_TRUE(pane.wait_for_text("r e q u e s t  g e n e r a t o r")) << pane.screen();
    pane.keys("x");
    ASSERT_TRUE(pane.wait_for_text("bbs you are requesting art for:")) << pane.screen();
    pane.keys("'C-\\'");
    ASSERT_TRUE(pane.wait_for_end()) << pane.screen();
    const std::string output = pane.file("output");
    EXPECT_NE(output.find("bbs you are requesting art for:"), std::string::npos) << "nothing recorded";
    for (std::size_t at = output.find(" q"); at != std::string::npos; at = output.find(" q", at + 1)) {
        const std::size_t start = output.rfind("\x1b[", at);
        EXPECT_FALSE(start != std::string::npos && at > start + 2 &&
                     output.find_first_not_of("0123456789", start + 2) == at)
            << "a cursor style sent: " << output.substr(start + 1, at + 1 - start);
    }
    EXPECT_EQ(output.find("Gi=31"), std::string::npos) << "the kitty graphics query reached the terminal as a title";
    EXPECT_EQ(pane.tmux("display -p -t run '#{pane_title}'"), pane.tmux("display -p -t run '#{host}'"));
}

// Guards against the music not reaching the audio output in a real run, or
// the No Sound entry opening one: appgen in tmux with SDL's disk audio
// driver, whose file captures what would go to the speakers.
TEST(TerminalTmux, AppgenMusicReachesTheAudioOutput)
{
    SKIP_WITHOUT("tmux");
    struct Case {
        const char* device_keys;  // on the sound-device menu
        bool sound;
    };
    for (const Case& c : {Case{"Down Down Enter", true}, Case{"Up Enter", false}}) {
        SCOPED_TRACE(c.device_keys);
        const fs::path folder = fs::temp_directory_path() / ("drel-audio-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"appgen", "drel1.000"})
            fs::copy_file(fs::path(APPGEN_PATH).parent_path() / name, folder / name);
        const fs::path audio = folder / "audio.raw";
        Pane pane("cd " + folder.string() + " && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + audio.string() +
                  " ./appgen");
        ASSERT_TRUE(pane.wait_for_text("Sound Card Selection")) << pane.screen();
        pane.keys(c.device_keys);
        ASSERT_TRUE(pane.wait_for_text("M u s i c   S e l e c t i o n")) << pane.screen();
        pane.keys("Enter Enter");
        ASSERT_TRUE(pane.wait_for_text("a   p   p   l   i   c   a   t   i   o   n")) << pane.screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const std::string captured = read_file(audio);
        pane.keys("'C-\\'");
        ASSERT_TRUE(pane.wait_for_end());
        EXPECT_EQ(pane.file("before"), pane.file("after"));
        if (c.sound) {
            // Unsigned 8-bit samples: silence is 128; music moves well away from it.
            std::size_t loud = 0;
            for (char sample : captured)
                loud += std::abs(static_cast<unsigned char>(sample) - 128) > 8;
            EXPECT_GT(captured.size(), 5000u);
            EXPECT_GT(loud, captured.size() / 10) << "captured audio is silent";
        } else {
            EXPECT_TRUE(captured.empty()) << captured.size() << " bytes captured with No Sound";
        }
        fs::remove_all(folder);
    }
}

// Guards against a stop from outside (kill -TSTP, as a shell's job control
// sends) leaving the program's screen and raw mode behind while the shell
// runs, or leaving the terminal cooked when the job is brought back with fg.
TEST(TerminalTmux, StopAndContinueGiveTheTerminalBackAndTakeItAgain)
{
    SKIP_WITHOUT("tmux");
    const fs::path folder = fs::temp_directory_path() / ("drel-tstp-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string f = folder.string(), socket = folder.filename().string();
    auto tmux = [&](const std::string& arguments) {
        return run("SHELL=/bin/sh LC_ALL=C.UTF-8 COLORTERM=truecolor tmux -u -f /dev/null -L " + socket + " " + arguments +
                   " 2>/dev/null");
    };
    auto wait_for = [](auto condition) {
        for (int i = 0; i < 500 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    auto line = [&](const std::string& text) { tmux("send-keys -t s -l " + shell_quoted(text)); tmux("send-keys -t s Enter"); };
    tmux("new-session -d -x 80 -y 25 -s s 'bash --norc --noprofile -i'");
    line("PS1='$ '; stty -g > " + f + "/before; DEMO_PID_FILE=" + f + "/pid " + DEMO_PATH);
    ASSERT_TRUE(wait_for([&] { return tmux("capture-pane -p -t s").find("drel terminal demo") != std::string::npos; }));
    ASSERT_TRUE(wait_for([&] { return std::atoi(read_file(folder / "pid").c_str()) > 0; }));
    ::kill(std::atoi(read_file(folder / "pid").c_str()), SIGTSTP);
    EXPECT_TRUE(wait_for([&] { return tmux("capture-pane -p -t s").find("Stopped") != std::string::npos; }));
    EXPECT_EQ(tmux("display -p -t s '#{alternate_on},#{cursor_flag}'"), "0,1\n");
    line("stty -g > " + f + "/stopped; fg");
    EXPECT_TRUE(wait_for([&] { return tmux("display -p -t s '#{alternate_on}'") == "1\n"; }));
    EXPECT_TRUE(wait_for([&] { return tmux("capture-pane -p -t s").find("drel terminal demo") != std::string::npos; }))
        << "the screen was not drawn again";
    tmux("send-keys -t s x");  // raw mode back: one key reaches the program at once
    EXPECT_TRUE(wait_for([&] { return tmux("capture-pane -p -t s").find("keys: x") != std::string::npos; }))
        << tmux("capture-pane -p -t s");
    tmux("send-keys -t s q");
    const std::string proc = "/proc/" + read_file(folder / "pid").substr(0, read_file(folder / "pid").find('\n'));
    EXPECT_TRUE(wait_for([&] { return !fs::exists(proc); })) << "q did not end the program";
    line("stty -g > " + f + "/after");
    EXPECT_TRUE(wait_for([&] { return !read_file(folder / "after").empty(); }));
    EXPECT_EQ(read_file(folder / "stopped"), read_file(folder / "before"));
    EXPECT_EQ(read_file(folder / "after"), read_file(folder / "before"));
    tmux("kill-server");
    fs::remove_all(folder);
}

}  // namespace
