// The host a program starts with: the terminal presenter when stdout is a
// terminal, the headless host otherwise.
#include "headless/headless.h"
#include "terminal/terminal.h"

#include <unistd.h>

std::unique_ptr<Host> make_default_host()
{
    if (::isatty(STDOUT_FILENO))
        return make_terminal_host();
    return make_headless_host();
}
