// reqgen: takes an art request and writes "drel.req" beside itself.
#include "console.h"
#include "failure.h"
#include "host/default_host.h"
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
    console_init();
    end_program(reqgen_run());
}
