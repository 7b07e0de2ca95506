// appgen: takes a membership application and writes "DrEL.APP" beside itself.
#include "console.h"
#include "failure.h"
#include "host/default_host.h"
#include "player.h"
#include "run.h"
#ifdef DREL_WINDOW
#include "host/window.h"
#endif

int main()
{
#ifdef DREL_WINDOW
    auto console_host = make_window_host();
#else
    auto console_host = make_default_host();
#endif
    set_host(console_host.get());
    set_audio_output(!console_host->headless());
    console_init();
    end_program(appgen_run());
}
