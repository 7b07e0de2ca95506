// The host a program starts with.
#pragma once
#include "host.h"

#include <memory>

// The terminal host when stdout is a terminal, else the headless host.
std::unique_ptr<Host> make_default_host();
