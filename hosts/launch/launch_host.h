// The host a program starts with, chosen by its launch options: the door
// for a BBS caller, the window when asked for, else the terminal or, with
// stdout not a terminal, headless.
#pragma once
#include "common/command_line.h"
#include "host.h"

#include <memory>

// The launch options of a program before its command line: the -window
// builds (DREL_WINDOW) open the window without --window.
#ifdef DREL_WINDOW
inline constexpr LaunchOptions PROGRAM_DEFAULTS{.window = true};
#else
inline constexpr LaunchOptions PROGRAM_DEFAULTS{};
#endif

std::unique_ptr<Host> make_launch_host(const LaunchOptions& options);
