// What the process's surroundings say of the terminal: the variables
// terminals and multiplexers set, the overrides DREL_COLOUR and
// DREL_CHARSET, whether the locale's character set is UTF-8, and inside
// tmux the features tmux knows its client terminal to have.
#pragma once
#include "terminal_profile.h"

#include <span>

// An environment variable read, with the field it fills.
struct TerminalVariable {
    const char* name;
    std::string TerminalEnvironment::*field;
};

// Every variable read_terminal_environment takes.
std::span<const TerminalVariable> terminal_variables();

// Read it all; tmux is asked (at most a fraction of a second) only inside tmux.
TerminalEnvironment read_terminal_environment();
