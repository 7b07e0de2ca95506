// The request generator's run, one numbered step after another: the dark
// start with the screen font, the title with the marquee, the form, saving
// in the dark, the closing screen, the credit lines, and text mode 3.
#include "run.h"

#include "console.h"
#include "fades.h"
#include "font_loader.h"
#include "keyboard.h"
#include "marquee.h"
#include "request_form.h"
#include "reqgen_screens.h"

namespace {

// Draws each screen while the DAC is black and fades it in afterwards, so neither a changing image
// nor the font swap is seen. The steps share the display model and saved_palette, and each relies
// on the state the previous ones left, so their order is fixed.
constexpr int16_t STEP_DELAY = 10;

constexpr MarqueeSettings MARQUEE = {
    25, 11, 70, 0x08,
    "p r e s s  a n y  k e y  t o  c o n t i n u e"
    "                                                              ",
    0, true,
};

}  // namespace

int reqgen_run()
{
    init_request_prompts();                                     // 1
    // The fades compute every level from saved_palette, which starts as zeros; without this
    // capture they would show only black.
    capture_palette(saved_palette);                             // 2
    // At 10 ms for each of 64 steps, a fade lasts at least 640 ms.
    fade_out(STEP_DELAY);                                       // 3
    load_font_file();                                           // 4
    set_cursor_shape(7, 0);                                     // 5
    show_image(title_image);                                    // 6
    fade_in(STEP_DELAY);                                        // 7
    run_marquee(MARQUEE);                                       // 8
    fade_out(STEP_DELAY);                                       // 9
    show_image(form_image);                                     // 10
    fade_in(STEP_DELAY);                                        // 11
    fill_request_form();                                        // 12
    fade_out(STEP_DELAY);                                       // 13
    // A failure here ends the run while the screen is still black, before the closing image.
    write_request_file();                                       // 14
    show_image(closing_image);                                  // 15
    fade_in(STEP_DELAY);                                        // 16
    read_key();                                                 // 17
    fade_out(STEP_DELAY);                                       // 18
    // show_image leaves the cursor where it was, so this also homes it for the credit lines.
    clear_screen();                                             // 19
    write_text("coded by:  morvask of drel productions 1995");  // 20
    write_line_end();
    write_text("art by:    morvask of drel productions 1995");
    write_line_end();
    fade_in(STEP_DELAY);                                        // 21
    read_key();                                                 // 22
    fade_out(STEP_DELAY);                                       // 23
    // The last fade left the DAC black; this reloads the standard palette along with the font.
    set_text_mode_3();                                          // 24
    return 0;                                                   // 25
}
