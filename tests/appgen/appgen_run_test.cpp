#include "console.h"
#include "fades.h"
#include "player.h"
#include "run.h"
#include "run_program.h"
#include "screen_snapshot.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

// Guards against the run ending anywhere but in text mode 3 with the
// standard palette, a cleared screen and the normal cursor.
TEST(AppgenRun, EndsInTextMode3)
{
    WorkingFolder folder({"drel1.000"});
    set_audio_output(false);

    ScriptedHost& host = fresh_console();
    host.type({{28, 13}, {28, 13}, {28, 13}, {28, 13}, {45, 'x'}});
    for (int k = 0; k < 19; ++k)
        host.type({{28, 13}});
    host.type({{45, 'x'}, {45, 'x'}});
    EXPECT_EQ(appgen_run(), 0);

    EXPECT_EQ(host.next_key, host.script.size());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "DrEL.APP"));
    EXPECT_TRUE(is_fresh_text_mode_3());
    EXPECT_FALSE(break_handling);
}

// Guards against the marquee screen scrolling another text, row, stretch or
// colour: after 141 steps (one pass of the 107-character message and 34
// steps more) the stretch shows the message's last 7 spaces, then its text.
TEST(AppgenRun, MarqueeScreen)
{
    WorkingFolder folder({"drel1.000"});
    set_audio_output(false);
    ScriptedHost& host = fresh_console();
    host.type({{28, 13}, {28, 13}, {28, 13}, {28, 13}});
    host.quiet_key_polls = 140;
    host.type({{45, 'x'}});
    std::shared_ptr<RowSnapshot> row = snapshot_row_after_keys(host, 5, 25);
    EXPECT_THROW(appgen_run(), std::runtime_error);  // the first page waits for keys that never come
    stop_music();

    const std::string text = "Slam Your Genitals on the Keyboard";
    EXPECT_EQ(row->characters.substr(19, 41), std::string(7, ' ') + text);
    EXPECT_EQ(row->attributes.substr(19, 41), std::string(41, '\x01'));
    EXPECT_EQ(row->characters.substr(0, 19) + row->characters.substr(60), std::string(39, ' '));
}

// Guards against a cursor shown where it must be hidden (the upload and
// credits screens) or hidden on a page, and against the file being written
// after the upload screen comes up: the run is stopped at each wait.
TEST(AppgenRun, CursorAndFileAtEachWait)
{
    struct Case {
        const char* wait;
        int answers;  // Enter keys after the marquee's key
        bool cursor_visible;
        int column, row;  // where a visible cursor stands
        bool file_written;
    };
    const Case cases[] = {
        {"first answer", 0, true, 61, 5, false},
        {"first answer of the second page", 11, true, 48, 7, false},
        {"upload screen", 19, false, 0, 0, true},
        {"credits screen", 20, false, 0, 0, true},
    };
    WorkingFolder folder({"drel1.000"});
    set_audio_output(false);
    for (const Case& c : cases) {
        std::filesystem::remove(folder.path() / "DrEL.APP");
        ScriptedHost& host = fresh_console();
        host.type({{28, 13}, {28, 13}, {28, 13}, {28, 13}, {45, 'x'}});
        for (int k = 0; k < c.answers; ++k)
            host.type({{28, 13}});
        EXPECT_THROW(appgen_run(), std::runtime_error) << c.wait;  // it waits for one key more
        stop_music();
        EXPECT_EQ(cursor_visible(display), c.cursor_visible) << c.wait;
        if (c.cursor_visible) {
            EXPECT_EQ(display.cursor_column, c.column) << c.wait;
            EXPECT_EQ(display.cursor_row, c.row) << c.wait;
        }
        EXPECT_EQ(0, std::memcmp(display.dac, saved_palette.levels, PALETTE_BYTES)) << c.wait << ": faded in";
        EXPECT_EQ(std::filesystem::exists(folder.path() / "DrEL.APP"), c.file_written) << c.wait;
    }
}
