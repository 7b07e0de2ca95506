// The headless host: stdout is not a terminal. No picture, a virtual clock
// that moves only when the program waits, and keys read ahead from stdin
// one at a time, only when the program polls or waits for one.
#pragma once
#include "host.h"

#include <memory>

std::unique_ptr<Host> make_headless_host();
