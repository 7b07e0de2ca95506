// The current host.
#include "host.h"

#include <stdexcept>

namespace {

// Hands out one process-wide host through a borrowed pointer, which is never deleted here.
Host* current = nullptr;

}  // namespace

Host& host()
{
    if (!current)
        throw std::logic_error("the console has no host: set_host() comes before the run");
    return *current;
}

void set_host(Host* host) { current = host; }
