// The host a program starts with, chosen by its launch options: the window
// when asked for, else the terminal or, with stdout not a terminal, headless.
#pragma once

#include "command_line.h"
#include "host.h"

#include <memory>

std::unique_ptr<Host> make_launch_host(const LaunchOptions& options);
