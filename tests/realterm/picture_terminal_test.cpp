// reqgen's VGA picture in terminals that show images, on a real X display
// (Xvfb): the terminal runs reqgen in a window large enough for the
// picture (kitty: twice its size; xterm as a VT340 with sixel: once),
// xdotool types the keys, and screenshots are
// compared pixel for pixel with the window's own pictures (the PNG
// previews) scaled the same: the title and the closing screen above the
// marquee line, the form whole (caught while the cursor blinks off), and a
// frame of the fade between title and form, which must be the title with
// every DAC level at one fade step (level * step / 63). After the program
// ends the picture is gone.
#include "shell_commands.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PictureSetup {
    const char* name;
    const char* command;  // "@" is replaced by the driver command
    const char* environment;
    int scale;      // the picture's size in the window: twice, or once
    int tolerance;  // the difference allowed in each 8-bit level
};

void PrintTo(const PictureSetup& setup, std::ostream* out) { *out << setup.name; }

const PictureSetup TERMINALS[] = {
    {"kitty",
     "kitty -o initial_window_width=1460 -o initial_window_height=830 -o remember_window_size=no "
     "-o window_padding_width=0 @",
     "LIBGL_ALWAYS_SOFTWARE=1", 2, 0},
    // Sixel colours are percentages: xterm shows 170 as 171 and 85 as 84, so 2 levels off are allowed.
    {"xterm_sixel", "xterm -ti vt340 -fn 10x20 -geometry 80x25+0+0 -e @", "", 1, 2},
    // 1440x800: twice would be larger than xterm's largest sixel image (1000x1000), so once.
    {"xterm_sixel_large", "xterm -ti vt340 -fn 10x20 -geometry 144x40+0+0 -e @", "", 1, 2},
    // mlterm's default font: 80x25 cells hold the picture once.
    {"mlterm_sixel", "mlterm --geometry 80x25+0+0 -e @", "", 1, 2},
};

// A preview as 6-bit DAC levels (the window's 8-bit levels are those scaled, rounded).
struct Levels {
    int width = 0, height = 0;
    std::vector<uint8_t> level;  // 3 a pixel
};

Levels preview_levels(const std::string& name)
{
    Levels levels;
    const std::string bytes =
        run("convert " + (fs::path(PREVIEWS_DIR) / (name + ".png")).string() + " -depth 8 rgb:- 2>/dev/null");
    if (bytes.size() != 720u * 400u * 3u)
        return levels;
    levels.width = 720;
    levels.height = 400;
    for (const char byte : bytes)
        levels.level.push_back(static_cast<uint8_t>((static_cast<uint8_t>(byte) * 63 + 127) / 255));
    return levels;
}

// A 6-bit level widened to 8 bits, rounded: the window's and the terminal's colours.
int wide(int level) { return (level * 255 + 31) / 63; }

// Where the picture sits in a screenshot: the offset of its top-left pixel.
struct Offset {
    int x = -1, y = -1;
};

int SCALE = 1;         // the picture's scale in the terminal under test
int TOLERANCE = 0;     // the level difference allowed

bool close_to(Rgb a, Rgb b) { return near(a, b, TOLERANCE); }

// The pixels of lines 0 to `lines` - 1 of the picture (at SCALE) that differ
// from the preview with each level at fade step `step` (63: the preview).
int differing(const Screenshot& shot, const Levels& preview, Offset at, int lines, int step)
{
    if (shot.width == 0 || preview.width == 0 || at.x < 0)
        return -1;
    int count = 0;
    for (int y = 0; y < lines * SCALE; ++y)
        for (int x = 0; x < 720 * SCALE; ++x) {
            const uint8_t* level = &preview.level[(static_cast<std::size_t>(y / SCALE) * 720 + x / SCALE) * 3];
            const Rgb want{wide(level[0] * step / 63), wide(level[1] * step / 63), wide(level[2] * step / 63)};
            count += !close_to(shot.at(at.x + x, at.y + y), want);
        }
    return count;
}

// The pixels of lines 0 to `lines` - 1 that are not black in the preview and show its colour,
// but for the colour the terminal's own background has (xterm's is white).
int lit_shown(const Screenshot& shot, const Levels& preview, Offset at, int lines)
{
    const Rgb background = shot.at(at.x + 720 * SCALE - 1, at.y + lines * SCALE - 1);
    int count = 0;
    for (int y = 0; y < lines * SCALE; ++y)
        for (int x = 0; x < 720 * SCALE; ++x) {
            const uint8_t* level = &preview.level[(static_cast<std::size_t>(y / SCALE) * 720 + x / SCALE) * 3];
            const Rgb want{wide(level[0]), wide(level[1]), wide(level[2])};
            count += !(want == Rgb{0, 0, 0}) && !close_to(want, background) && close_to(shot.at(at.x + x, at.y + y), want);
        }
    return count;
}

// The first pixel (top to bottom, left to right) of the preview in a colour
// that is no grey (a window's border is), and its colour.
std::pair<int, int> first_coloured(const Levels& preview, Rgb& colour)
{
    for (int y = 0; y < preview.height; ++y)
        for (int x = 0; x < preview.width; ++x) {
            const uint8_t* level = &preview.level[(static_cast<std::size_t>(y) * 720 + x) * 3];
            if (level[0] != level[1] || level[1] != level[2]) {
                colour = {wide(level[0]), wide(level[1]), wide(level[2])};
                return {x * SCALE, y * SCALE};
            }
        }
    return {-1, -1};
}

// The first pixel of a colour in a screenshot.
std::pair<int, int> first_of(const Screenshot& shot, Rgb colour)
{
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (close_to(shot.at(x, y), colour))
                return {x, y};
    return {-1, -1};
}

class PictureTerminal {
public:
    explicit PictureTerminal(const PictureSetup& setup)
        : folder_(fs::temp_directory_path() / ("drel-picture-" + std::string(setup.name) + "-" + std::to_string(::getpid()))),
          display_((fs::create_directories(folder_), (folder_ / "xvfb.log").string()), 1600, 1000)
    {
        const std::string f = folder_.string();
        std::ofstream(folder_ / "driver.sh")
            << "export SDL_AUDIODRIVER=dummy LANG=C.UTF-8\n"
            << "cd " << fs::path(REQGEN_PATH).parent_path().string() << " && ./reqgen; echo $? > " << f << "/exit\n"
            << "printf '\\033[0m\\033[H\\033[2Jended'\n"
            << "while [ -d " << f << " ] && [ ! -e " << f << "/finish ]; do sleep 0.05; done\n";
        std::string command = setup.command;
        command.replace(command.find('@'), 1, "sh " + (folder_ / "driver.sh").string());
        terminal_ = Process(display_.on_display(terminal_environment(folder_.string()) + setup.environment + " " + command),
                            (folder_ / "terminal.log").string());
    }
    ~PictureTerminal()
    {
        std::ofstream(folder_ / "finish").put('\n');
        terminal_.stop();
        if (!::testing::Test::HasFailure())
            fs::remove_all(folder_);
    }

    XDisplay& display() { return display_; }
    const fs::path& folder() const { return folder_; }

    // Wait until a screenshot passes a check; the last one taken.
    template <typename Check>
    Screenshot wait_for(Check check, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        Screenshot last;
        do {
            last = display_.shot();
            if (check(last))
                return last;
        } while (std::chrono::steady_clock::now() < end);
        return last;
    }

    bool exited() const { return fs::exists(folder_ / "exit"); }

private:
    fs::path folder_;
    XDisplay display_;
    Process terminal_;
};

void save(XDisplay& display, const Screenshot& shot, const fs::path& path)
{
    if (FILE* pipe = ::popen(("convert -size " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                              " -depth 8 rgb:- " + path.string() + " 2>/dev/null")
                                 .c_str(),
                             "w")) {
        std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), pipe);
        ::pclose(pipe);
    }
    (void)display;
}

class PictureTerminalTest : public testing::TestWithParam<PictureSetup> {};

TEST_P(PictureTerminalTest, ShowsTheWindowsPicture)
{
    const PictureSetup& setup = GetParam();
    SCALE = setup.scale;
    TOLERANCE = setup.tolerance;
    const std::string program = std::string(setup.command).substr(0, std::string(setup.command).find(' '));
    if (std::system(("command -v " + program + " Xvfb xdotool import convert >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "needs " << program << ", Xvfb, xdotool and ImageMagick";
    const Levels title = preview_levels("title"), form = preview_levels("form"), closing = preview_levels("closing");
    ASSERT_EQ(title.width, 720);
    PictureTerminal terminal(setup);
    ASSERT_TRUE(terminal.display().ready()) << "Xvfb did not start";
    XDisplay& x = terminal.display();
    const fs::path shots = fs::path(SHOTS_DIR);
    fs::create_directories(shots);
    const std::string prefix = std::string(setup.name) + "-";
    constexpr int MARQUEE_LINE = 24 * 16;

    // The title: its first coloured pixel tells where the picture sits.
    Offset at;
    const Screenshot shown_title = terminal.wait_for(
        [&](const Screenshot& shot) {
            Rgb colour;
            const auto [px, py] = first_coloured(title, colour);
            const auto [sx, sy] = first_of(shot, colour);
            at = {sx - px, sy - py};
            return sx >= 0 && differing(shot, title, at, MARQUEE_LINE, 63) == 0;
        },
        60s);
    save(x, shown_title, shots / (prefix + "title.png"));
    ASSERT_EQ(differing(shown_title, title, at, MARQUEE_LINE, 63), 0)
        << "title at (" << at.x << "," << at.y << "); see " << (shots / (prefix + "title.png"));

    // The pointer on the picture gives its window the keys (Xvfb has no window manager).
    x.xdotool("mousemove " + std::to_string(at.x + 10) + " " + std::to_string(at.y + 10));
    // A key: the title fades out; a frame of it is the title at one step of the fade.
    x.xdotool("key x");
    int step_seen = -1;
    const Screenshot fading = terminal.wait_for(
        [&](const Screenshot& shot) {
            // The steps the first coloured pixel allows, then the whole picture at each.
            Rgb colour;
            const auto [px, py] = first_coloured(title, colour);
            const uint8_t* level = &title.level[(static_cast<std::size_t>(py / SCALE) * 720 + px / SCALE) * 3];
            const Rgb shown = shot.at(at.x + px, at.y + py);
            for (int step = 1; step < 63 && step_seen < 0; ++step)
                if (close_to(shown, {wide(level[0] * step / 63), wide(level[1] * step / 63), wide(level[2] * step / 63)}) &&
                    differing(shot, title, at, MARQUEE_LINE, step) == 0)
                    step_seen = step;
            return step_seen >= 0 || differing(shot, form, at, 400, 63) == 0;
        },
        30s);
    save(x, fading, shots / (prefix + "fade.png"));
    EXPECT_GT(step_seen, 0) << "no frame of the fade is a fade step of the title";

    // The form, caught while the cursor is off.
    const Screenshot shown_form =
        terminal.wait_for([&](const Screenshot& shot) { return differing(shot, form, at, 400, 63) == 0; }, 30s);
    save(x, shown_form, shots / (prefix + "form.png"));
    EXPECT_EQ(differing(shown_form, form, at, 400, 63), 0) << "form";

    x.xdotool("type --delay 80 zed");
    x.xdotool("key --delay 80 Return Return Return Return Return Return Return Return Down Down Return");
    x.xdotool("type --delay 80 20");
    x.xdotool("key --delay 80 Return Return");
    const Screenshot shown_closing = terminal.wait_for(
        [&](const Screenshot& shot) { return differing(shot, closing, at, MARQUEE_LINE, 63) == 0; }, 30s);
    save(x, shown_closing, shots / (prefix + "closing.png"));
    EXPECT_EQ(differing(shown_closing, closing, at, MARQUEE_LINE, 63), 0) << "closing screen";

    // A key ends the closing screen once it is in; the fade out takes one more.
    for (int presses = 0; presses < 4 && !terminal.exited(); ++presses) {
        x.xdotool("key x");
        terminal.wait_for([&](const Screenshot&) { return terminal.exited(); }, 2s);
    }
    ASSERT_TRUE(terminal.exited()) << "reqgen did not end";
    // The picture is gone: nothing of the closing screen's colours where it was.
    const Screenshot left = terminal.wait_for(
        [&](const Screenshot& shot) { return lit_shown(shot, closing, at, MARQUEE_LINE) < 720 * SCALE; }, 10s);
    EXPECT_LT(lit_shown(left, closing, at, MARQUEE_LINE), 720 * SCALE) << "the picture stays after the end";
    if (HasFailure())
        save(x, left, terminal.folder() / "left.png");
}

INSTANTIATE_TEST_SUITE_P(Terminals, PictureTerminalTest, testing::ValuesIn(TERMINALS),
                         [](const testing::TestParamInfo<PictureSetup>& info) { return std::string(info.param.name); });

// Windows of their default size, smaller than 720x400: the whole screen
// scaled down into them. kitty's 640x400 (71x22 cells of 9x18) shows it
// over 68x19 cells, 612x342 pixels; xterm's 80x24 cells of 6x13 (480x312)
// 480x266. The screenshot is held against the title's preview scaled to
// that size by an area filter: the program's own scaling (sixel) differs
// from it only at the edges of the letters, kitty's (linear) also on the
// fine shading patterns, so most pixels are close; text cells (a cut
// screen) or a picture cut or misplaced are far off.
struct ScaledSetup {
    const char* name;
    const char* command;
    int width, height;  // the picture's size in the window
    double share;       // the share of its pixels that must be close
};

void PrintTo(const ScaledSetup& setup, std::ostream* out) { *out << setup.name; }

const ScaledSetup SCALED[] = {
    {"kitty_default_window", "kitty -o remember_window_size=no -o window_padding_width=0 @", 612, 342, 0.85},
    {"xterm_default_window", "xterm -ti vt340 -geometry +0+0 -e @", 480, 266, 0.97},
};

// The share of pixels of a picture within 48 levels of the screenshot's at an offset, sampling every `step`th.
double close_share(const Screenshot& shot, const Screenshot& picture, int left, int top, int step)
{
    int close = 0, all = 0;
    for (int y = 0; y < picture.height; y += step)
        for (int x = 0; x < picture.width; x += step, ++all)
            close += near(shot.at(left + x, top + y), picture.at(x, y), 48);
    return all ? static_cast<double>(close) / all : 0;
}

class ScaledPictureTest : public testing::TestWithParam<ScaledSetup> {};

TEST_P(ScaledPictureTest, ShowsTheWholeScreenScaledDown)
{
    const ScaledSetup& setup = GetParam();
    const std::string program = std::string(setup.command).substr(0, std::string(setup.command).find(' '));
    if (std::system(("command -v " + program + " Xvfb xdotool import convert >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "needs " << program << ", Xvfb, xdotool and ImageMagick";
    const std::string size = std::to_string(setup.width) + "x" + std::to_string(setup.height);
    Screenshot scaled;
    scaled.rgb.clear();
    {
        const std::string bytes = run("convert " + (fs::path(PREVIEWS_DIR) / "title.png").string() +
                                      " -filter box -resize " + size + "! -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(setup.width) * setup.height * 3);
        scaled.width = setup.width;
        scaled.height = setup.height;
        scaled.rgb.assign(bytes.begin(), bytes.end());
    }
    const PictureSetup terminal_setup{setup.name, setup.command, "LIBGL_ALWAYS_SOFTWARE=1", 1, 0};
    PictureTerminal terminal(terminal_setup);
    ASSERT_TRUE(terminal.display().ready()) << "Xvfb did not start";
    // The picture's place: the offset near the window's top-left where the most pixels match.
    int left = 0, top = 0;
    const Screenshot shown = terminal.wait_for(
        [&](const Screenshot& shot) {
            double best = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                    if (const double share = close_share(shot, scaled, x, y, 7); share > best) {
                        best = share;
                        left = x;
                        top = y;
                    }
            return close_share(shot, scaled, left, top, 1) >= setup.share;
        },
        60s);
    const fs::path shots = fs::path(SHOTS_DIR);
    fs::create_directories(shots);
    save(terminal.display(), shown, shots / (std::string(setup.name) + "-title.png"));
    EXPECT_GE(close_share(shown, scaled, left, top, 1), setup.share)
        << "at (" << left << "," << top << "); see " << (shots / (std::string(setup.name) + "-title.png"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScaledPictureTest, testing::ValuesIn(SCALED),
                         [](const testing::TestParamInfo<ScaledSetup>& info) { return std::string(info.param.name); });

}  // namespace
