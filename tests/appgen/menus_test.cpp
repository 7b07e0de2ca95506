#include "appgen_screens.h"
#include "console.h"
#include "fades.h"
#include "images.h"
#include "keyboard.h"
#include "menus.h"
#include "player.h"
#include "run_program.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What the menus pass to the player: the link wraps play_module (see
// CMakeLists.txt) so that each call is recorded, then made to the real one.
struct PlayCall {
    uint16_t result, device, rate;
    uint8_t effects_switch, end_mode;
    std::string file_name;
};
std::vector<PlayCall> play_calls;

#define REAL_PLAY_MODULE __real__Z11play_moduleRttthhSt17basic_string_viewIcSt11char_traitsIcEE
#define WRAPPED_PLAY_MODULE __wrap__Z11play_moduleRttthhSt17basic_string_viewIcSt11char_traitsIcEE

extern "C" void REAL_PLAY_MODULE(uint16_t& result, uint16_t device, uint16_t rate, uint8_t effects_switch,
                                 uint8_t end_mode, std::string_view file_name);

extern "C" void WRAPPED_PLAY_MODULE(uint16_t& result, uint16_t device, uint16_t rate, uint8_t effects_switch,
                                    uint8_t end_mode, std::string_view file_name)
{
    REAL_PLAY_MODULE(result, device, rate, effects_switch, end_mode, file_name);
    play_calls.push_back({result, device, rate, effects_switch, end_mode, std::string(file_name)});
}

namespace {

constexpr Key UP{72, 0}, DOWN{80, 0}, ENTER{28, 13}, LEFT{75, 0}, LETTER{30, 'a'}, CTRL_C{46, 3}, BREAK{0, 0};

// Put the sound-selection screen up as the run does before the menu.
ScriptedHost& sound_selection_screen()
{
    ScriptedHost& host = fresh_console();
    set_break_handling(false);
    clear_screen();
    decode_image(sound_selection_image);
    return host;
}

}  // namespace

// Guards against the sound-device menu confirming on its first key, not
// wrapping, or drawing anything but the marker.
TEST(Menus, SoundDeviceMenu)
{
    struct Case {
        std::vector<Key> keys;
        uint16_t entry;
    };
    const Case cases[] = {
        {{ENTER, ENTER}, 1},
        {{UP, ENTER}, 5},
        {{DOWN, DOWN, ENTER}, 3},
        {{UP, DOWN, ENTER}, 1},
        {{DOWN, DOWN, DOWN, DOWN, DOWN, ENTER}, 1},
        {{LEFT, LETTER, CTRL_C, BREAK, DOWN, ENTER}, 2},
    };
    const int rows[6] = {0, 7, 9, 11, 13, 15};
    for (const Case& c : cases) {
        ScriptedHost& host = sound_selection_screen();
        std::vector<uint8_t> before(display.screen_buffer, display.screen_buffer + SCREEN_BYTES);
        host.script = c.keys;
        select_sound_device();
        EXPECT_EQ(sound_device, c.entry);
        for (int entry = 1; entry <= 5; ++entry) {
            ScreenCell marker = cell_at(49, rows[entry]);
            EXPECT_EQ(marker.character, entry == c.entry ? 254 : ' ') << "entry " << entry;
            if (entry == c.entry) {
                EXPECT_EQ(marker.attribute & 0x0F, 15);
            }
        }
        // Nothing else on the screen changed.
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column)
                if (column != 49) {
                    ASSERT_EQ(cell_at(column, row).character, before[(row - 1) * 160 + (column - 1) * 2]);
                }
    }
}

// Guards against the music menu's rows and wrap differing from the sound
// menu's rule.
TEST(Menus, MusicMenu)
{
    struct Case {
        std::vector<Key> keys;
        int row;
    };
    const Case cases[] = {{{ENTER, ENTER}, 6}, {{UP, ENTER}, 15}, {{DOWN, ENTER}, 9}, {{UP, DOWN, ENTER}, 6},
                          {{DOWN, DOWN, DOWN, DOWN, ENTER}, 6}};
    set_audio_output(false);
    for (const Case& c : cases) {
        ScriptedHost& host = sound_selection_screen();
        capture_palette(saved_palette);
        host.script = c.keys;
        select_music();
        EXPECT_EQ(cell_at(49, c.row).character, 254);
        for (int row : {6, 9, 12, 15})
            if (row != c.row) {
                EXPECT_EQ(cell_at(49, row).character, ' ');
            }
        stop_music();
    }
}

// Guards against the chosen song reaching the player as another file, on
// another device or rate, or played once instead of repeating (end mode 4).
TEST(Menus, MusicMenuPlaysTheChosenSongOnTheChosenDevice)
{
    WorkingFolder folder({"drel1.000", "drel2.000", "drel3.000", "drel4.000"});
    set_audio_output(false);
    const struct {
        std::vector<Key> device_keys, music_keys;
        uint16_t device;
        const char* file_name;
    } cases[] = {
        {{ENTER, ENTER}, {ENTER, ENTER}, 1, "drel1.000"},
        {{DOWN, DOWN, ENTER}, {DOWN, ENTER}, 3, "drel2.000"},
        {{UP, ENTER}, {UP, UP, ENTER}, 5, "drel3.000"},
        {{DOWN, ENTER}, {UP, ENTER}, 2, "drel4.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_name);
        ScriptedHost& host = sound_selection_screen();
        capture_palette(saved_palette);
        host.script = c.device_keys;
        host.script.insert(host.script.end(), c.music_keys.begin(), c.music_keys.end());
        play_calls.clear();
        select_sound_device();
        select_music();
        stop_music();
        ASSERT_EQ(play_calls.size(), 1u);
        const PlayCall& call = play_calls[0];
        EXPECT_EQ(call.file_name, c.file_name);
        EXPECT_EQ(call.device, c.device);
        EXPECT_EQ(call.rate, 10000);
        EXPECT_EQ(call.effects_switch, 0);
        EXPECT_EQ(call.end_mode, END_MODE_REPEAT);
        EXPECT_EQ(call.result, PLAY_OK) << "the real player took the song";
    }
}
