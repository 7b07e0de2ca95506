// reqgen: takes an art request and writes "drel.req" beside itself.
#include "console.h"
#include "failure.h"
#include "host/program_host.h"
#include "run.h"

int main()
{
    auto console_host = make_program_host();
    set_host(console_host.get());
    console_init();
    end_program(reqgen_run());
}
