// The application generator's run, one numbered step after another.
#include "run.h"

#include "application_form.h"
#include "appgen_screens.h"
#include "console.h"
#include "images.h"

namespace {

// Clear the screen and decode an image onto it from the top-left cell.
void decode_screen(const CrunchedImage& image)
{
    clear_screen();
    uncrunch_image(image.stream, display.screen_buffer, image.length);
}

}  // namespace

int appgen_run()
{
    decode_screen(first_page_image);
    fill_page_one();
    decode_screen(second_page_image);
    fill_page_two();
    write_application_file();
    set_text_mode_3();
    return 0;
}
