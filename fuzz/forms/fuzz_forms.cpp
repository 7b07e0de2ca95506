// Keys into the line editor and the forms: the first byte picks read_line
// alone, the request form with its art-type selector, or both pages of the
// application; the rest are the keys (fuzz_host.h). Every line read and
// every answer must be at most 80 characters, the cursor must stay on the
// screen, and the only ways out are a finished form, the end of input
// (error 161), the quit key (131) and, where break handling is on (all but the application), Ctrl-Break (255).
#include "appgen_screens.h"
#include "application_form.h"
#include "console.h"
#include "fuzz_host.h"
#include "keyboard.h"
#include "reqgen_screens.h"
#include "request_form.h"

#include <cstdlib>

namespace {

// Stop if the cursor left the screen.
void check_cursor()
{
    if (display.cursor_column < 1 || display.cursor_column > 80 || display.cursor_row < 1 || display.cursor_row > 25)
        std::abort();
}

// Stop if an answer is longer than a line.
void check_answers(const FieldString* answers, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (answers[i].length > 80)
            std::abort();
}

// Read lines until the input ends.
void read_lines()
{
    for (;;) {
        if (read_line().length > 80)
            std::abort();
        check_cursor();
    }
}

void request_form_run()
{
    show_image(form_image);
    set_text_colour(11);
    init_request_prompts();
    fill_request_form();
    check_answers(request_form.answers, 1, 11);
    check_cursor();
    const uint8_t option = select_art_type();
    if (option < 1 || option > 8)
        std::abort();
}

void application_run()
{
    set_break_handling(false);
    decode_image(first_page_image);
    fill_page_one();
    check_cursor();
    decode_image(second_page_image);
    fill_page_two();
    check_answers(application_form.answers, 1, 19);
    check_cursor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    FuzzHost host(data + 1, size - 1);
    set_host(&host);
    console_init();
    const int pick = data[0] % 3;
    try {
        if (pick == 0)
            read_lines();
        else if (pick == 1)
            request_form_run();
        else
            application_run();
    } catch (const ProgramEnd& end) {
        const bool ways_out = end.exit_code == 161 || end.exit_code == 131 || (end.exit_code == 255 && pick != 2);
        if (!ways_out)
            std::abort();
    }
    check_cursor();
    host.close_left_open();
    set_host(nullptr);
    return 0;
}
