// appgen: takes a membership application and writes "DrEL.APP" beside itself.
#include "console.h"
#include "failure.h"
#include "host/host.h"
#include "run.h"

int main()
{
    auto console_host = make_default_host();
    set_host(console_host.get());
    console_init();
    end_program(appgen_run());
}
