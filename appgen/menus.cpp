// Arrow-key menus over the sound-selection and music-selection screens: a
// white marker (character 254) at column 49 on the entry's row, erased with
// a space. The first key read can move the marker but never confirms; from
// the second key on, Enter ends the menu.
#include "menus.h"

#include "appgen_screens.h"
#include "console.h"
#include "keyboard.h"
#include "player.h"
#include "screen_change.h"

uint16_t sound_device = 0;

namespace {

struct Menu {
    uint8_t entries;
    uint8_t first_row;
    uint8_t row_step;
};

constexpr Menu SOUND_DEVICE_MENU = {5, 7, 2};
constexpr Menu MUSIC_MENU = {4, 6, 3};
constexpr uint8_t MARKER_COLUMN = 49;

constexpr std::string_view SONG_FILES[5] = {"", "drel1.000", "drel2.000", "drel3.000", "drel4.000"};

// Run a menu and return the entry it ended on, 1-based.
uint8_t run_menu(const Menu& menu)
{
    uint8_t entry = 1;
    uint8_t marker_row = menu.first_row;
    set_text_colour(15);
    set_cursor_pos(MARKER_COLUMN, marker_row);
    write_char(254);
    uint8_t scan = read_scan_code();
    do {
        if (scan == SCAN_UP || scan == SCAN_DOWN) {
            set_cursor_pos(MARKER_COLUMN, marker_row);
            write_char(' ');
            if (scan == SCAN_UP && entry == 1) {
                entry = menu.entries;
                marker_row = static_cast<uint8_t>(menu.first_row + (menu.entries - 1) * menu.row_step);
            } else if (scan == SCAN_DOWN && entry == menu.entries) {
                entry = 1;
                marker_row = menu.first_row;
            } else if (scan == SCAN_UP) {
                --entry;
                marker_row = static_cast<uint8_t>(marker_row - menu.row_step);
            } else {
                ++entry;
                marker_row = static_cast<uint8_t>(marker_row + menu.row_step);
            }
            set_cursor_pos(MARKER_COLUMN, marker_row);
            write_char(254);
        }
        scan = read_scan_code();
    } while (scan != SCAN_ENTER);
    return entry;
}

}  // namespace

void select_sound_device() { sound_device = run_menu(SOUND_DEVICE_MENU); }

void select_music()
{
    change_screen(music_selection_image);
    play_song(SONG_FILES[run_menu(MUSIC_MENU)]);
}

void play_song(std::string_view file_name)
{
    uint16_t result;
    detect_sound_devices();
    set_channel_volumes(255, 255, 255, 255);
    play_module(result, sound_device, 10000, 0, 4, file_name);
}
