#include "fades.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A saved palette whose every component is one level.
void save_uniform(uint8_t level)
{
    std::memset(saved_palette.levels, level, PALETTE_BYTES);
}

int count(const std::string& text, const std::string& word)
{
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

}  // namespace

// Guards against rounding instead of the truncating integer arithmetic of
// the fades (scaled toward black, and moved toward a colour).
TEST(Palette, LevelAndBlendArithmetic)
{
    struct LevelCase {
        uint8_t saved, level, written;
    };
    const LevelCase levels[] = {{42, 32, 21}, {63, 62, 62}, {21, 31, 10}, {42, 63, 42}, {63, 0, 0}, {1, 62, 0}};
    fresh_console();
    for (const LevelCase& c : levels) {
        save_uniform(c.saved);
        apply_palette_level(c.level);
        EXPECT_EQ(display.dac[0], c.written) << int(c.saved) << " at " << int(c.level);
        EXPECT_EQ(display.dac[767], c.written);
    }

    struct BlendCase {
        uint8_t saved;
        int16_t target, level;
        uint8_t written;
    };
    const BlendCase blends[] = {{42, 0, 1, 42},  {42, 0, 32, 21},  {42, 0, 63, 0},  {42, 63, 32, 52},
                                {42, 63, 0, 42}, {0, 63, 63, 63},  {21, 0, 62, 1},  {10, 200, 63, 200 & 63}};
    for (const BlendCase& c : blends) {
        save_uniform(c.saved);
        apply_palette_blend(c.target, c.target, c.target, c.level);
        EXPECT_EQ(display.dac[3], c.written) << int(c.saved) << " to " << c.target << " at " << c.level;
    }
}

// Guards against a blend that mixes up the components or entries.
TEST(Palette, BlendTowardBlueReachesBlueEverywhere)
{
    fresh_console();
    capture_palette(saved_palette);
    apply_palette_blend(0, 0, 63, 63);
    for (int entry = 0; entry < 256; ++entry) {
        EXPECT_EQ(display.dac[entry * 3], 0);
        EXPECT_EQ(display.dac[entry * 3 + 1], 0);
        EXPECT_EQ(display.dac[entry * 3 + 2], 63);
    }
    apply_palette_blend(0, 0, 63, 0);
    EXPECT_EQ(0, std::memcmp(display.dac, standard_palette.data(), PALETTE_BYTES));
}

// Guards against fades with the wrong levels, count or order of retrace
// wait, DAC write and delay in each step.
TEST(Fades, LevelsAndPacing)
{
    struct Case {
        const char* name;
        void (*run)();
        std::vector<int> first_levels, last_levels;
        int16_t final_level;
    };
    // Entry 63 is white (63, 63, 63): the written level is the step's level
    // for a scale, and 63 - level toward black for a blend.
    const Case cases[] = {
        {"fade_out", [] { fade_out(10); }, {63, 62, 61}, {1, 0}, 0},
        {"fade_in", [] { fade_in(10); }, {0, 1, 2}, {62, 63}, 63},
        {"fade_to_colour", [] { fade_to_colour(0, 0, 0, 10); }, {63, 62, 61}, {1, 0}, 63},
        {"fade_from_colour", [] { fade_from_colour(0, 0, 0, 10); }, {0, 1, 2}, {62, 63}, 0},
    };
    for (const Case& c : cases) {
        ScriptedHost& host = fresh_console();
        capture_palette(saved_palette);
        std::vector<int> written;
        host.log_retrace = true;
        host.on_delay = [&](uint32_t) { written.push_back(display.dac[63 * 3]); };
        c.run();
        ASSERT_EQ(written.size(), 64u) << c.name;
        EXPECT_TRUE(std::equal(c.first_levels.begin(), c.first_levels.end(), written.begin())) << c.name;
        EXPECT_TRUE(std::equal(c.last_levels.rbegin(), c.last_levels.rend(), written.rbegin())) << c.name;
        EXPECT_EQ(fade_level, c.final_level) << c.name;
        // Each step: polls until the retrace is on, then until it is off, then the delay.
        EXPECT_EQ(count(host.log, "R1 R0 D10 "), 64) << c.name;
        EXPECT_EQ(count(host.log, "D10"), 64) << c.name;
        // One step per displayed frame.
        EXPECT_EQ(frame_of(host.clock.now()), 64) << c.name;
    }
}

// Guards against a delay of 0 skipping the retrace wait of each step.
TEST(Fades, ZeroDelayStillWaitsForEachRetrace)
{
    ScriptedHost& host = fresh_console();
    capture_palette(saved_palette);
    host.log_retrace = true;
    fade_out(0);
    EXPECT_EQ(count(host.log, "R1 R0 "), 64);
    EXPECT_EQ(count(host.log, "D"), 0);
}

// Guards against the overflow and range stops of the 16-bit arithmetic
// and of the step delay going missing.
TEST(FadesDeathTest, OverflowAndRangeStops)
{
    struct Case {
        const char* name;
        void (*run)();
        int exit_code;
    };
    const Case cases[] = {
        {"blend past 255", [] { apply_palette_blend(255, 255, 255, 64); }, 201},
        {"blend product overflow", [] { apply_palette_blend(255, 255, 255, 200); }, 215},
        {"blend difference overflow", [] { saved_palette.levels[0] = 1; apply_palette_blend(-32768, 0, 0, 1); }, 215},
        {"negative step delay", [] { fade_out(-1); }, 201},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                fresh_console();
                std::memset(saved_palette.levels, 0, PALETTE_BYTES);
                c.run();
                std::exit(0);
            },
            testing::ExitedWithCode(c.exit_code), "")
            << c.name;
    }
}
