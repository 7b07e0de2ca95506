// The request generator's run, one numbered step after another.
#include "run.h"

#include "console.h"
#include "request_form.h"
#include "reqgen_screens.h"

int reqgen_run()
{
    init_request_prompts();
    show_image(form_image);
    fill_request_form();
    write_request_file();
    set_text_mode_3();
    return 0;
}
