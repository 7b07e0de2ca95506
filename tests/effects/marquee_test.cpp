#include "keyboard.h"
#include "marquee.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr MarqueeSettings SHORT = {3, 5, 8, 0x1F, "abc", 0, true};

// The characters of columns first..last of a row.
std::string stretch(int row, int first, int last)
{
    std::string text;
    for (int column = first; column <= last; ++column)
        text += static_cast<char>(cell_at(column, row).character);
    return text;
}

// Fill row 3 with digits so the shift can be followed.
void number_row()
{
    for (int column = 1; column <= 80; ++column) {
        display.screen_buffer[2 * 160 + (column - 1) * 2] = static_cast<uint8_t>('0' + column % 10);
        display.screen_buffer[2 * 160 + (column - 1) * 2 + 1] = 0x07;
    }
}

}  // namespace

// Guards against a wrong shift direction, entry column, message wrap, or
// cells outside the stretch changing.
TEST(Marquee, StretchAfterEachStep)
{
    const char* expected[] = {"678a", "78ab", "8abc", "abca", "bcab", "cabc"};
    for (int steps = 1; steps <= 6; ++steps) {
        ScriptedHost& host = fresh_console();
        number_row();
        host.quiet_key_polls = steps - 1;
        host.type({{30, 'a'}});
        run_marquee(SHORT);
        EXPECT_EQ(stretch(3, 5, 8), expected[steps - 1]) << steps;
        EXPECT_EQ(stretch(3, 1, 4), "1234");
        EXPECT_EQ(stretch(3, 9, 12), "9012");
        EXPECT_EQ(frame_of(host.clock.now()), steps - 1) << "one step per frame";
    }
}

// Guards against entering characters taking the old cells' attributes, or
// shifted cells losing theirs.
TEST(Marquee, AttributesOfEnteringAndShiftedCells)
{
    ScriptedHost& host = fresh_console();
    number_row();
    host.quiet_key_polls = 1;
    host.type({{30, 'a'}});
    run_marquee(SHORT);
    EXPECT_EQ(cell_at(5, 3).attribute, 0x07);
    EXPECT_EQ(cell_at(6, 3).attribute, 0x07);
    EXPECT_EQ(cell_at(7, 3).attribute, 0x1F);
    EXPECT_EQ(cell_at(8, 3).attribute, 0x1F);
}

// Guards against a waiting key skipping the first step, and against the
// key being read or left as the settings say.
TEST(Marquee, KeyReadOrLeft)
{
    ScriptedHost& host = fresh_console();
    host.type({{72, 0}});
    MarqueeSettings reading = SHORT;
    EXPECT_EQ(run_marquee(reading), 0);
    EXPECT_EQ(pending_scan_code, 72);  // an extended key leaves its scan code
    EXPECT_EQ(stretch(3, 8, 8), "a");

    ScriptedHost& host2 = fresh_console();
    host2.type({{30, 'a'}});
    MarqueeSettings leaving = SHORT;
    leaving.reads_key = false;
    leaving.step_delay = 1;
    run_marquee(leaving);
    EXPECT_TRUE(key_pressed());
    EXPECT_EQ(read_key(), 'a');
    EXPECT_NE(host2.log.find("D1"), std::string::npos);
}

// Guards against a host taking the marquee's row for news on the screen, or
// the row staying marked once the marquee ends: marked while it scrolls only.
TEST(Marquee, RowMarkedWhileItScrolls)
{
    ScriptedHost& host = fresh_console();
    EXPECT_EQ(marquee_row(), 0);
    std::vector<int> seen;
    host.on_delay = [&](uint32_t) { seen.push_back(marquee_row()); };
    host.quiet_key_polls = 2;
    host.type({{30, 'a'}});
    MarqueeSettings settings = SHORT;
    settings.step_delay = 1;
    run_marquee(settings);
    EXPECT_EQ(seen, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(marquee_row(), 0);
}

// Guards against the real settings: the message's first 60 characters fill
// reqgen's stretch after 60 steps, and the index wraps after 107.
TEST(Marquee, RequestGeneratorSettings)
{
    const std::string message =
        "p r e s s  a n y  k e y  t o  c o n t i n u e" + std::string(62, ' ');
    const MarqueeSettings settings = {25, 11, 70, 0x08, message, 0, true};
    ScriptedHost& host = fresh_console();
    host.quiet_key_polls = 59;
    host.type({{30, 'a'}});
    run_marquee(settings);
    EXPECT_EQ(stretch(25, 11, 70), message.substr(0, 60));
    EXPECT_EQ(cell_at(11, 25).attribute, 0x08);

    ScriptedHost& again = fresh_console();
    again.quiet_key_polls = 107;
    again.type({{30, 'a'}});
    run_marquee(settings);
    EXPECT_EQ(stretch(25, 70, 70), "p");
}

// Guards against settings outside the screen writing out of bounds.
TEST(MarqueeDeathTest, BadSettingsStopWith201)
{
    const MarqueeSettings bad[] = {{26, 1, 2, 7, "x", 0, true}, {1, 0, 2, 7, "x", 0, true}, {1, 1, 81, 7, "x", 0, true},
                                   {1, 1, 2, 7, "", 0, true}};
    for (const MarqueeSettings& settings : bad)
        EXPECT_EXIT(
            {
                fresh_console();
                run_marquee(settings);
            },
            testing::ExitedWithCode(201), "");
}
