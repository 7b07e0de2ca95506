// reqgen and appgen in the terminals people run, on a real X display
// (Xvfb): each terminal runs a driver shell script that shows calibration
// marks, a colour line and a parked cursor, then runs the programs one
// after another; xdotool types the keys, and screenshots are checked by
// pixels. The calibration marks (256-colour red cells at the left end of
// the first and last rows, a green one at the right end of the first) give
// the cell grid of whatever font the terminal uses.
//
// Checked in each terminal: the title (and in a larger terminal the
// border around it, colour 0), a mid-fade frame, the form (its full
// blocks whole from edge to edge) and its cursor, the
// closing screen (reqgen) and appgen's sound menu, upload and credits
// screens show the VGA colours in known cells (cells of one colour: spaces
// and full blocks of the compiled screens); after each way out (the end,
// Ctrl-C, Ctrl-\) the shell's screen is back as it was (or, without an
// alternate screen, clean), a colour line printed again looks as before,
// the cursor has its old shape and blink, `stty -g` is unchanged and,
// where checked (xterm, the multiplexers in it, Eterm), so are the windows' titles.
#include "file_contents.h"
#include "x_display.h"

#include "console.h"
#include "terminal/terminal_charset.h"
#include "terminal/terminal_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TerminalSetup {
    const char* name;
    const char* command;  // "@" is replaced by the driver command, "%" by a multiplexer session name
    const char* environment;  // set for the terminal
    int columns = 80, rows = 25;
    int tolerance = 6;  // colour difference allowed at known cells
    bool alternate_screen = true;
    bool latin1 = false;  // run in the C locale, in an ISO-8859-1 terminal
    bool title_kept = false;  // the window's title is checked after each run
    // Its cursor out of focus (no window manager gives it the focus) is an
    // outline that does not show on black cells: the form's cursor is not looked for.
    bool cursor_unseen_unfocused = false;
    Rgb red_mark = {255, 0, 0}, green_mark = {0, 255, 0};  // how it shows the calibration marks (256 colours 196, 46)
};

void PrintTo(const TerminalSetup& setup, std::ostream* out) { *out << setup.name; }

const TerminalSetup TERMINALS[] = {
    {"xterm", "xterm -geometry 80x25+0+0 -e @", "", 80, 25, 6, true, false, true},
    {"xterm_100x30", "xterm -geometry 100x30+0+0 -e @", "", 100, 30},
    {"urxvt", "urxvt -geometry 80x25+0+0 -e @", "", 80, 25, 6, true, false, false, true},
    {"st", "stterm -g 80x25+0+0 -e @", ""},
    // Text cells: mlterm's 80x25 cells hold the sixel picture (picture_terminal_test.cpp).
    {"mlterm", "mlterm --geometry 80x25+0+0 -e @", "DREL_PICTURE=cells"},
    {"xfce4_terminal", "dbus-run-session xfce4-terminal --disable-server --geometry 80x25+0+0 -x @", ""},
    {"konsole", "konsole --separate -p TerminalColumns=80 -p TerminalRows=25 -e @", ""},
    // Text cells: kitty's 80x25 cells hold the picture (picture_terminal_test.cpp).
    {"kitty", "kitty -o initial_window_width=80c -o initial_window_height=25c -o remember_window_size=no @",
     "LIBGL_ALWAYS_SOFTWARE=1 DREL_PICTURE=cells"},
    {"alacritty", "alacritty -o ipc_socket=false -o window.dimensions.columns=80 -o window.dimensions.lines=25 -e @",
     "LIBGL_ALWAYS_SOFTWARE=1"},
    {"tmux_in_xterm", "xterm -tn xterm-256color -geometry 80x26+0+0 -e tmux -L % -f /dev/null new-session @", "", 80,
     25, 6, true, false, true},
    {"screen_in_xterm", "xterm -tn xterm-256color -geometry 80x25+0+0 -e screen -S % @", "", 80, 25, 40, false, false,
     true, true},
    {"xterm_latin1", "xterm -en ISO-8859-1 -geometry 80x25+0+0 -e @", "LANG=C LC_ALL=C", 80, 25, 6, true, true},
    // Its green cursor is no calibration mark.
    {"pterm", "pterm -geometry 80x25+0+0 -cbg '#c0c0c0' -e @", "", 80, 25, 6, true, false, false, true},
    {"zutty", "zutty -geometry 80x25 -e @", "LIBGL_ALWAYS_SOFTWARE=1"},
    // Its 16 colours set to the VGA's, so a cell in the wrong one of them shows; its own 256-colour cube.
    {"eterm",
     "Eterm -g 80x25+0+0 --color0 '#000000' --color1 '#aa0000' --color2 '#00aa00' --color3 '#aa5500' "
     "--color4 '#0000aa' --color5 '#aa00aa' --color6 '#00aaaa' --color7 '#aaaaaa' --color8 '#555555' "
     "--color9 '#ff5555' --color10 '#55ff55' --color11 '#ffff55' --color12 '#5555ff' --color13 '#ff55ff' "
     "--color14 '#55ffff' --color15 '#ffffff' -e @",
     "", 80, 25, 6, true, false, true, false, {212, 0, 0}, {0, 212, 0}},
};

// One-colour cells of a compiled screen: spaces (background) and full blocks (foreground).
struct KnownCell {
    int column, row;  // 1-based
    Rgb colour;
};

Rgb vga_colour(int colour)
{
    const uint8_t* level = &standard_palette[colour_palette_entry[colour] * 3];
    return {dac_level_8bit(level[0]), dac_level_8bit(level[1]), dac_level_8bit(level[2])};
}

// Up to `count` cells of different colours, non-black ones first, above row `last_row`.
std::vector<KnownCell> known_cells(const std::string& screen, int count, int last_row = 25)
{
    const std::string bin = read_file(fs::path(PREVIEWS_DIR) / (screen + ".bin"));
    std::vector<KnownCell> cells;
    std::set<int> colours;
    for (bool black : {false, true})
        for (int cell = 0; cell < 2000 && static_cast<int>(bin.size()) == 4000; ++cell) {
            const auto character = static_cast<uint8_t>(bin[cell * 2]);
            const auto attribute = static_cast<uint8_t>(bin[cell * 2 + 1]);
            const bool blank = character == ' ' || character == 0 || character == 0xFF;
            if ((!blank && character != 0xDB) || (attribute & 0x80) || cell / 80 + 1 > last_row)
                continue;
            const int colour = blank ? (attribute >> 4) & 7 : attribute & 15;
            if ((colour == 0) != black || colours.count(colour) || static_cast<int>(cells.size()) >= count)
                continue;
            colours.insert(colour);
            cells.push_back({cell % 80 + 1, cell / 80 + 1, vga_colour(colour)});
        }
    return cells;
}

// Every `step`th full block of a screen that does not blink, in its colour.
std::vector<KnownCell> full_block_cells(const std::string& screen, int step)
{
    const std::string bin = read_file(fs::path(PREVIEWS_DIR) / (screen + ".bin"));
    std::vector<KnownCell> cells;
    for (int cell = 0, seen = 0; cell < 2000 && static_cast<int>(bin.size()) == 4000; ++cell) {
        const auto attribute = static_cast<uint8_t>(bin[cell * 2 + 1]);
        if (static_cast<uint8_t>(bin[cell * 2]) == 0xDB && !(attribute & 0x80) && seen++ % step == 0)
            cells.push_back({cell % 80 + 1, cell / 80 + 1, vga_colour(attribute & 15)});
    }
    return cells;
}

// Every `step`th half-block cell of a screen, in its foreground colour: a
// Latin-1 terminal shows them whole.
std::vector<KnownCell> half_block_cells(const std::string& screen, int step)
{
    const std::string bin = read_file(fs::path(PREVIEWS_DIR) / (screen + ".bin"));
    std::vector<KnownCell> cells;
    for (int cell = 0, seen = 0; cell < 2000 && static_cast<int>(bin.size()) == 4000; ++cell) {
        const auto character = static_cast<uint8_t>(bin[cell * 2]);
        if (character >= 0xDC && character <= 0xDF && seen++ % step == 0)
            cells.push_back({cell % 80 + 1, cell / 80 + 1, vga_colour(bin[cell * 2 + 1] & 15)});
    }
    return cells;
}

// The cell grid found from the calibration marks.
struct Grid {
    double left = 0, top = 0, width = 0, height = 0;
    int x(double column) const { return static_cast<int>(left + (column - 0.5) * width); }
    int y(double row) const { return static_cast<int>(top + (row - 0.5) * height); }
};

// The bounding box of the pixels of one colour: left, top, right, bottom.
std::array<int, 4> box_of(const Screenshot& shot, Rgb colour)
{
    std::array<int, 4> box = {shot.width, shot.height, -1, -1};
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (near(shot.at(x, y), colour, 8)) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
    return box;
}

// The palette entries as bars of two cells on the colour line, from column
// 49: backgrounds 0-8 and 11-15. Bright red and green (9, 10) are left out:
// in many terminals they are the calibration marks' colours.
constexpr int PALETTE_BARS_COLUMN = 49;
constexpr int PALETTE_BAR_COLOURS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15};

std::string palette_bars()
{
    std::string bars;
    for (int colour : PALETTE_BAR_COLOURS)
        bars += "\\033[" + std::to_string(colour < 8 ? 40 + colour : 100 + colour - 8) + "m  ";
    return bars;
}

class RealTerminal {
public:
    RealTerminal(const TerminalSetup& setup, std::vector<std::string> runs)
        : setup_(setup), folder_(fs::temp_directory_path() / ("drel-real-" + std::string(setup.name) + "-" +
                                                            std::to_string(::getpid()))),
          display_((fs::create_directories(folder_), (folder_ / "xvfb.log").string()))
    {
        write_driver(runs);
        std::string command = setup.command;
        command.replace(command.find('@'), 1, "sh " + (folder_ / "driver.sh").string());
        if (const std::size_t at = command.find('%'); at != std::string::npos)
            command.replace(at, 1, session_);
        terminal_ = Process(display_.on_display(terminal_environment(folder_.string()) + setup.environment + " " + command),
                            (folder_ / "terminal.log").string());
    }
    ~RealTerminal()
    {
        touch("finish");
        terminal_.stop();
        // tmux and screen keep their sessions when the terminal goes.
        [[maybe_unused]] const int status = std::system(
            ("tmux -L " + session_ + " kill-server 2>/dev/null; screen -S " + session_ + " -X quit >/dev/null 2>&1").c_str());
        if (!::testing::Test::HasFailure())
            fs::remove_all(folder_);
    }

    const TerminalSetup& setup() const { return setup_; }
    XDisplay& display() { return display_; }
    const fs::path& folder() const { return folder_; }

    void touch(const std::string& name) { std::ofstream(folder_ / name).put('\n'); }

    bool wait_for_file(const std::string& name, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(folder_ / name))
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(20ms);
        return true;
    }

    // Find the grid from the marks the driver shows; false if they never show.
    bool calibrate()
    {
        for (int tries = 0; tries < 100; ++tries) {
            const Screenshot shot = display_.shot();
            const auto red = box_of(shot, setup_.red_mark);
            const auto green = box_of(shot, setup_.green_mark);
            if (red[2] >= 0 && green[2] > red[2] && red[3] > green[3]) {
                grid_.left = red[0];
                grid_.top = red[1];
                grid_.width = static_cast<double>(green[0] - red[0]) / (setup_.columns - 1);
                grid_.height = static_cast<double>(red[3] + 1 - red[1]) / setup_.rows;
                display_.xdotool("mousemove " + std::to_string(grid_.x(setup_.columns / 2.0)) + " " +
                                 std::to_string(grid_.y(setup_.rows / 2.0)));
                background_ = shot.at(grid_.x(20), grid_.y(8));
                before_ = shot;
                window_names_ = display_.window_names();
                return grid_.width > 3 && grid_.height > 5;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The colour at the centre of a screen cell (1-based, in the 80x25 screen as centred in the terminal).
    Rgb screen_cell(const Screenshot& shot, int column, int row) const
    {
        const FrameLayout layout = frame_layout(setup_.columns, setup_.rows);
        return shot.at(grid_.x(layout.left + column), grid_.y(layout.top + row));
    }

    // The colour at the centre of a terminal cell (1-based).
    Rgb terminal_cell(const Screenshot& shot, int column, int row) const
    {
        return shot.at(grid_.x(column), grid_.y(row));
    }

    // The known cells that a screenshot does not show in their colours, as text; "" when all do.
    std::string misses(const Screenshot& shot, const std::vector<KnownCell>& cells) const
    {
        std::string text;
        for (const KnownCell& cell : cells) {
            const Rgb shown = screen_cell(shot, cell.column, cell.row);
            if (!near(shown, cell.colour, setup_.tolerance))
                text += "(" + std::to_string(cell.column) + "," + std::to_string(cell.row) + ") shows " +
                        std::to_string(shown.r) + "/" + std::to_string(shown.g) + "/" + std::to_string(shown.b) +
                        " for " + std::to_string(cell.colour.r) + "/" + std::to_string(cell.colour.g) + "/" +
                        std::to_string(cell.colour.b) + "; ";
        }
        return text;
    }

    // Wait until the known cells show; "" or what the last screenshot missed.
    std::string wait_for_cells(const std::vector<KnownCell>& cells, std::chrono::milliseconds limit = 15s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string missed;
        do {
            missed = misses(display_.shot(), cells);
            if (missed.empty())
                return "";
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return missed.empty() ? "no screenshot" : missed;
    }

    // Whether some screenshot in a while catches a known cell between black and its colour.
    bool catches_a_fade(const std::vector<KnownCell>& cells, std::chrono::milliseconds limit = 2500ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const Screenshot shot = display_.shot();
            for (const KnownCell& cell : cells) {
                const Rgb shown = screen_cell(shot, cell.column, cell.row);
                const int full = std::max({cell.colour.r, cell.colour.g, cell.colour.b});
                const int now = std::max({shown.r, shown.g, shown.b});
                if (full >= 80 && now > full / 8 && now < full * 7 / 8 && shown.r <= cell.colour.r + 20 &&
                    shown.g <= cell.colour.g + 20 && shown.b <= cell.colour.b + 20)
                    return true;
            }
        }
        return false;
    }

    // The parked cursor over a blink period: the largest share of its cell it covers, and whether it blinks.
    std::pair<double, bool> cursor_look()
    {
        double most = 0, least = 1;
        for (int sample = 0; sample < 5; ++sample) {
            const Screenshot shot = display_.shot();
            int covered = 0, all = 0;
            for (int y = static_cast<int>(grid_.top + 4 * grid_.height); y < static_cast<int>(grid_.top + 5 * grid_.height); ++y)
                for (int x = static_cast<int>(grid_.left + 2 * grid_.width); x < static_cast<int>(grid_.left + 3 * grid_.width); ++x) {
                    ++all;
                    covered += !near(shot.at(x, y), background_, 24);
                }
            const double share = all ? static_cast<double>(covered) / all : 0;
            most = std::max(most, share);
            least = std::min(least, share);
            std::this_thread::sleep_for(300ms);
        }
        return {most, least < most / 2};
    }

    // The share of pixels of the driver's rows 1-5 (calibration marks, colour line) that differ from before the runs.
    double change_since_start(const Screenshot& shot) const
    {
        int changed = 0, all = 0;
        for (int y = static_cast<int>(grid_.top); y < static_cast<int>(grid_.top + 4 * grid_.height); ++y)
            for (int x = static_cast<int>(grid_.left); x < static_cast<int>(grid_.left + setup_.columns * grid_.width); ++x) {
                ++all;
                changed += !near(shot.at(x, y), before_.at(x, y), 4);
            }
        return all ? static_cast<double>(changed) / all : 1;
    }

    // The bars of the colour line (row 3) whose pixels are not exactly as
    // before the runs, as text; "" when every bar is. One palette entry not
    // given back changes one bar, a few hundred pixels of the screen.
    std::string colour_bar_changes(const Screenshot& shot) const
    {
        static const struct {
            const char* name;
            int first, last;  // columns, 1-based
        } bars[] = {{"red", 1, 3},      {"green", 5, 9},  {"blue", 11, 14}, {"yellow on blue", 16, 29},
                    {"plain", 31, 35},  {"bold", 37, 40}, {"cyan", 42, 44}, {"magenta", 45, 47}};
        std::string text;
        auto compare = [&](const std::string& name, int first, int last) {
            int changed = 0;
            Rgb was, now;
            const int top = static_cast<int>(grid_.top + 2 * grid_.height);
            const int bottom = static_cast<int>(grid_.top + 3 * grid_.height);
            for (int y = top; y < bottom; ++y)
                for (int x = static_cast<int>(grid_.left + (first - 1) * grid_.width);
                     x < static_cast<int>(grid_.left + last * grid_.width); ++x)
                    if (!(shot.at(x, y) == before_.at(x, y)) && changed++ == 0) {
                        was = before_.at(x, y);
                        now = shot.at(x, y);
                    }
            if (changed > 0)
                text += name + ": " + std::to_string(changed) + " pixels, " + std::to_string(was.r) + "/" +
                        std::to_string(was.g) + "/" + std::to_string(was.b) + " now " + std::to_string(now.r) + "/" +
                        std::to_string(now.g) + "/" + std::to_string(now.b) + "; ";
        };
        for (const auto& bar : bars)
            compare(bar.name, bar.first, bar.last);
        int column = PALETTE_BARS_COLUMN;
        for (int colour : PALETTE_BAR_COLOURS) {
            compare("palette entry " + std::to_string(colour), column, column + 1);
            column += 2;
        }
        return text;
    }

    // The first screenshot within a time that passes a check, or the last one taken.
    Screenshot shot_when(const std::function<bool(const Screenshot&)>& check, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        Screenshot shot = display_.shot();
        while (!check(shot) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            shot = display_.shot();
        }
        return shot;
    }

    // Whether every cell but the cursor's at (1, 1) shows the default background (a screen left clean).
    bool clean(const Screenshot& shot) const
    {
        for (int row = 1; row <= setup_.rows; ++row)
            for (int column = 1; column <= setup_.columns; ++column)
                if ((row > 1 || column > 1) && !near(shot.at(grid_.x(column), grid_.y(row)), background_, 8))
                    return false;
        return true;
    }

    // The pixels of a terminal cell that are not its background, as a mask.
    std::vector<bool> glyph_mask(const Screenshot& shot, int column, int row) const
    {
        std::map<std::tuple<int, int, int>, int> counts;
        const int x0 = static_cast<int>(grid_.left + (column - 1) * grid_.width);
        const int y0 = static_cast<int>(grid_.top + (row - 1) * grid_.height);
        const int w = static_cast<int>(grid_.width), h = static_cast<int>(grid_.height);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb c = shot.at(x0 + x, y0 + y);
                ++counts[{c.r, c.g, c.b}];
            }
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; })->first;
        std::vector<bool> mask;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb c = shot.at(x0 + x, y0 + y);
                mask.push_back(!(c == Rgb{std::get<0>(most), std::get<1>(most), std::get<2>(most)}));
            }
        return mask;
    }

    // The screen cells that are not their colour from their top pixel row to
    // their bottom one (down their middle), as text; "" when all are.
    std::string gaps(const Screenshot& shot, const std::vector<KnownCell>& cells) const
    {
        const FrameLayout layout = frame_layout(setup_.columns, setup_.rows);
        std::string text;
        for (const KnownCell& cell : cells) {
            const int row = layout.top + cell.row;
            const int x = grid_.x(layout.left + cell.column);
            for (int y = static_cast<int>(std::ceil(grid_.top + (row - 1) * grid_.height));
                 y < static_cast<int>(grid_.top + row * grid_.height); ++y)
                if (!near(shot.at(x, y), cell.colour, setup_.tolerance)) {
                    text += "(" + std::to_string(cell.column) + "," + std::to_string(cell.row) + ") at pixel row " +
                            std::to_string(y) + "; ";
                    break;
                }
        }
        return text;
    }

    // Whether the cursor shows on a screen cell (1-based) within a few blink
    // periods: the cell then looks otherwise than its twin, a cell with the
    // same glyph in the same colours.
    bool cursor_shows(int column, int row, int twin_column, std::chrono::milliseconds limit = 3s)
    {
        const FrameLayout layout = frame_layout(setup_.columns, setup_.rows);
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            const Screenshot shot = display_.shot();
            if (glyph_mask(shot, layout.left + column, layout.top + row) !=
                glyph_mask(shot, layout.left + twin_column, layout.top + row))
                return true;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    const Screenshot& before() const { return before_; }
    const std::string& window_names() const { return window_names_; }

private:
    void write_driver(const std::vector<std::string>& runs)
    {
        const std::string f = folder_.string();
        std::ostringstream script;
        script << "F=" << f << "\n"
               << "wait_for() { while [ ! -e \"$F/$1\" ]; do [ -d \"$F\" ] || exit; sleep 0.02; done; }\n"
               << "export SDL_AUDIODRIVER=dummy\n"
               << (setup_.latin1 ? "export LANG=C LC_ALL=C\n" : "export LANG=C.UTF-8\n")
               << "show() {\n"
               << "  printf '\\033[0m\\033[H\\033[2J\\033[1;1H\\033[48;5;196m \\033[1;" << setup_.columns
               << "H\\033[48;5;46m \\033[" << setup_.rows << ";1H\\033[48;5;196m \\033[0m'\n"
               << "  printf '\\033[3;1H\\033[31mred \\033[32mgreen \\033[34mblue \\033[44;33myellow on blue\\033[0m plain "
                  "\\033[1mbold\\033[0m \\033[46m   \\033[45m   \\033[0m'\n"
               << "  printf '\\033[3;" << PALETTE_BARS_COLUMN << "H" << palette_bars() << "\\033[0m'\n"
               << "  printf '\\033[7;1Hhandle:'\n"
               << "  printf '\\033[5;1H$ '\n"
               << "}\n"
               << "show; touch \"$F/shown0\"\n";
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            script << "wait_for go" << n << "\n"
                   << "stty -g > \"$F/stty-before" << n << "\"\n"
                   << "(cd " << fs::path(REQGEN_PATH).parent_path().string() << " && " << runs[i] << "); echo $? > \"$F/exit" << n
                   << "\"\n"
                   << "stty -g > \"$F/stty" << n << "\"; touch \"$F/exited" << n << "\"\n"
                   << "wait_for look" << n << "; show; touch \"$F/shown" << n << "\"\n";
        }
        script << "wait_for finish\n";
        std::ofstream(folder_ / "driver.sh") << script.str();
    }

    TerminalSetup setup_;
    fs::path folder_;
    std::string session_ = "drel-real-" + std::to_string(::getpid());
    XDisplay display_;
    Process terminal_;
    Grid grid_;
    Rgb background_;
    Screenshot before_;
    std::string window_names_;  // as they were before the runs
};

class RealTerminalTest : public testing::TestWithParam<TerminalSetup> {};

// One run's way out: after it the shell's screen is back, a colour line
// printed again looks as before, each of its bars exactly, the cursor is as
// it was, stty as it was just before the run. Each look waits (within a
// limit) for the terminal to show it: a busy machine draws late.
void expect_given_back(RealTerminal& terminal, int run, int exit_code, std::pair<double, bool> cursor)
{
    const std::string n = std::to_string(run);
    ASSERT_TRUE(terminal.wait_for_file("exited" + n, 20s)) << "run " << n << " did not end";
    EXPECT_EQ(read_file(terminal.folder() / ("exit" + n)), std::to_string(exit_code) + "\n") << "run " << n;
    const auto shell_back = [&](const Screenshot& shot) {
        return terminal.change_since_start(shot) < 0.002 && terminal.colour_bar_changes(shot).empty();
    };
    if (terminal.setup().alternate_screen) {
        const Screenshot left = terminal.shot_when(shell_back);
        EXPECT_LT(terminal.change_since_start(left), 0.002) << "run " << n << ": the shell's screen is not back as it was";
        EXPECT_EQ(terminal.colour_bar_changes(left), "")
            << "run " << n << ": the shell's colour line is not back as it was";
    } else {
        const Screenshot left = terminal.shot_when([&](const Screenshot& shot) { return terminal.clean(shot); });
        EXPECT_TRUE(terminal.clean(left)) << "run " << n << ": the screen is not left clean";
    }
    if (terminal.setup().title_kept) {
        EXPECT_EQ(terminal.display().window_names(), terminal.window_names()) << "run " << n << ": the title changed";
    }
    if (testing::Test::HasFailure())
        terminal.display().save((terminal.folder() / ("left" + n + ".png")).string());
    terminal.touch("look" + n);
    ASSERT_TRUE(terminal.wait_for_file("shown" + n, 5s));
    const Screenshot shown = terminal.shot_when(shell_back);
    EXPECT_LT(terminal.change_since_start(shown), 0.002) << "run " << n << ": the colour line looks other than before";
    EXPECT_EQ(terminal.colour_bar_changes(shown), "") << "run " << n << ": the colour line printed again";
    const auto after = terminal.cursor_look();
    EXPECT_NEAR(after.first, cursor.first, 0.05) << "run " << n << ": the cursor has another shape";
    EXPECT_EQ(after.second, cursor.second) << "run " << n << ": the cursor blinks otherwise";
    EXPECT_EQ(read_file(terminal.folder() / ("stty" + n)), read_file(terminal.folder() / ("stty-before" + n)))
        << "run " << n;
}

// Guards against wrong or missing colours, hard cuts for fades, a black
// closing screen and a terminal not given back, in each real terminal.
TEST_P(RealTerminalTest, ReqgenAndAppgenRuns)
{
    const TerminalSetup& setup = GetParam();
    const std::string program = std::string(setup.command).substr(0, std::string(setup.command).find(' '));
    if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << program << " is not installed (./setup installs it)";
    RealTerminal terminal(setup, {"./reqgen", "./reqgen", "./reqgen", "./appgen"});
    ASSERT_TRUE(terminal.display().ready()) << "Xvfb did not start";
    ASSERT_TRUE(terminal.wait_for_file("shown0", 20s)) << setup.name << " did not start: " << read_file(terminal.folder() / "terminal.log");
    if (!terminal.calibrate()) {
        terminal.display().save((terminal.folder() / "calibration.png").string());
        FAIL() << "no calibration marks";
    }
    const auto cursor = terminal.cursor_look();
    XDisplay& x = terminal.display();

    // 1: a whole reqgen run.
    const auto title = known_cells("title", 6, 20);
    const auto form = known_cells("form", 6);
    terminal.touch("go1");
    EXPECT_EQ(terminal.wait_for_cells(title), "") << "title";
    if (setup.columns > 80 || setup.rows > 25) {
        // The border around the screen: colour 0 (black), not the terminal's own background.
        const Screenshot shot = x.shot();
        for (const auto& [column, row] : {std::pair{1, 1}, std::pair{setup.columns, setup.rows}, std::pair{setup.columns / 2, 1}})
            EXPECT_TRUE(near(terminal.terminal_cell(shot, column, row), vga_colour(0), setup.tolerance))
                << "border cell (" << column << "," << row << ")";
    }
    x.xdotool("key x");
    EXPECT_TRUE(terminal.catches_a_fade(title)) << "the title fades out in a hard cut";
    EXPECT_EQ(terminal.wait_for_cells(form), "") << "form";
    // The cursor on the handle's first dot (cyan on black), its twin the next dot.
    if (!setup.cursor_unseen_unfocused) {
        EXPECT_TRUE(terminal.cursor_shows(37, 4, 38)) << "no cursor on the form";
    }
    // The logo's full blocks are whole, however the font draws its block.
    EXPECT_EQ(terminal.gaps(x.shot(), full_block_cells("form", 7)), "") << "gaps through the full blocks";
    if (setup.latin1) {
        // The label in its cells, as the terminal draws it from the shell; the frame of half blocks whole.
        const Screenshot shot = x.shot();
        const FrameLayout layout = frame_layout(setup.columns, setup.rows);
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(terminal.glyph_mask(shot, layout.left + 36 + k, layout.top + 3),
                      terminal.glyph_mask(terminal.before(), 1 + k, 7))
                << "\"handle:\" character " << k;
        EXPECT_EQ(terminal.misses(shot, half_block_cells("form", 9)), "") << "the form's frame";
    }
    x.xdotool("type --delay 80 zed");
    x.xdotool("key --delay 80 Return Return Return Return Return Return Return Return Down Down Return");
    x.xdotool("type --delay 80 20");
    x.xdotool("key --delay 80 Return Return");
    EXPECT_EQ(terminal.wait_for_cells(known_cells("closing", 6)), "") << "closing screen";
    x.xdotool("key --delay 400 x x");
    expect_given_back(terminal, 1, 0, cursor);

    // 2 and 3: Ctrl-C (Ctrl-Break in reqgen) and the quit key on the title.
    for (const auto& [run, key, code] : {std::tuple{2, "ctrl+c", 255}, std::tuple{3, "ctrl+backslash", 131}}) {
        terminal.touch("go" + std::to_string(run));
        EXPECT_EQ(terminal.wait_for_cells(title), "") << "title of run " << run;
        x.xdotool(std::string("key ") + key);
        expect_given_back(terminal, run, code, cursor);
    }

    // 4: a whole appgen run without sound.
    terminal.touch("go4");
    EXPECT_EQ(terminal.wait_for_cells(known_cells("sound-selection", 6)), "") << "sound menu";
    x.xdotool("key --delay 150 Return Return Return Return");
    EXPECT_EQ(terminal.wait_for_cells(known_cells("marquee-screen", 6, 18)), "") << "marquee screen";
    x.xdotool("key x");
    EXPECT_EQ(terminal.wait_for_cells(known_cells("first-page", 6)), "") << "first page";
    for (int k = 0; k < 19; ++k)
        x.xdotool("key --delay 60 Return");
    EXPECT_EQ(terminal.wait_for_cells(known_cells("upload", 6)), "") << "upload screen";
    x.xdotool("key x");
    EXPECT_EQ(terminal.wait_for_cells(known_cells("credits", 6)), "") << "credits";
    x.xdotool("key x");
    expect_given_back(terminal, 4, 0, cursor);
    if (HasFailure())
        x.save((terminal.folder() / "last.png").string());
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminalTest, testing::ValuesIn(TERMINALS),
                         [](const testing::TestParamInfo<TerminalSetup>& info) { return std::string(info.param.name); });

}  // namespace
