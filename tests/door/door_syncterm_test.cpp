// reqgen as a door in a real SyncTERM (1.10a, built from its sources by the
// shared build script) under Xvfb, behind the stand-in BBS on a telnet
// socket: once with SyncTERM's status line (24 rows for the caller), once
// without (25). Judged by screenshots of its 640x400 window, 8x16 cells:
// the title's text cells drawn in the broadway font, a frame in the middle
// of the fade, the form with the typed handle, the closing screen, and
// after the door a line the BBS writes in colour, in SyncTERM's own font.
// And in SyncTERM's 80x28 mode (8x14 cells) the title in the 8x14 broadway.
// The screenshots are kept in build/door-syncterm/. Where the SyncTERM
// sources are absent the test says so and is skipped.
#include "console.h"
#include "door_caller.h"
#include "../realterm/x_display.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

namespace {

using namespace door_test;

const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";
const fs::path SHOTS = fs::path(BUILD_DIR) / "door-syncterm";
const std::string BBS_LINE = "\r\n\x1b[1;33mBack at the BBS\x1b[0m\r\n";
constexpr int WIDTH = 640, HEIGHT = 400;

// The shared build script, if the sources are here.
fs::path build_script()
{
    for (const fs::path& shared : {fs::path(SOURCE_DIR) / ".." / "shared", fs::path(SOURCE_DIR) / ".." / ".." / "shared"})
        if (fs::exists(shared / "syncterm" / "build.sh"))
            return shared / "syncterm" / "build.sh";
    return {};
}

// The 8x16 cell at a column and row (from 1) of a window shot: its lit pixels
// (any colour but the cell's background, taken from its top-left pixel
// unless given) as 16 rows of 8 bits, bit 7 the leftmost.
struct Cell {
    uint8_t rows[16] = {};
    Rgb ink{-1, -1, -1};  // the colour of a lit pixel
};

Cell cell_of(const Screenshot& shot, int column, int row, Rgb background = {0, 0, 0})
{
    Cell cell;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const Rgb pixel = shot.at((column - 1) * 8 + x, (row - 1) * 16 + y);
            if (!near(pixel, background, 8)) {
                cell.rows[y] |= static_cast<uint8_t>(0x80 >> x);
                cell.ink = pixel;
            }
        }
    return cell;
}

// The pixels of a cell that differ from a font's glyph.
int glyph_misses(const Cell& cell, const uint8_t* font, uint8_t character)
{
    int misses = 0;
    for (int y = 0; y < 16; ++y)
        misses += std::popcount(static_cast<unsigned>(cell.rows[y] ^ font[character * 16 + y]));
    return misses;
}

// Whether a text stands at a column and row in a font, every pixel exact
// (or up to `misses` pixels a glyph: SyncTERM's own font is the VGA's but
// for a few glyphs).
bool text_in_font(const Screenshot& shot, int column, int row, const std::string& text, const uint8_t* font,
                  int misses = 0)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && glyph_misses(cell_of(shot, column + static_cast<int>(i), row), font,
                                           static_cast<uint8_t>(text[i])) > misses)
            return false;
    return true;
}

// The pixels each glyph of a text misses, for a failure's message.
std::string misses_of(const Screenshot& shot, int column, int row, const std::string& text, const uint8_t* font)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        out += std::string(1, text[i]) + ":" +
               std::to_string(glyph_misses(cell_of(shot, column + static_cast<int>(i), row), font,
                                           static_cast<uint8_t>(text[i]))) + " ";
    return out;
}

// SyncTERM's settings for an 80x25 screen of 8x16 cells, at scale 1.
const std::string VGA_SETTINGS = "[SyncTERM]\nScreenMode=Custom\nCustomColumns=80\nCustomRows=25\n"
                                 "CustomFontHeight=16\nCustomAspectWidth=8\nCustomAspectHeight=5\nScalingFactor=1\n";

class SyncTerm {
public:
    SyncTerm(const XDisplay& x, const fs::path& binary, const fs::path& home, int port, bool status_line,
             const std::string& settings = VGA_SETTINGS)
        : x_(x)
    {
        fs::create_directories(home / "xdg");
        fs::permissions(home / "xdg", fs::perms::owner_all);
        std::ofstream(home / "syncterm.ini") << settings;
        const std::string command = x.on_display("HOME=" + home.string() + " XDG_RUNTIME_DIR=" + (home / "xdg").string() +
                                                 " " + binary.string() + " -iXW -Q " + (status_line ? "" : "-C ") +
                                                 "-N" + (home / "syncterm.ini").string() + " telnet://127.0.0.1:" +
                                                 std::to_string(port));
        process_ = Process(command, (home / "syncterm.log").string());
    }

    // The window's 640x400 picture (the window sits at the top left of the
    // display, its picture a few pixels in: `find_picture` finds where).
    Screenshot shot() const { return picture_of(x_.shot(), left_, top_); }
    std::string offset() const { return "at " + std::to_string(left_) + "," + std::to_string(top_); }
    // Shoot until the picture shows a text in a font at some small offset
    // (the one it matches best, within `misses` pixels a glyph), and keep that offset.
    bool find_picture(int column, int row, const std::string& text, const uint8_t* font, int misses, Screenshot& last,
                      int seconds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        do {
            const Screenshot whole = x_.shot();
            int best = -1;
            for (int top = 0; top <= 8 && whole.width > 0; ++top)
                for (int left = 0; left <= 8; ++left) {
                    const Screenshot picture = picture_of(whole, left, top);
                    int total = 0;
                    for (std::size_t i = 0; i < text.size(); ++i) {
                        const int miss = text[i] == ' ' ? 0
                                                        : glyph_misses(cell_of(picture, column + static_cast<int>(i), row),
                                                                       font, static_cast<uint8_t>(text[i]));
                        total = miss > misses || total < 0 ? -1 : total + miss;
                    }
                    if (total >= 0 && (best < 0 || total < best)) {
                        best = total;
                        left_ = left;
                        top_ = top;
                        last = picture;
                    }
                }
            if (best >= 0)
                return true;
        } while (Clock::now() < deadline);
        return false;
    }
    // Shoot until a condition holds of a shot; the last shot, and whether it held within 20 s.
    template <typename Condition>
    bool shoot_until(Condition condition, Screenshot& last, int seconds = 20) const
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        do {
            last = shot();
            if (last.width > 0 && condition(last))
                return true;
        } while (Clock::now() < deadline);
        return false;
    }
    // The whole display.
    Screenshot display_shot() const { return x_.shot(); }
    // Keys to the window, which takes the focus first (no window manager gives it).
    void keys(const std::string& names) const { x_.xdotool("search --name SyncTERM windowfocus key --delay 120 " + names); }
    void type(const std::string& text) const { x_.xdotool("search --name SyncTERM windowfocus type --delay 120 " + text); }

private:
    static Screenshot picture_of(const Screenshot& whole, int left, int top)
    {
        Screenshot window;
        if (whole.width < WIDTH + left || whole.height < HEIGHT + top)
            return window;
        window.width = WIDTH;
        window.height = HEIGHT;
        for (int y = top; y < HEIGHT + top; ++y)
            window.rgb.insert(window.rgb.end(), whole.rgb.begin() + (y * whole.width + left) * 3,
                              whole.rgb.begin() + (y * whole.width + left + WIDTH) * 3);
        return window;
    }

    const XDisplay& x_;
    Process process_;
    int left_ = 0, top_ = 0;
};

uint8_t broadway[FONT_BYTES];

void expect_bbs_line(SyncTerm& syncterm, int rows, const std::function<void(const std::string&)>& save);

void run_session(bool status_line)
{
    const int rows = status_line ? 24 : 25;
    const int up = status_line ? 1 : 0;  // the title's blank row 1 left out
    const std::string name = status_line ? "status-line" : "no-status-line";
    const fs::path folder = fs::temp_directory_path() / ("drel-syncterm-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(folder);
    XDisplay x((folder / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "no Xvfb";
    Bbs bbs(folder, 1, 30, {REQGEN, "--door", "{drop}"}, {"DREL_BBS_AFTER=" + BBS_LINE});
    SyncTerm syncterm(x, fs::path(BUILD_DIR) / "syncterm" / "b" / "syncterm", folder / "home", bbs.port(), status_line);
    const auto save = [&](const std::string& what) { x.save((SHOTS / (name + "-" + what + ".png")).string()); };

    // The title's line in broadway, one row up when row 1 is left out; the marquee on the last row.
    Screenshot shot;
    const std::string title_line = "r e q u e s t  g e n e r a t o r";
    bool title = syncterm.find_picture(15, 19 - up, title_line, broadway, 0, shot, 30);
    title = title && syncterm.shoot_until(
        [&](const Screenshot& s) {
            return text_in_font(s, 15, 19 - up, title_line, broadway) && cell_of(s, 15, 19 - up).ink == Rgb{0, 170, 170};
        },
        shot);
    if (!title)
        save("no-title");
    ASSERT_TRUE(title) << rows << " rows: no title in broadway";
    EXPECT_FALSE(text_in_font(shot, 15, 19 - up, title_line, standard_font)) << "the title in the standard font";
    EXPECT_EQ(cell_of(shot, 15, 19 - up).ink, (Rgb{0, 170, 170})) << "the title line's cyan";
    ASSERT_TRUE(syncterm.shoot_until(
        [&](const Screenshot& s) {
            for (int column = 11; column <= 70; ++column)
                if (glyph_misses(cell_of(s, column, rows), broadway, 'p') == 0)
                    return true;
            return false;
        },
        shot))
        << "no marquee on row " << rows;
    save("title");

    // The fade out after the key: a shot with the title line neither cyan nor black.
    syncterm.keys("x");
    bool mid_fade = syncterm.shoot_until(
        [&](const Screenshot& s) {
            const Cell r = cell_of(s, 15, 19 - up);
            return r.ink.g > 10 && r.ink.g < 160 && glyph_misses(r, broadway, 'r') == 0;
        },
        shot, 5);
    if (mid_fade)
        save("mid-fade");
    EXPECT_TRUE(mid_fade) << "no frame in the middle of the fade";

    // The form with the typed handle, in its cells.
    ASSERT_TRUE(syncterm.shoot_until([&](const Screenshot& s) { return text_in_font(s, 36, 3, "handle:", broadway); },
                                     shot))
        << "no form";
    syncterm.type("zed");
    ASSERT_TRUE(syncterm.shoot_until([&](const Screenshot& s) { return text_in_font(s, 37, 4, "zed", broadway); }, shot))
        << "the typed handle is not in its cells";
    EXPECT_TRUE(text_in_font(shot, 36, 6, "bbs you are requesting art for:", broadway));
    EXPECT_TRUE(text_in_font(shot, 3, 19, "how much will you pay:", broadway));
    save("form");

    syncterm.keys("Return Return Return Return Return Return Return Return Down Down Return");
    syncterm.type("20");
    syncterm.keys("Return Return");
    ASSERT_TRUE(syncterm.shoot_until(
        [&](const Screenshot& s) {
            return text_in_font(s, 15, 19 - up, title_line, broadway) && cell_of(s, 15, 19 - up).ink == Rgb{0, 170, 170};
        },
        shot))
        << "no closing screen";
    save("closing");

    // The credits, then the BBS's own line in its colour and SyncTERM's font.
    syncterm.keys("x");
    ASSERT_TRUE(syncterm.shoot_until(
        [&](const Screenshot& s) { return text_in_font(s, 1, 1, "coded by:", broadway); }, shot))
        << "no credits";
    save("credits");
    syncterm.keys("x");
    expect_bbs_line(syncterm, rows, save);
    EXPECT_EQ(bbs.exit_code(1), 0);
    EXPECT_EQ(read_file(bbs.node(1) / "drel.req").substr(0, 13), "handle: zed\r\n");
    fs::remove_all(folder);
}

// The BBS's line after the door: yellow, in SyncTERM's own font, not the door's.
void expect_bbs_line(SyncTerm& syncterm, int rows, const std::function<void(const std::string&)>& save)
{
    const Rgb yellow{255, 255, 85};
    int line_row = 0;
    Screenshot shot;
    const bool shown = syncterm.shoot_until(
        [&](const Screenshot& s) {
            for (int row = 1; row <= rows; ++row)
                if (near(cell_of(s, 1, row).ink, yellow, 24) && near(cell_of(s, 4, row).ink, yellow, 24))
                    return line_row = row, true;
            return false;
        },
        shot);
    save(shown ? "bbs" : "no-bbs-line");
    ASSERT_TRUE(shown) << "no BBS line in yellow";
    for (int i = 0; i < 4; ++i) {
        const Cell letter = cell_of(shot, 1 + i, line_row);
        EXPECT_LE(glyph_misses(letter, standard_font, static_cast<uint8_t>("Back"[i])), 4) << "letter " << i;
        EXPECT_GT(glyph_misses(letter, broadway, static_cast<uint8_t>("Back"[i])), 4) << "letter " << i << " in broadway";
    }
}

// appgen through its menus and marquee to the first page, then the quit key.
void run_appgen_session(bool status_line)
{
    const int rows = status_line ? 24 : 25;
    const int up = status_line ? 1 : 0;  // the screens' blank row 1 left out
    const std::string name = std::string("appgen-") + (status_line ? "status-line" : "no-status-line");
    const fs::path folder = fs::temp_directory_path() / ("drel-syncterm-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(folder);
    XDisplay x((folder / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "no Xvfb";
    Bbs bbs(folder, 1, 30, {std::string(DIST_DIR) + "/appgen", "--door", "{drop}"}, {"DREL_BBS_AFTER=" + BBS_LINE});
    SyncTerm syncterm(x, fs::path(BUILD_DIR) / "syncterm" / "b" / "syncterm", folder / "home", bbs.port(), status_line);
    const auto save = [&](const std::string& what) { x.save((SHOTS / (name + "-" + what + ".png")).string()); };
    Screenshot shot;
    const bool menu = syncterm.find_picture(56, 11 - up, "Sound Blaster", standard_font, 4, shot, 30);
    save(menu ? "sound" : "no-sound");
    ASSERT_TRUE(menu) << "no sound menu";
    syncterm.keys("Down Down Return");
    ASSERT_TRUE(syncterm.shoot_until(
        [&](const Screenshot& s) { return text_in_font(s, 56, 6 - up, "Voltage", standard_font, 4); }, shot))
        << "no music menu " << misses_of(shot, 56, 6 - up, "Voltage", standard_font) << syncterm.offset()
        << (save("no-music"), "");
    save("music");
    syncterm.keys("Return Return");
    const bool marquee = syncterm.shoot_until(
        [&](const Screenshot& s) {
            for (int column = 20; column <= 60; ++column)
                if (text_in_font(s, column, rows, "Slam", standard_font, 4))
                    return true;
            return false;
        },
        shot);
    save(marquee ? "marquee" : "no-marquee");
    EXPECT_TRUE(marquee) << "no marquee on row " << rows;
    syncterm.keys("x");
    const bool page = syncterm.shoot_until(
        [&](const Screenshot& s) { return text_in_font(s, 47, 5 - up, "Handle", standard_font, 4); }, shot);
    save(page ? "first-page" : "no-first-page");
    EXPECT_TRUE(page) << "no first page";
    syncterm.keys("ctrl+backslash");
    expect_bbs_line(syncterm, rows, save);
    EXPECT_EQ(bbs.exit_code(1), 131);
    fs::remove_all(folder);
}

// The title in SyncTERM's 80x28 screen of 8x14 cells (as its 80x28 mode,
// but with square pixels, 640x392, so that each pixel can be judged): its
// line in the 8x14 broadway, wherever the window's picture starts.
void run_eight_by_fourteen_title()
{
    constexpr int CELL = 14;
    const fs::path folder = fs::temp_directory_path() / ("drel-syncterm-" + std::to_string(::getpid()) + "-80x28");
    fs::create_directories(folder);
    XDisplay x((folder / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "no Xvfb";
    uint8_t font14[256 * CELL];
    std::ifstream(fs::path(DIST_DIR) / "broadway-8x14.fnt", std::ios::binary)
        .read(reinterpret_cast<char*>(font14), sizeof font14);
    Bbs bbs(folder, 1, 30, {REQGEN, "--door", "{drop}"});
    SyncTerm syncterm(x, fs::path(BUILD_DIR) / "syncterm" / "b" / "syncterm", folder / "home", bbs.port(), false,
                      "[SyncTERM]\nScreenMode=Custom\nCustomColumns=80\nCustomRows=28\nCustomFontHeight=14\n"
                      "CustomAspectWidth=80\nCustomAspectHeight=49\nScalingFactor=1\n");
    const std::string title_line = "r e q u e s t  g e n e r a t o r";
    // The pixels of the title line's glyphs that differ from the font, the picture's top left at (left, top).
    const auto misses = [&](const Screenshot& whole, int left, int top) {
        int total = 0;
        for (std::size_t i = 0; i < title_line.size(); ++i) {
            const int column = 14 + static_cast<int>(i);  // from 0
            for (int y = 0; y < CELL; ++y) {
                uint8_t lit = 0;
                for (int px = 0; px < 8; ++px)
                    if (!near(whole.at(left + column * 8 + px, top + 18 * CELL + y), Rgb{0, 0, 0}, 8))
                        lit |= static_cast<uint8_t>(0x80 >> px);
                total += std::popcount(static_cast<unsigned>(lit ^ font14[static_cast<uint8_t>(title_line[i]) * CELL + y]));
            }
        }
        return total;
    };
    // Shot until the line is in the font and faded in to its cyan (the 'r's stem at its row 6).
    bool shown = false;
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    while (!shown && Clock::now() < deadline) {
        const Screenshot whole = syncterm.display_shot();
        for (int top = 0; top <= 8 && !shown && whole.height >= 28 * CELL + 8; ++top)
            for (int left = 0; left <= 8 && !shown; ++left)
                shown = misses(whole, left, top) == 0 &&
                        near(whole.at(left + 14 * 8, top + 18 * CELL + 6), Rgb{0, 170, 170}, 24);
    }
    x.save((SHOTS / (shown ? "80x28-title.png" : "80x28-no-title.png")).string());
    EXPECT_TRUE(shown) << "the title line is not in the 8x14 broadway";
    fs::remove_all(folder);
}

class DoorSyncTerm : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path script = build_script();
        if (script.empty())
            GTEST_SKIP() << "the SyncTERM sources (shared/syncterm) are not here";
        const fs::path out = fs::path(BUILD_DIR) / "syncterm";
        const std::string command = script.string() + " " + out.string() + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << "SyncTERM did not build";
        fs::create_directories(SHOTS);
        std::ifstream font(fs::path(DIST_DIR) / "broadway.fnt", std::ios::binary);
        font.read(reinterpret_cast<char*>(broadway), sizeof broadway);
    }
};

}  // namespace

// Guards against a 24-row SyncTERM scrolled by a 25th row (the title and
// marquee a row off, old cells left on the form), a font or palette not
// loaded, given back or drawn in the wrong cells, and the BBS's screen
// after the door left in the door's font.
TEST_F(DoorSyncTerm, WholeRequestWithTheStatusLine) { run_session(true); }
TEST_F(DoorSyncTerm, WholeRequestWithoutTheStatusLine) { run_session(false); }
TEST_F(DoorSyncTerm, ApplicationWithTheStatusLine) { run_appgen_session(true); }
TEST_F(DoorSyncTerm, ApplicationWithoutTheStatusLine) { run_appgen_session(false); }
// Guards against SyncTERM's 8x14 modes losing broadway: an 8x16 font is no font there.
TEST_F(DoorSyncTerm, TitleInBroadwayInEightByFourteenCells) { run_eight_by_fourteen_title(); }
