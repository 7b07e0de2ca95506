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
#include "syncterm_window.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

namespace {

using namespace door_test;

const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";
const fs::path SHOTS = fs::path(BUILD_DIR) / "door-syncterm";
const std::string BBS_LINE = "\r\n\x1b[1;33mBack at the BBS\x1b[0m\r\n";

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
        const fs::path script = shared_build_script("syncterm");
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
