// appgen: takes a membership application and writes "DrEL.APP" beside itself.
#include "console.h"
#include "failure.h"
#include "host/program_host.h"
#include "player.h"
#include "run.h"

int main()
{
    auto console_host = make_program_host();
    set_host(console_host.get());
    set_audio_output(!console_host->headless());
    console_init();
    end_program(appgen_run());
}
