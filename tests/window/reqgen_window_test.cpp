#include "fades.h"
#include "keyboard.h"
#include "reqgen_screens.h"
#include "run.h"
#include "run_program.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>

namespace {

const std::string EXPECTED_REQUEST =
    "handle: zed\r\nbbs name: \r\nbbs sysop: \r\nbbs number: \r\nbbs software: \r\ninfo 1: \r\ninfo 2: \r\n"
    "info 3: \r\nart type: ascii\r\nwill pay: 20\r\npreferred artist: \r\n";

// A whole request: any key for the marquee, "zed", seven empty answers, the
// art type two down, "20", an empty answer, then a key on the closing
// screen and one on the credits screen.
std::deque<TypedKey> request_keys()
{
    const TypedKey enter{SDLK_RETURN}, down{SDLK_DOWN}, x{SDLK_x, KMOD_NONE, "x"};
    std::deque<TypedKey> keys{x};
    for (const TypedKey& key : typed_text("zed"))
        keys.push_back(key);
    keys.insert(keys.end(), 8, enter);
    keys.insert(keys.end(), {down, down, enter});
    for (const TypedKey& key : typed_text("20"))
        keys.push_back(key);
    keys.insert(keys.end(), {enter, enter, x, x});
    return keys;
}

// Types the next key of a script when the program has waited for one a
// little (a key wait that has slept once, so the window shows the screen
// the program waits on; the marquee after it has polled for a while).
struct Typist {
    std::deque<TypedKey> keys;
    int polls = 0;

    void operator()(WindowWait wait)
    {
        if (key_queued() || pending_scan_code != 0)
            return;
        if (wait != WindowWait::KEY_POLL && wait != WindowWait::KEY_WAIT)
            return;
        if (++polls < (wait == WindowWait::KEY_POLL ? 100 : 2))
            return;
        polls = 0;
        if (keys.empty())
            throw std::runtime_error("the script ran out of keys");
        push_key(keys.front());
        keys.pop_front();
    }
};

bool have_font() { return std::filesystem::exists(std::filesystem::path(DIST_DIR) / "broadway.fnt"); }

}  // namespace

// Guards against keys typed in the window giving another request than the
// same keys typed headless, on the real frame clock.
TEST(ReqgenWindow, KeysGiveTheSameRequest)
{
    if (!have_font())
        GTEST_SKIP() << "broadway.fnt is not built";
    WorkingFolder folder({"broadway.fnt"});
    Typist typist{request_keys()};
    set_window_wait_hook(std::ref(typist));
    auto window = window_console(std::make_unique<RealClock>());
    EXPECT_EQ(reqgen_run(), 0);
    set_window_wait_hook(nullptr);
    EXPECT_TRUE(typist.keys.empty());
    EXPECT_EQ(folder.read("drel.req"), EXPECTED_REQUEST);
}

// Guards against the window showing another picture than the rasterizer
// gives for the same model: the form in the broadway font, every fade at
// half-way, and the cleared screen in the standard font after text mode 3.
TEST(ReqgenWindow, FramesEqualTheRasterizedModel)
{
    if (!have_font())
        GTEST_SKIP() << "broadway.fnt is not built";
    WorkingFolder folder({"broadway.fnt"});
    Typist typist{request_keys()};
    int form_frames = 0, half_fades = 0;
    set_window_wait_hook([&](WindowWait wait) {
        const bool form_shown = std::memcmp(display.screen_buffer, form_image, 4000) == 0;
        if (wait == WindowWait::KEY_WAIT && typist.polls == 1 && form_shown && fade_level == 63 && form_frames == 0) {
            ++form_frames;
            EXPECT_NE(0, std::memcmp(display.font, standard_font, 128 * 16)) << "broadway glyphs loaded";
            const std::vector<uint8_t> picture = window_picture();
            EXPECT_EQ(differing_pixels(picture, model_picture()), 0) << "the form";
            Display standard = display;
            std::memcpy(standard.font, standard_font, FONT_BYTES);
            std::vector<uint8_t> in_standard_font(RASTER_BYTES);
            rasterize(standard, window_blink_phase(), std::span<uint8_t, RASTER_BYTES>(in_standard_font.data(), RASTER_BYTES));
            EXPECT_GT(differing_pixels(picture, in_standard_font), 1000) << "the form in the broadway font";
        }
        if (wait == WindowWait::DELAY && fade_level == 32) {
            ++half_fades;
            EXPECT_EQ(differing_pixels(window_picture(), model_picture()), 0) << "fade " << half_fades << " half-way";
        }
        typist(wait);
    });
    auto window = window_console(std::make_unique<VirtualClock>());
    EXPECT_EQ(reqgen_run(), 0);
    set_window_wait_hook(nullptr);
    EXPECT_EQ(form_frames, 1);
    EXPECT_EQ(half_fades, 9);

    delay_ms(20);
    host().poll_keys();
    const std::vector<uint8_t> picture = window_picture();
    EXPECT_EQ(0, std::memcmp(display.font, standard_font, FONT_BYTES));
    EXPECT_EQ(differing_pixels(picture, model_picture()), 0) << "the screen after text mode 3";
    EXPECT_EQ(folder.read("drel.req"), EXPECTED_REQUEST);
}
