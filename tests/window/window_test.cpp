#include "keyboard.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

bool operator==(const Key& a, const Key& b) { return a.scan == b.scan && a.character == b.character; }

namespace {

// Keys taken in from the window: each typed twice, once read by scan code
// and once by character, so both halves of every key are seen.
std::vector<Key> keys_from(const std::vector<TypedKey>& typed)
{
    std::vector<Key> keys;
    for (const TypedKey& key : typed)
        push_key(key);
    host().poll_keys();
    while (key_queued())
        keys.push_back({read_scan_code(), 0});
    for (const TypedKey& key : typed)
        push_key(key);
    host().poll_keys();
    for (Key& key : keys) {
        if (!key_queued())
            break;
        key.character = read_key();
        pending_scan_code = 0;
    }
    return keys;
}

std::string keys_text(const std::vector<Key>& keys)
{
    std::string text;
    for (const Key& key : keys)
        text += "(" + std::to_string(key.scan) + "," + std::to_string(key.character) + ") ";
    return text;
}

// The pixel of a picture at (x, y) as one number 0xRRGGBB.
uint32_t pixel(const std::vector<uint8_t>& picture, int x, int y)
{
    const uint8_t* at = picture.data() + (std::size_t(y) * RASTER_WIDTH + x) * 3;
    return uint32_t{at[0]} << 16 | uint32_t{at[1]} << 8 | at[2];
}

}  // namespace

// Guards against keys typed in the window reaching the program as other
// PC keys than a PC keyboard gives, or twice (a key press and its text).
TEST(WindowKeys, BecomePcKeys)
{
    struct KeyCase {
        const char* name;
        std::vector<TypedKey> typed;
        std::vector<Key> expected;
    };
    const KeyCase cases[] = {
        {"letters", typed_text("zZ"), {{44, 'z'}, {44, 'Z'}}},
        {"digits and punctuation", typed_text("2 ,"), {{3, '2'}, {57, ' '}, {51, ','}}},
        {"enter, backspace, esc", {{SDLK_RETURN}, {SDLK_BACKSPACE}, {SDLK_ESCAPE}, {SDLK_KP_ENTER}},
         {{28, 13}, {14, 8}, {1, 27}, {28, 13}}},
        {"arrows", {{SDLK_UP}, {SDLK_DOWN}, {SDLK_LEFT}, {SDLK_RIGHT}}, {{72, 0}, {80, 0}, {75, 0}, {77, 0}}},
        {"editing keys", {{SDLK_HOME}, {SDLK_END}, {SDLK_PAGEUP}, {SDLK_PAGEDOWN}, {SDLK_INSERT}, {SDLK_DELETE}},
         {{71, 0}, {79, 0}, {73, 0}, {81, 0}, {82, 0}, {83, 0}}},
        {"keypad without num lock", {{SDLK_KP_8}, {SDLK_KP_2}}, {{72, 0}, {80, 0}}},
        {"keypad with num lock", {{SDLK_KP_8, KMOD_NUM, "8"}}, {{9, '8'}}},
        {"function keys", {{SDLK_F1}, {SDLK_F10}, {SDLK_F11}, {SDLK_F12}}, {{59, 0}, {68, 0}, {133, 0}, {134, 0}}},
        {"tab and shift tab", {{SDLK_TAB}, {SDLK_TAB, KMOD_LSHIFT}}, {{15, 9}, {15, 0}}},
        {"ctrl letters", {{SDLK_a, KMOD_LCTRL}, {SDLK_f, KMOD_RCTRL}, {SDLK_z, KMOD_LCTRL}}, {{30, 1}, {33, 6}, {44, 26}}},
        {"alt letter drops its text", {{SDLK_x, KMOD_LALT, "x"}, {SDLK_b, KMOD_NONE, "b"}}, {{45, 0}, {48, 'b'}}},
        {"code page 437 text", {{SDLK_UNKNOWN, KMOD_NONE, "\xC3\xA9"}, {SDLK_UNKNOWN, KMOD_NONE, "\xE2\x8C\x82\xC2\xBD"}},
         {{0, 130}, {0, 127}, {0, 171}}},
        {"no code page 437 form, or a control glyph", {{SDLK_UNKNOWN, KMOD_NONE, "\xE2\x82\xAC"}, {SDLK_UNKNOWN, KMOD_NONE, "\xE2\x99\xAA"}}, {}},
        {"modifiers and unknown keys alone", {{SDLK_LSHIFT}, {SDLK_CAPSLOCK}, {SDLK_PAUSE}}, {}},
    };
    auto window = window_console(std::make_unique<VirtualClock>());
    for (const KeyCase& c : cases) {
        const std::vector<Key> got = keys_from(c.typed);
        EXPECT_TRUE(got == c.expected) << c.name << ": got " << keys_text(got) << "expected " << keys_text(c.expected);
    }
}

// Guards against Ctrl-C not acting as Ctrl-Break while break handling is
// on (or as Ctrl-Break when it is off), and against Ctrl-Break being lost.
TEST(WindowKeys, CtrlCAndCtrlBreak)
{
    struct BreakCase {
        TypedKey typed;
        bool handling;
        std::vector<uint8_t> queued_scans;  // after a key 'a' typed before it
        bool flag;
    };
    const BreakCase cases[] = {
        {{SDLK_c, KMOD_LCTRL}, true, {0}, true},
        {{SDLK_c, KMOD_LCTRL}, false, {30, 46}, false},
        {{SDLK_PAUSE, KMOD_LCTRL}, true, {0}, true},
        {{SDLK_PAUSE, KMOD_RCTRL}, false, {0}, false},
    };
    auto window = window_console(std::make_unique<VirtualClock>());
    for (const BreakCase& c : cases) {
        break_handling = c.handling;
        queue_key({30, 'a'});
        push_key(c.typed);
        host().poll_keys();
        EXPECT_EQ(break_flag, c.flag) << c.typed.sym << " with handling " << c.handling;
        break_flag = false;
        std::vector<uint8_t> scans;
        while (key_queued())
            scans.push_back(read_scan_code());
        EXPECT_EQ(scans, c.queued_scans) << c.typed.sym << " with handling " << c.handling;
    }
    break_handling = true;
}

// Guards against SIGINT being lost in the window (it is Ctrl-Break there
// too). Polled for a second at most: a lost one fails here at once instead
// of leaving a key wait blocked.
TEST(WindowKeys, SigintIsCtrlBreak)
{
    auto window = window_console(std::make_unique<VirtualClock>());
    std::raise(SIGINT);
    for (int polls = 0; polls < 100 && !key_queued(); ++polls) {
        host().poll_keys();
        if (!key_queued())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(break_flag);
    ASSERT_TRUE(key_queued()) << "SIGINT gave no Ctrl-Break key";
    EXPECT_EQ(read_scan_code(), 0);
    break_flag = false;
}

// Guards against the window not showing the model as the rasterizer draws
// it: text in its colours, the blinking cells at 16 frames on and 16 off,
// the underline cursor on lines 13 and 14 blinking at 8 frames, a DAC
// change by the next frame.
TEST(WindowPicture, FollowsModelBlinkAndCursor)
{
    auto clock = std::make_unique<VirtualClock>();
    VirtualClock* time = clock.get();
    auto window = window_console(std::move(clock));
    set_text_colour(14);
    write_text("steady ");
    set_text_colour(16 + 12);
    write_text("blinking");
    set_cursor_pos(3, 2);

    const int cursor_x = 2 * 9, cursor_y = 16;  // cell (3, 2)
    const int blink_x = 7 * 9 + 1;              // a pixel of the 'b' stem, in cell (8, 1)
    bool seen[2][2] = {};
    int64_t last_frame = -1;
    for (int step = 0; step < 40; ++step) {
        delay_ms(15);
        host().poll_keys();
        const int64_t frame = frame_of(time->now());
        ASSERT_GT(frame, last_frame);
        last_frame = frame;
        const BlinkPhase phase = window_blink_phase();
        EXPECT_EQ(phase.cells_on, frame / 16 % 2 == 0) << "frame " << frame;
        EXPECT_EQ(phase.cursor_on, frame / 8 % 2 == 0) << "frame " << frame;
        seen[0][phase.cells_on] = true;
        seen[1][phase.cursor_on] = true;

        const std::vector<uint8_t> picture = window_picture(1);
        ASSERT_EQ(differing_pixels(picture, model_picture()), 0) << "frame " << frame;
        for (int line = 12; line <= 15; ++line) {
            const uint32_t expected = phase.cursor_on && (line == 13 || line == 14) ? 0xAAAAAA : 0;
            EXPECT_EQ(pixel(picture, cursor_x + 4, cursor_y + line), expected) << "cursor line " << line;
        }
        uint32_t stem = 0;
        for (int line = 0; line < 16; ++line)
            stem |= pixel(picture, blink_x, line) | pixel(picture, blink_x + 1, line);
        EXPECT_EQ(stem, phase.cells_on ? 0xFF5555u : 0u) << "blinking cell at frame " << frame;
    }
    EXPECT_TRUE(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]);

    display.dac[colour_palette_entry[14] * 3 + 1] = 0;  // yellow loses its green
    delay_ms(15);
    host().poll_keys();
    const std::vector<uint8_t> picture = window_picture(1);
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x)
            if (pixel(picture, x, y) != 0) {
                ++lit;
                EXPECT_EQ(pixel(picture, x, y), 0xFF0055u) << "the 's' of steady in the new colour";
            }
    EXPECT_GT(lit, 10);
    EXPECT_EQ(differing_pixels(picture, model_picture()), 0);
}

// Guards against a resized window losing the picture, scaling it unevenly
// or leaving other than black around it.
TEST(WindowPicture, ScalesByWholeFactorsWhenResized)
{
    struct SizeCase {
        int width, height, scale;
    };
    const SizeCase sizes[] = {{1500, 900, 2}, {2200, 1300, 3}, {800, 450, 1}, {720, 400, 1}, {1439, 1000, 1}};
    auto window = window_console(std::make_unique<VirtualClock>());
    write_text("scaled");
    for (const SizeCase& size : sizes) {
        resize_window(size.width, size.height);
        delay_ms(15);
        host().poll_keys();
        const WindowSurface surface = read_window_surface();
        EXPECT_EQ(surface.width, size.width);
        EXPECT_EQ(surface.height, size.height);
        EXPECT_EQ(differing_pixels(window_picture(size.scale), model_picture()), 0) << size.width << "x" << size.height;
    }
}

// Guards against a closed window, the quit key Ctrl-\, SIGTERM or SIGHUP
// leaving the program running, or with another exit code than the terminal's
// quit key gives.
TEST(WindowExit, CloseAndSignalsEndTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct ExitCase {
        const char* name;
        void (*provoke)();
        int code;
    };
    const ExitCase cases[] = {
        {"window closed", [] {
             SDL_Event event{};
             event.type = SDL_WINDOWEVENT;
             event.window.event = SDL_WINDOWEVENT_CLOSE;
             SDL_PushEvent(&event);
         }, 131},
        {"quit", [] {
             SDL_Event event{};
             event.type = SDL_QUIT;
             SDL_PushEvent(&event);
         }, 131},
        {"Ctrl-\\", [] { push_key({SDLK_BACKSLASH, KMOD_LCTRL}); }, 131},
        {"SIGTERM", [] { std::raise(SIGTERM); }, 143},
        {"SIGHUP", [] { std::raise(SIGHUP); }, 129},
    };
    for (const ExitCase& c : cases) {
        EXPECT_EXIT(
            {
                auto window = window_console(std::make_unique<RealClock>());
                c.provoke();
                host().wait_for_key();
            },
            testing::ExitedWithCode(c.code), "")
            << c.name;
    }
}

// Guards against --scale, --aspect and --fullscreen not shaping the window:
// a size other than the whole factor asked for, a 4:3 box that is not 4:3
// or whose lines are not whole, a picture that is not the model's.
TEST(WindowShape, OptionsGiveTheWindowsSizeAndPicture)
{
    struct ShapeCase {
        LaunchOptions options;
        int width, height;
    };
    const ShapeCase cases[] = {
        {{.window = true, .scale = 1}, 720, 400},
        {{.window = true, .scale = 3}, 2160, 1200},
        {{.window = true, .scale = 1, .aspect = true}, 720, 400},
        {{.window = true, .scale = 2, .aspect = true}, 1067, 800},
        {{.window = true, .scale = 3, .aspect = true}, 1600, 1200},
    };
    for (const ShapeCase& c : cases) {
        auto window = window_console(std::make_unique<VirtualClock>(), c.options);
        write_text("shaped \x01\xdb\xb1 text");
        delay_ms(15);
        host().poll_keys();
        const WindowSurface surface = read_window_surface();
        EXPECT_EQ(surface.width, c.width);
        EXPECT_EQ(surface.height, c.height);
        const std::vector<uint8_t> picture =
            c.options.aspect ? aspect_window_picture(c.options.scale) : window_picture(c.options.scale);
        EXPECT_EQ(differing_pixels(picture, model_picture()), 0) << c.width << "x" << c.height;
        EXPECT_FALSE(window_full_screen());
    }
}

// Guards against a resized 4:3 window losing its shape: the largest whole
// line factor whose 4:3 box fits, centred on black.
TEST(WindowShape, AspectKeepsFourToThreeWhenResized)
{
    struct SizeCase {
        int width, height, line_scale;
    };
    const SizeCase sizes[] = {{1500, 900, 2}, {1066, 1300, 1}, {1067, 1300, 2}, {2000, 1250, 3}, {600, 450, 1}};
    auto window = window_console(std::make_unique<VirtualClock>(), {.window = true, .scale = 1, .aspect = true});
    write_text("four by three");
    for (const SizeCase& size : sizes) {
        resize_window(size.width, size.height);
        delay_ms(15);
        host().poll_keys();
        EXPECT_EQ(differing_pixels(aspect_window_picture(size.line_scale), model_picture()), 0)
            << size.width << "x" << size.height;
    }
}

// Guards against Alt+Enter reaching the program as a key instead of
// switching full screen, or full screen not coming back out, or not
// showing the whole picture.
TEST(WindowShape, AltEnterTogglesFullScreen)
{
    auto window = window_console(std::make_unique<VirtualClock>(), {.window = true, .fullscreen = true});
    write_text("full");
    delay_ms(15);
    host().poll_keys();
    EXPECT_TRUE(window_full_screen()) << "--fullscreen starts full screen";
    for (bool full : {false, true, false}) {
        push_key({SDLK_RETURN, KMOD_LALT});
        delay_ms(15);
        host().poll_keys();
        EXPECT_EQ(window_full_screen(), full);
        EXPECT_FALSE(key_queued()) << "Alt+Enter is no key";
        EXPECT_EQ(differing_pixels(window_picture(), model_picture()), 0) << "full screen " << full;
    }
    push_key({SDLK_RETURN, KMOD_NONE});
    push_key({SDLK_KP_ENTER, KMOD_LALT | KMOD_LCTRL});
    host().poll_keys();
    EXPECT_TRUE(key_queued()) << "plain Enter is still a key";
    EXPECT_EQ(read_scan_code(), 28);
    EXPECT_FALSE(window_full_screen()) << "Ctrl+Alt+Enter does not switch";
}
