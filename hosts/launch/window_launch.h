// How a program opens the window it was asked for: the -window programs
// make the SDL2 window host in this process (window_direct.cpp); the
// terminal programs, which load no SDL2, hand the whole run over to their
// -window program beside them (window_handover.cpp).
#pragma once
#include "common/command_line.h"
#include "host.h"

#include <memory>

std::unique_ptr<Host> make_window_launch(const LaunchOptions& options);
