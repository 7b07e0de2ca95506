#include "console.h"
#include "fades.h"
#include "run.h"
#include "run_program.h"
#include "screen_snapshot.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

constexpr Key DOWN{80, 0}, ENTER{28, 13}, X{45, 'x'};

}  // namespace

// Guards against the whole run leaving anything of itself on the screen,
// or writing the request file wrong: it ends in text mode 3 with the
// standard palette and font, a cleared screen and the normal cursor.
TEST(ReqgenRun, EndsInTextMode3)
{
    WorkingFolder folder({"broadway.fnt"});
    ScriptedHost& host = fresh_console();
    host.type({X});
    host.type_text("zed");
    host.type({ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, DOWN, DOWN, ENTER});
    host.type_text("20");
    host.type({ENTER, ENTER, X, X});
    EXPECT_EQ(reqgen_run(), 0);

    EXPECT_EQ(folder.read("drel.req"),
              "handle: zed\r\nbbs name: \r\nbbs sysop: \r\nbbs number: \r\nbbs software: \r\ninfo 1: \r\ninfo 2: \r\n"
              "info 3: \r\nart type: ascii\r\nwill pay: 20\r\npreferred artist: \r\n");
    EXPECT_EQ(host.next_key, host.script.size());
    EXPECT_TRUE(is_fresh_text_mode_3());
    EXPECT_EQ(fade_level, 0);
    // Nine fades of 64 steps, one step per frame.
    EXPECT_GE(frame_of(host.clock.now()), 9 * 64);
}

// Guards against the closing and credits screens showing the wrong text or
// cursor: the run is stopped where it waits for the closing key, and then
// where it waits for the credits key.
TEST(ReqgenRun, ClosingAndCreditsScreens)
{
    WorkingFolder folder({"broadway.fnt"});
    for (int screen_keys : {0, 1}) {
        ScriptedHost& host = fresh_console();
        host.type({X});
        host.type({ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER});
        if (screen_keys == 1)
            host.type({X});
        EXPECT_THROW(reqgen_run(), std::runtime_error);
        EXPECT_TRUE(cursor_visible(display));
        EXPECT_EQ(0, std::memcmp(display.dac, saved_palette.levels, PALETTE_BYTES)) << "faded in";
        if (screen_keys == 0) {
            EXPECT_EQ(display.cursor_column, 1);
            EXPECT_EQ(display.cursor_row, 22);
            EXPECT_EQ(cell_at(46, 21).character, 'd');
            EXPECT_EQ(cell_at(46, 21).attribute & 0x0F, 15);
        } else {
            const std::string lines[2] = {"coded by:  morvask of drel productions 1995",
                                          "art by:    morvask of drel productions 1995"};
            for (int row = 1; row <= 2; ++row)
                for (std::size_t i = 0; i < lines[row - 1].size(); ++i) {
                    EXPECT_EQ(cell_at(static_cast<int>(i) + 1, row).character, static_cast<uint8_t>(lines[row - 1][i]));
                    EXPECT_EQ(cell_at(static_cast<int>(i) + 1, row).attribute, 0x0B);
                }
            EXPECT_EQ(display.cursor_column, 1);
            EXPECT_EQ(display.cursor_row, 3);
        }
    }
}

// Guards against the title's marquee scrolling another text, row, stretch or
// colour: after 152 steps (one pass of the 107-character message and 45
// steps more) the stretch shows the message's last 15 spaces, then its text.
TEST(ReqgenRun, TitleMarquee)
{
    WorkingFolder folder({"broadway.fnt"});
    ScriptedHost& host = fresh_console();
    host.quiet_key_polls = 151;
    host.type({X});
    std::shared_ptr<RowSnapshot> row = snapshot_row_after_keys(host, 1, 25);
    EXPECT_THROW(reqgen_run(), std::runtime_error);  // the form waits for keys that never come

    const std::string text = "p r e s s  a n y  k e y  t o  c o n t i n u e";
    EXPECT_EQ(row->characters, std::string(10, ' ') + std::string(15, ' ') + text + std::string(10, ' '));
    EXPECT_EQ(row->attributes.substr(10, 60), std::string(60, '\x08'));
}
