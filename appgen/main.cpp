// appgen: takes a membership application and writes "DrEL.APP" beside itself.
#include "console.h"
#include "failure.h"
#include "host/default_host.h"
#include "host/door.h"
#include "host/door_options.h"
#include "player.h"
#include "run.h"
#ifdef DREL_WINDOW
#include "host/window.h"
#endif

int main(int argc, char** argv)
{
    const DoorOptions door = read_door_options(argc, argv);
#ifdef DREL_WINDOW
    auto console_host = make_window_host();
#else
    auto console_host = door.drop_file.empty() ? make_default_host() : make_door_host(door, "appgen");
#endif
    set_host(console_host.get());
    set_audio_output(!console_host->headless() && door.drop_file.empty());
    console_init();
    end_program(appgen_run());
}
