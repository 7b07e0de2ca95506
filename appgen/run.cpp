// The application generator's run, one numbered step after another: the
// dark start, the sound and music menus, the marquee screen, both question
// pages and the application file, the upload and credits screens, and a
// clean end in text mode 3 before the music stops.
#include "run.h"

#include "application_form.h"
#include "appgen_screens.h"
#include "console.h"
#include "fades.h"
#include "images.h"
#include "keyboard.h"
#include "marquee.h"
#include "menus.h"
#include "player.h"
#include "screen_change.h"

namespace {

constexpr MarqueeSettings MARQUEE = {
    25, 20, 60, 0x01,
    "Slam Your Genitals on the Keyboard"
    "                                                                         ",
    1, false,
};

}  // namespace

int appgen_run()
{
    set_break_handling(false);           // 1
    capture_palette(saved_palette);      // 2
    set_cursor_shape(7, 0);              // 3
    fade_out(2);                         // 4
    clear_screen();                      // 5
    decode_image(sound_selection_image); // 6
    fade_in(2);                          // 7
    select_sound_device();               // 8
    select_music();                      // 9
    clear_screen();                      // 10
    set_cursor_pos(27, 12);              // 11
    set_cursor_shape(7, 0);              // 12
    set_text_colour(9);                  // 13
    decode_image(marquee_screen_image);  // 14
    fade_from_colour(0, 0, 63, 5);       // 15
    run_marquee(MARQUEE);                // 16
    read_key();                          // 17
    change_screen(first_page_image);     // 18-21
    fill_page_one();                     // 22
    set_cursor_shape(7, 0);              // 23
    change_screen(second_page_image);    // 24-27
    fill_page_two();                     // 28
    write_application_file();            // 29
    set_cursor_shape(7, 0);              // 30
    change_screen(upload_image);         // 31-34
    read_key();                          // 35
    change_screen(credits_image);        // 36-39
    read_key();                          // 40
    fade_out(5);                         // 41
    set_cursor_shape(6, 7);              // 42
    set_text_mode_3();                   // 43
    stop_music();                        // 44
    return 0;                            // 45
}
