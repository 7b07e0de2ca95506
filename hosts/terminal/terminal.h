// The terminal host: stdout is a terminal. The model is shown on the
// alternate screen at the real frame clock's pace, keys come from stdin in
// raw mode (when stdin is a terminal), and the terminal is given back as it
// was on every way out.
#pragma once
#include "host.h"

#include <memory>

std::unique_ptr<Host> make_terminal_host();
