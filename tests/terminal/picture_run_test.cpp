// reqgen and appgen on a pty of their own, this test the terminal: it
// answers the start-up queries from a table of terminals (their sizes,
// cells, graphics, multiplexers), rebuilds the screen from every byte of
// the run (terminal_screen.h) and judges it against the previews, the
// window's own pictures: the picture in the mode and at the place the
// terminal's replies call for, each frame of a fade a fade step of the
// screens on either side of it, the field around the picture in the
// picture's colour 0 at every frame, and nothing of the picture left once
// the program has gone.
#include "run_program.h"
#include "terminal_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Expect { CELLS, KITTY, SIXEL };

// The terminal's own background: no colour of the picture's.
constexpr ScreenColour TERMINAL_BACKGROUND{1, 2, 3};

// What a terminal answers and what it is.
struct TerminalReplies {
    const char* version = nullptr;  // XTVERSION's text
    const char* device = nullptr;   // DA2's parameters
    bool kitty_graphics = false;
    bool synchronized = false;
    int area_width = 0, area_height = 0;  // CSI 14 t; 0 no reply
    int cell_width = 0, cell_height = 0;  // CSI 16 t; 0 no reply
    int sixel_width = 0, sixel_height = 0;  // XTSMGRAPHICS's graphics area; 0 no reply
    bool sixel = false;                     // DA1 lists 4
    int largest_width = 0, largest_height = 0;  // XTSMGRAPHICS's largest image; 0 no reply
    int registers = 0;                          // XTSMGRAPHICS's colour registers; 0 no reply
};

struct PictureCase {
    const char* name;
    std::vector<const char*> environment;  // over TERM=xterm-256color
    int columns, rows;                     // the pty's size
    int window_width, window_height;       // its pixels (TIOCGWINSZ); 0 none
    TerminalReplies replies;
    Expect mode;
    int scale = 0;             // the picture's whole factor
    int left = 0, top = 0;     // its top-left pixel on the screen
    int sixel_max_width = 0, sixel_max_height = 0;  // the terminal's largest image (0: any)
    bool sixel_clears_cells = false;  // it clears the cells a sixel image touches to its own background
};

std::string replies_for(const TerminalReplies& r)
{
    std::string out;
    if (r.version)
        out += std::string("\x1bP>|") + r.version + "\x1b\\";
    if (r.device)
        out += std::string("\x1b[>") + r.device + "c";
    if (r.synchronized)
        out += "\x1b[?2026;2$y";
    if (r.kitty_graphics)
        out += "\x1b_Gi=31;OK\x1b\\";
    if (r.area_width > 0)
        out += "\x1b[4;" + std::to_string(r.area_height) + ";" + std::to_string(r.area_width) + "t";
    if (r.cell_width > 0)
        out += "\x1b[6;" + std::to_string(r.cell_height) + ";" + std::to_string(r.cell_width) + "t";
    if (r.sixel_width > 0)
        out += "\x1b[?2;0;" + std::to_string(r.sixel_width) + ";" + std::to_string(r.sixel_height) + "S";
    if (r.largest_width > 0)
        out += "\x1b[?2;0;" + std::to_string(r.largest_width) + ";" + std::to_string(r.largest_height) + "S";
    if (r.registers > 0)
        out += "\x1b[?1;0;" + std::to_string(r.registers) + "S";
    out += r.sixel ? "\x1b[?63;1;2;4;6;9;15;16;22;28c" : "\x1b[?62;22c";
    return out;
}

const TerminalReplies KITTY_1600{"kitty(0.26.5)", "1;4000;26", true, true, 0, 0, 10, 20};
const TerminalReplies XTERM_VT340{"XTerm(379)", "41;379;0", false, false, 0, 0, 0, 0, 800, 500, true};

const PictureCase CASES[] = {
    {"kitty_twice_centred", {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, 160, 50, 1600, 1000, KITTY_1600, Expect::KITTY,
     2, 80, 100},
    {"kitty_thrice_sizes_by_reply",
     {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"},
     220,
     65,
     0,
     0,
     {"kitty(0.26.5)", "1;4000;26", true, true, 2200, 1300, 10, 20},
     Expect::KITTY,
     3,
     20,
     50},
    // 9x18 cells: the picture's rows start inside cells.
    {"kitty_offsets_in_cells",
     {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"},
     162,
     46,
     1458,
     828,
     {"kitty(0.26.5)", "1;4000;26", true, true, 0, 0, 9, 18},
     Expect::KITTY,
     2,
     9,
     14},
    {"kitty_exact_window",
     {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"},
     80,
     25,
     720,
     400,
     {"kitty(0.26.5)", "1;4000;26", true, true, 0, 0, 9, 16},
     Expect::KITTY,
     1,
     0,
     0},
    {"xterm_vt340_sixel", {"XTERM_VERSION=XTerm(379)"}, 80, 25, 0, 0, XTERM_VT340, Expect::SIXEL, 1, 0, 0},
    // A window larger than the largest image xterm takes (XTSMGRAPHICS): the picture no larger.
    {"xterm_large_window_bounded_by_its_largest_image",
     {"XTERM_VERSION=XTerm(379)"},
     160,
     50,
     0,
     0,
     {"XTerm(379)", "41;379;0", false, false, 0, 0, 0, 0, 1600, 1000, true, 1000, 1000, 1024},
     Expect::SIXEL,
     1,
     0,
     0,
     1000,
     1000},
    {"mlterm_sixel_by_default",
     {"MLTERM=3.9.3", "TERM=mlterm"},
     80,
     25,
     0,
     0,
     {nullptr, "24;279;0", false, false, 800, 500, 10, 20, 800, 500, true},
     Expect::SIXEL,
     1,
     0,
     0},
    // mlterm clears the cells under a sixel image to its own background: 11-pixel cells, 65.5 of them.
    {"mlterm_cells_not_dividing_the_picture",
     {"MLTERM=3.9.3", "TERM=mlterm"},
     100,
     25,
     0,
     0,
     {nullptr, "24;279;0", false, false, 1100, 500, 11, 20, 1100, 500, true},
     Expect::SIXEL,
     1,
     0,
     0,
     0,
     0,
     true},
    {"konsole_sixel_not_by_default",
     {"KONSOLE_VERSION=221203"},
     80,
     25,
     800,
     500,
     {"Konsole 22.12.3", "1;115;0", false, false, 0, 0, 10, 20, 800, 500, true},
     Expect::CELLS},
    // 52x25 cells of 7x8: the screen's shape fits 357x200, under half the picture's width.
    {"kitty_window_under_half_wide",
     {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"},
     52,
     25,
     364,
     200,
     {"kitty(0.26.5)", "1;4000;26", true, true, 0, 0, 7, 8},
     Expect::CELLS},
    {"xterm_asked_for_kitty_it_has_not",
     {"XTERM_VERSION=XTerm(379)", "DREL_PICTURE=kitty"},
     80,
     25,
     0,
     0,
     XTERM_VT340,
     Expect::CELLS},
    {"tmux_passing_kitty_answers",
     {"TERM=tmux-256color", "TMUX=/nonexistent/tmux-test,1,0", "DREL_PICTURE=pixels"},
     160,
     50,
     1600,
     1000,
     {"tmux 3.3a", "84;0;0", true, true, 0, 0, 10, 20},
     Expect::CELLS},
    {"screen_with_a_sixel_client",
     {"TERM=screen", "STY=1.test", "DREL_PICTURE=pixels"},
     80,
     25,
     0,
     0,
     {nullptr, "83;40900;0", false, false, 0, 0, 0, 0, 800, 500, true},
     Expect::CELLS},
};

// A 6-bit DAC level of an 8-bit preview level, and back (the window's rounding).
int six(int level) { return (level * 63 + 127) / 255; }
int wide(int level) { return (level * 255 + 31) / 63; }
// The nearest percentage a sixel colour register holds, as a terminal shows it.
int through_percent(int level) { return ((level * 100 + 127) / 255 * 255 + 50) / 100; }

// A screen at a fade step (63: itself): each pixel's level as the terminal shows it.
struct Shown {
    const DecodedImage* preview;
    int step = 63;
    bool sixel = false;
    int lines = 400;  // the lines compared, from the top
    uint8_t level(std::size_t pixel, int k) const
    {
        const int wanted = wide(six(preview->rgba[pixel * 4 + k]) * step / 63);
        return static_cast<uint8_t>(sixel ? through_percent(wanted) : wanted);
    }
};

DecodedImage preview(const std::string& name)
{
    DecodedImage image;
    EXPECT_TRUE(read_png_file((fs::path(PREVIEWS_DIR) / (name + ".png")).string(), image)) << name;
    EXPECT_EQ(image.width, 720);
    return image;
}

// The picture's pixels on a canvas that differ from a screen shown, counted up to `limit`.
int differing(const std::vector<uint8_t>& canvas, int canvas_width, const PictureCase& c, const Shown& e,
              int limit = 1 << 30)
{
    int count = 0;
    for (int y = 0; y < e.lines * c.scale; ++y)
        for (int x = 0; x < 720 * c.scale; ++x) {
            const uint8_t* shown = &canvas[(static_cast<std::size_t>(c.top + y) * canvas_width + c.left + x) * 3];
            const std::size_t pixel = static_cast<std::size_t>(y / c.scale) * 720 + x / c.scale;
            for (int k = 0; k < 3; ++k)
                if (shown[k] != e.level(pixel, k)) {
                    if (++count >= limit)
                        return count;
                    break;
                }
        }
    return count;
}

// Whether the pixels that differ from a screen shown all lie in one of its text cells.
bool within_one_cell(const std::vector<uint8_t>& canvas, int canvas_width, const PictureCase& c, const Shown& e)
{
    int cell = -1;
    for (int y = 0; y < e.lines * c.scale; ++y)
        for (int x = 0; x < 720 * c.scale; ++x) {
            const uint8_t* shown = &canvas[(static_cast<std::size_t>(c.top + y) * canvas_width + c.left + x) * 3];
            const std::size_t pixel = static_cast<std::size_t>(y / c.scale) * 720 + x / c.scale;
            if (shown[0] == e.level(pixel, 0) && shown[1] == e.level(pixel, 1) && shown[2] == e.level(pixel, 2))
                continue;
            const int here = y / c.scale / 16 * 80 + x / c.scale / 9;
            if (cell >= 0 && here != cell)
                return false;
            cell = here;
        }
    return true;
}

// The canvas pixels outside the picture that are not the colour of its
// top-left pixel (colour 0 in every screen); a sixel picture's colours
// are the nearest percentages of the field's.
int border_off(const std::vector<uint8_t>& canvas, int width, int height, const PictureCase& c, int picture_width = 0,
               int picture_height = 0)
{
    if (picture_width == 0) {
        picture_width = 720 * c.scale;
        picture_height = 400 * c.scale;
    }
    const uint8_t* corner = &canvas[(static_cast<std::size_t>(c.top) * width + c.left) * 3];
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x >= c.left && x < c.left + picture_width && y >= c.top && y < c.top + picture_height)
                continue;
            const uint8_t* field = &canvas[(static_cast<std::size_t>(y) * width + x) * 3];
            for (int k = 0; k < 3; ++k)
                if ((c.mode == Expect::SIXEL ? through_percent(field[k]) : field[k]) != corner[k]) {
                    ++count;
                    break;
                }
        }
    return count;
}

// The program on a pty, its bytes into a rebuilt screen.
class PtyTerminal {
public:
    PtyTerminal(const std::string& program, const PictureCase& c)
        : screen_(ScreenGeometry{c.columns, c.rows, cell_width(c), cell_height(c), c.sixel_max_width, c.sixel_max_height,
                                 c.replies.registers > 0 ? c.replies.registers : 16, c.sixel_clears_cells,
                                 TERMINAL_BACKGROUND})
    {
        folder_.copy_from_dist({program, "broadway.fnt"});
        if (program == "appgen")
            folder_.copy_from_dist({"drel1.000", "drel2.000", "drel3.000", "drel4.000"});
        winsize size = {static_cast<unsigned short>(c.rows), static_cast<unsigned short>(c.columns),
                        static_cast<unsigned short>(c.window_width), static_cast<unsigned short>(c.window_height)};
        int slave = -1;
        EXPECT_EQ(::openpty(&master_, &slave, nullptr, nullptr, &size), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(master_);
            ::login_tty(slave);
            for (const char* name : {"TMUX", "STY", "VTE_VERSION", "KITTY_WINDOW_ID", "KONSOLE_VERSION",
                                     "ALACRITTY_WINDOW_ID", "MLTERM", "XTERM_VERSION", "DREL_COLOUR", "DREL_CHARSET",
                                     "DREL_PICTURE", "LC_ALL", "COLORTERM"})
                ::unsetenv(name);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            for (const char* setting : c.environment)
                ::putenv(const_cast<char*>(setting));
            if (::chdir(folder_.path().c_str()) == 0)
                ::execl(("./" + program).c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(slave);
    }
    ~PtyTerminal()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
    }

    static int cell_width(const PictureCase& c)
    {
        return c.replies.cell_width > 0 ? c.replies.cell_width
               : c.window_width > 0     ? c.window_width / c.columns
                                        : std::max(c.replies.sixel_width, c.replies.area_width) / c.columns;
    }
    static int cell_height(const PictureCase& c)
    {
        return c.replies.cell_height > 0 ? c.replies.cell_height
               : c.window_height > 0     ? c.window_height / c.rows
                                         : std::max(c.replies.sixel_height, c.replies.area_height) / c.rows;
    }

    TerminalScreen& screen() { return screen_; }
    const std::string& output() const { return output_; }
    void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Read and rebuild until a condition holds or the time is up (or the program is gone).
    template <typename Condition>
    bool pump(Condition condition, int milliseconds)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (!condition()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return false;
            while (!held_.empty() && held_.front().first <= Clock::now()) {
                type(held_.front().second);
                held_.erase(held_.begin());
            }
            pollfd fd = {master_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left, held_.empty() ? 100 : 5))) <= 0)
                continue;
            char buffer[65536];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0)
                return condition();
            output_.append(buffer, static_cast<std::size_t>(got));
            const int pictures = screen_.kitty_commands() + screen_.sixel_images();
            const bool awaited = !held_.empty();
            screen_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            const bool picture_sent = screen_.kitty_commands() + screen_.sixel_images() > pictures;
            if (awaited && picture_sent)
                ++frames_unanswered_;
            pictures_seen_ = pictures_seen_ || picture_sent;
            // The position reports, as a terminal answers once it has drawn what came before
            // (held a while, as a slow terminal does, once pictures come).
            if (const std::string answers = screen_.take_answers(); !answers.empty()) {
                if (answer_delay_ms_ > 0 && pictures_seen_)
                    held_.push_back({Clock::now() + std::chrono::milliseconds(answer_delay_ms_), answers});
                else if (answer_delay_ms_ >= 0)
                    type(answers);
            }
        }
        return true;
    }

    // The exit status once the program has ended, reading all it wrote; -1 if it runs on.
    int finish(int milliseconds)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        int status = -1;
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            status = -1;
            if (Clock::now() >= end)
                return -1;
            // A read that fails at once (the program closed the pty) does not count as waiting.
            const auto pass = Clock::now() + std::chrono::milliseconds(10);
            pump([] { return false; }, 10);
            std::this_thread::sleep_until(pass);
        }
        pid_ = -1;
        pump([] { return false; }, 100);
        return status;
    }

    // Answer position reports this late once pictures come, as a terminal slower than the frames; -1: never.
    void answer_late(int milliseconds) { answer_delay_ms_ = milliseconds; }
    // Picture commands that came while a position report was still unanswered.
    int frames_unanswered() const { return frames_unanswered_; }

private:
    ScratchFolder folder_;
    int answer_delay_ms_ = 0;
    bool pictures_seen_ = false;
    int frames_unanswered_ = 0;
    std::vector<std::pair<Clock::time_point, std::string>> held_;
    int master_ = -1;
    pid_t pid_ = -1;
    TerminalScreen screen_;
    std::string output_;
};

// How each frame shown during a stretch of the run looked.
struct FrameLog {
    int frames = 0;
    int border_faults = 0;  // frames whose field is not the picture's colour 0
    int unknown = 0;        // frames that are no fade step of the screens allowed
    std::string first_unknown;
};

class PictureRun : public testing::TestWithParam<PictureCase> {};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

// reqgen's title, the fade to the form, the form, the closing screen and the way out.
TEST_P(PictureRun, ReqgenScreensAsTheTerminalShowsThem)
{
    const PictureCase& c = GetParam();
    const bool sixel = c.mode == Expect::SIXEL;
    const DecodedImage title = preview("title"), form = preview("form"), closing = preview("closing");
    PtyTerminal terminal("reqgen", c);
    TerminalScreen& screen = terminal.screen();
    ASSERT_TRUE(terminal.pump([&] { return terminal.output().find("\x1b[c") != std::string::npos; }, 10000));
    terminal.type(replies_for(c.replies));

    if (c.mode == Expect::CELLS) {
        // Text cells: no image at all, the title's text on the screen.
        ASSERT_TRUE(terminal.pump([&] { return screen.written_cells() > 300; }, 10000)) << screen.written_cells();
        terminal.type("\x1c");
        EXPECT_NE(terminal.finish(10000), -1);
        EXPECT_EQ(screen.sixel_images(), 0);
        EXPECT_EQ(terminal.output().find("\x1b_Ga="), std::string::npos) << "a kitty image in text cells";
        EXPECT_TRUE(screen.faults().empty()) << screen.faults().front();
        return;
    }

    constexpr int MARQUEE_LINE = 24 * 16;  // the title's and the closing screen's marquee runs below
    const Shown title_shown{&title, 63, sixel, MARQUEE_LINE}, form_shown{&form, 63, sixel, 400},
        closing_shown{&closing, 63, sixel, MARQUEE_LINE};
    const int width = screen.width(), height = screen.height();
    ASSERT_GE(width, c.left + 720 * c.scale);
    ASSERT_GE(height, c.top + 400 * c.scale);

    // Every frame: its field, and during a fade whether it is a step of one of two screens.
    FrameLog log;
    const DecodedImage* fading_from = nullptr;
    const DecodedImage* fading_to = nullptr;
    std::vector<uint8_t> canvas;
    screen.observe([&](TerminalScreen::Event event) {
        const bool frame_end = c.replies.synchronized ? event == TerminalScreen::Event::SYNC_END
                                                      : event == TerminalScreen::Event::SIXEL_IMAGE;
        if (!frame_end)
            return;
        ++log.frames;
        canvas = screen.canvas();
        if (border_off(canvas, width, height, c) != 0)
            ++log.border_faults;
        if (!fading_from)
            return;
        for (const DecodedImage* shown : {fading_from, fading_to})
            for (int step = 0; step <= 63; ++step) {
                // The form's cursor may blink on: one cell of it may differ.
                const Shown e{shown, step, sixel, shown == &form ? 400 : MARQUEE_LINE};
                if (shown == &form ? within_one_cell(canvas, width, c, e) : differing(canvas, width, c, e, 1) == 0)
                    return;
            }
        if (log.unknown++ == 0)
            log.first_unknown = "frame " + std::to_string(log.frames);
    });
    auto shows = [&](const Shown& e) { return [&] { return differing(screen.canvas(), width, c, e, 1) == 0; }; };

    ASSERT_TRUE(terminal.pump(shows(title_shown), 15000)) << "the title is not shown";
    fading_from = &title;
    fading_to = &form;
    terminal.type("x");
    ASSERT_TRUE(terminal.pump(shows(form_shown), 15000)) << "the form is not shown";
    fading_from = fading_to = nullptr;
    EXPECT_EQ(log.unknown, 0) << "fade frames that are no fade step, first " << log.first_unknown;

    terminal.type("zed\r\r\r\r\r\r\r\r\x1b[B\x1b[B\r20\r\r");
    ASSERT_TRUE(terminal.pump(shows(closing_shown), 20000)) << "the closing screen is not shown";
    // The way out may cut short a frame the terminal is behind on: what such a frame asks or breaks is its own.
    const std::vector<std::string> faults = screen.faults();
    const int answers_asked = screen.kitty_answers_asked();
    for (int presses = 0; presses < 4; ++presses) {
        terminal.type("x");
        if (terminal.finish(3000) != -1)
            break;
    }
    EXPECT_EQ(log.border_faults, 0) << "frames whose field is not colour 0, of " << log.frames;

    // Nothing of the picture left; the terminal as it was.
    EXPECT_TRUE(screen.kitty_placements().empty()) << screen.kitty_placements().size() << " kitty images on screen";
    EXPECT_TRUE(screen.kitty_images().empty()) << screen.kitty_images().size() << " kitty images in memory";
    EXPECT_FALSE(screen.kitty_transmission_pending());
    EXPECT_EQ(screen.sixel_pixels(), 0);
    EXPECT_FALSE(screen.alternate_screen());
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_FALSE(screen.mode(80)) << "sixel display mode left set";
    EXPECT_FALSE(screen.mode(8452)) << "the sixel cursor mode left set";
    EXPECT_EQ(answers_asked, 0) << "kitty commands that ask for an answer";
    EXPECT_EQ(screen.scrolled_lines(), 0) << "the picture scrolled the screen";
    // The sixel modes (display mode, or the cursor beside the image) are set once, not at every frame.
    EXPECT_EQ(screen.mode_changes(80).first + screen.mode_changes(8452).first, sixel ? 1 : 0);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
    if (c.mode == Expect::KITTY)
        EXPECT_EQ(screen.sixel_images(), 0);
    else
        EXPECT_EQ(terminal.output().find("\x1b_Ga="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PictureRun, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// appgen's screen changes fade through blue: the field around the picture
// follows colour 0 at every frame, blue included.
TEST_P(PictureRun, AppgenFieldFollowsColourZeroThroughItsFades)
{
    const PictureCase& c = GetParam();
    if (c.mode == Expect::CELLS)
        GTEST_SKIP() << "text cells";
    const bool sixel = c.mode == Expect::SIXEL;
    const DecodedImage sound = preview("sound-selection"), marquee = preview("marquee-screen"),
                      first_page = preview("first-page");
    PtyTerminal terminal("appgen", c);
    TerminalScreen& screen = terminal.screen();
    ASSERT_TRUE(terminal.pump([&] { return terminal.output().find("\x1b[c") != std::string::npos; }, 10000));
    terminal.type(replies_for(c.replies));
    const int width = screen.width(), height = screen.height();
    int frames = 0, border_faults = 0, coloured_fields = 0;
    screen.observe([&](TerminalScreen::Event event) {
        if (event != (c.replies.synchronized ? TerminalScreen::Event::SYNC_END : TerminalScreen::Event::SIXEL_IMAGE))
            return;
        ++frames;
        const std::vector<uint8_t> canvas = screen.canvas();
        border_faults += border_off(canvas, width, height, c) != 0;
        const uint8_t* corner = &canvas[(static_cast<std::size_t>(c.top) * width + c.left) * 3];
        coloured_fields += corner[0] != 0 || corner[1] != 0 || corner[2] != 0;
    });
    auto shows = [&](const DecodedImage& image, int lines) {
        return [&, lines] { return within_one_cell(screen.canvas(), width, c, {&image, 63, sixel, lines}); };
    };
    ASSERT_TRUE(terminal.pump(shows(sound, 400), 15000)) << "the sound menu is not shown";
    terminal.type("\r\r\r\r");
    ASSERT_TRUE(terminal.pump(shows(marquee, 18 * 16), 15000)) << "the marquee screen is not shown";
    terminal.type("x");
    ASSERT_TRUE(terminal.pump(shows(first_page, 400), 15000)) << "the first page is not shown";
    const std::vector<std::string> faults = screen.faults();  // (the way out may cut a frame)
    terminal.type("\x1c");
    const int status = terminal.finish(10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 131) << "status " << status;
    EXPECT_GT(coloured_fields, 0) << "no frame with colour 0 other than black";
    EXPECT_EQ(border_faults, 0) << "frames whose field is not colour 0, of " << frames;
    EXPECT_TRUE(screen.kitty_placements().empty());
    EXPECT_TRUE(screen.kitty_images().empty());
    EXPECT_EQ(screen.sixel_pixels(), 0);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

}  // namespace

namespace {

// Windows smaller than the picture, at least half its size each way.
struct SmallWindow {
    const char* name;
    std::vector<const char*> environment;
    int columns, rows, window_width, window_height;
    TerminalReplies replies;
    Expect mode;
};

const SmallWindow SMALL_WINDOWS[] = {
    // kitty's default window: 71x22 cells of 9x18.
    {"kitty_default_window",
     {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"},
     71,
     22,
     640,
     400,
     {"kitty(0.26.5)", "1;4000;26", true, true, 0, 0, 9, 18},
     Expect::KITTY},
    // 66x20 cells of 10x20: 18 rows, and 64.8 columns of the screen's shape at that height.
    {"kitty_small_window_of_another_shape",
     {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"},
     66,
     20,
     660,
     400,
     {"kitty(0.26.5)", "1;4000;26", true, true, 0, 0, 10, 20},
     Expect::KITTY},
    // xterm -ti vt340 with its default font: 80x24 cells of 6x13, its graphics area 480x312.
    {"xterm_default_window",
     {"XTERM_VERSION=XTerm(379)"},
     80,
     24,
     0,
     0,
     {"XTerm(379)", "41;379;0", false, false, 0, 0, 0, 0, 480, 312, true, 1000, 1000, 1024},
     Expect::SIXEL},
};

class SmallWindowRun : public testing::TestWithParam<SmallWindow> {};

void PrintTo(const SmallWindow& w, std::ostream* out) { *out << w.name; }

// The levels of a rectangle of the preview (its lines < `lines`) that a pixel scaled down covers, at least
// partly: their range in each of red, green and blue, and their mean weighted by the area covered.
struct Covered {
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    double mean[3] = {};
    double box[3] = {};  // the plain mean of every pixel touched
};

Covered covered(const DecodedImage& preview, double left, double top, double right, double bottom)
{
    Covered c;
    double area = 0;
    int touched = 0;
    for (int y = static_cast<int>(top); y < bottom && y < 400; ++y)
        for (int x = static_cast<int>(left); x < right && x < 720; ++x) {
            const double weight = (std::min<double>(x + 1, right) - std::max<double>(x, left)) *
                                  (std::min<double>(y + 1, bottom) - std::max<double>(y, top));
            area += weight;
            ++touched;
            for (int k = 0; k < 3; ++k) {
                const int level = preview.rgba[(static_cast<std::size_t>(y) * 720 + x) * 4 + k];
                c.low[k] = std::min(c.low[k], level);
                c.high[k] = std::max(c.high[k], level);
                c.mean[k] += weight * level;
                c.box[k] += level;
            }
        }
    for (int k = 0; k < 3; ++k) {
        c.mean[k] /= area;
        c.box[k] /= touched;
    }
    return c;
}

// The title in a small window: the whole screen, the screen's shape, as
// large as whole cells allow, centred (kitty stretches the picture over
// the cells) or at the top-left (sixel: each pixel the colours it covers,
// the letters readable); nothing left after the quit key.
TEST_P(SmallWindowRun, WholeScreenScaledIntoTheWindow)
{
    const SmallWindow& w = GetParam();
    PictureCase c{w.name, w.environment, w.columns, w.rows, w.window_width, w.window_height, w.replies, w.mode};
    c.sixel_max_width = w.replies.largest_width;
    c.sixel_max_height = w.replies.largest_height;
    const DecodedImage title = preview("title");
    PtyTerminal terminal("reqgen", c);
    TerminalScreen& screen = terminal.screen();
    const int cell_width = PtyTerminal::cell_width(c), cell_height = PtyTerminal::cell_height(c);
    const int area_width = std::min(screen.width(), w.window_width > 0 ? w.window_width : w.replies.sixel_width);
    const int area_height = std::min(screen.height(), w.window_height > 0 ? w.window_height : w.replies.sixel_height);
    ASSERT_TRUE(terminal.pump([&] { return terminal.output().find("\x1b[c") != std::string::npos; }, 10000));
    terminal.type(replies_for(w.replies));
    constexpr int MARQUEE_LINE = 24 * 16;

    if (w.mode == Expect::KITTY) {
        // One image, the picture itself, stretched over whole cells.
        const Shown shown{&title, 63, false, MARQUEE_LINE};
        auto picture = [&]() -> const KittyPlacement* {
            if (screen.kitty_placements().size() != 1)
                return nullptr;
            const KittyPlacement& p = screen.kitty_placements().front();
            const auto image = screen.kitty_images().find(p.image);
            if (image == screen.kitty_images().end() || image->second.width != 720 || image->second.height != 400)
                return nullptr;
            for (int y = 0; y < MARQUEE_LINE; ++y)
                for (int x = 0; x < 720; ++x)
                    for (int k = 0; k < 3; ++k)
                        if (image->second.rgba[(static_cast<std::size_t>(y) * 720 + x) * 4 + k] !=
                            shown.level(static_cast<std::size_t>(y) * 720 + x, k))
                            return nullptr;
            return &p;
        };
        ASSERT_TRUE(terminal.pump([&] { return picture() != nullptr; }, 15000)) << "the title is not shown";
        const KittyPlacement& p = *picture();
        const int width = p.columns * cell_width, height = p.rows * cell_height;
        EXPECT_LE(width, area_width);
        EXPECT_LE(height, area_height);
        EXPECT_GE(width * 2, 720);
        EXPECT_GE(height * 2, 400);
        // As large as fits: a row more would not, or the screen's width at that height would not.
        EXPECT_TRUE(height + cell_height > area_height || (height + cell_height) * 720 / 400 > area_width);
        // The screen's shape, to the nearest cell.
        EXPECT_LE(std::abs(width * 400 - height * 720), cell_width * 400 / 2) << width << "x" << height;
        // Centred.
        EXPECT_LE(std::abs(2 * p.left(screen.geometry()) + width - area_width), 1);
        EXPECT_LE(std::abs(2 * p.top(screen.geometry()) + height - area_height), 1);
        PictureCase rect = c;
        rect.left = p.left(screen.geometry());
        rect.top = p.top(screen.geometry());
        EXPECT_EQ(border_off(screen.canvas(), screen.width(), screen.height(), rect, width, height), 0);
    } else {
        // The title's shape, the window's width, at the top-left; each pixel the mean of the
        // pixels it touches, as near as the registers and percentages allow.
        const int width = std::min(area_width, area_height * 720 / 400), height = width * 400 / 720;
        const int lines = MARQUEE_LINE * height / 400;
        double error = 0;
        int outside = 0;
        double worst = 0;  // the largest difference from the mean of the pixels touched
        auto judge = [&] {
            worst = 0;
            const std::vector<uint8_t> canvas = screen.canvas();
            error = 0;
            outside = 0;
            for (int y = 0; y < lines; ++y)
                for (int x = 0; x < width; ++x) {
                    const Covered cover = covered(title, x * 720.0 / width, y * 400.0 / height, (x + 1) * 720.0 / width,
                                                  (y + 1) * 400.0 / height);
                    const uint8_t* shown = &canvas[(static_cast<std::size_t>(y) * screen.width() + x) * 3];
                    for (int k = 0; k < 3; ++k) {
                        outside += shown[k] + 10 < cover.low[k] || shown[k] > cover.high[k] + 10;
                        error += std::abs(shown[k] - cover.mean[k]);
                        worst = std::max(worst, std::abs(shown[k] - cover.box[k]));
                    }
                }
            error /= 3.0 * width * lines;
            // The register found for a colour may be 7 off in each level (the key of 5 bits), the percentage 1.3.
            return outside == 0 && error < 4 && worst <= 10;
        };
        ASSERT_TRUE(terminal.pump(judge, 15000)) << outside << " levels outside the pixels covered, mean error " << error
                                                  << ", " << worst << " off the mean of the pixels touched";
        PictureCase rect = c;
        EXPECT_EQ(border_off(screen.canvas(), screen.width(), screen.height(), rect, width, height), 0);
    }
    const std::vector<std::string> faults = screen.faults();  // (the way out may cut a frame)
    terminal.type("\x1c");
    const int status = terminal.finish(10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 131) << "status " << status;
    EXPECT_TRUE(screen.kitty_placements().empty());
    EXPECT_TRUE(screen.kitty_images().empty());
    EXPECT_EQ(screen.sixel_pixels(), 0);
    EXPECT_EQ(screen.scrolled_lines(), 0);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

INSTANTIATE_TEST_SUITE_P(Windows, SmallWindowRun, testing::ValuesIn(SMALL_WINDOWS),
                         [](const testing::TestParamInfo<SmallWindow>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A terminal slower than the frames (it answers each frame's position
// request 150 ms late): no frame is sent before the one before it is
// answered, frames still come at the pace of its answers, and the fade
// from the title to the form keeps its time. A terminal that never
// answers a position request gets the frames at the program's own pace.
TEST(PictureRunBehind, NoFrameWaitsBehindAnother)
{
    const struct {
        const char* terminal;
        int answer_ms;  // -1: never
        int least_frames;  // in the two fades
    } runs[] = {{"kitty_exact_window", 150, 6}, {"xterm_vt340_sixel", 150, 6}, {"kitty_exact_window", -1, 40}};
    for (const auto& run : runs) {
        const PictureCase& c = *std::find_if(std::begin(CASES), std::end(CASES),
                                             [&](const PictureCase& k) { return std::string(k.name) == run.terminal; });
        SCOPED_TRACE(std::string(c.name) + (run.answer_ms < 0 ? ", never answering" : ", answering late"));
        const DecodedImage title = preview("title"), form = preview("form");
        PtyTerminal terminal("reqgen", c);
        TerminalScreen& screen = terminal.screen();
        terminal.answer_late(run.answer_ms);
        ASSERT_TRUE(terminal.pump([&] { return terminal.output().find("\x1b[c") != std::string::npos; }, 10000));
        terminal.type(replies_for(c.replies));
        const bool sixel = c.mode == Expect::SIXEL;
        auto shows = [&](const Shown& e) { return [&] { return differing(screen.canvas(), screen.width(), c, e, 1) == 0; }; };
        ASSERT_TRUE(terminal.pump(shows({&title, 63, sixel, 24 * 16}), 15000)) << "the title is not shown";
        int frames = 0;
        screen.observe([&](TerminalScreen::Event event) {
            frames += event == (c.replies.synchronized ? TerminalScreen::Event::SYNC_END : TerminalScreen::Event::SIXEL_IMAGE);
        });
        terminal.type("x");
        const auto typed = Clock::now();
        ASSERT_TRUE(terminal.pump(shows({&form, 63, sixel, 400}), 15000)) << "the form is not shown";
        const double seconds = std::chrono::duration<double>(Clock::now() - typed).count();
        std::printf("%s: the form %.2f s after the key, %d frames\n", c.name, seconds, frames);
        // Two fades of 64 steps, 913 ms each, and a frame's answer.
        EXPECT_LT(seconds, 3.0);
        EXPECT_GE(frames, run.least_frames);
        EXPECT_EQ(terminal.frames_unanswered(), 0) << "frames sent while the one before was unanswered";
        screen.observe({});
        terminal.type("\x1c");
        EXPECT_NE(terminal.finish(10000), -1);
    }
}

}  // namespace
