// What the terminal is asked at start and what its replies decide.
//
// The queries go out together, fenced by a device-attributes request
// (CSI c) that every terminal answers, so start-up waits only until that
// reply. Each reply is matched against a table of rules, the first rule
// that fits taking what it tells; replies after start-up are dropped.
#pragma once

#include "host_layer.h"
#include "terminal_frame.h"

#include <string_view>

struct TerminalFacts {
    bool palette_answered = false;  // it answered the OSC 4 palette query
    bool synchronized = false;      // it knows synchronized output (mode 2026)
    bool device_answered = false;   // the fence's reply came: every reply is in
};

// The start-up queries: palette entry 1, mode 2026, device attributes.
constexpr std::string_view STARTUP_QUERIES = "\x1b]4;1;?\x1b\\\x1b[?2026$p\x1b[c";

// Learn what one reply tells.
void note_reply(TerminalFacts& facts, std::string_view reply);

// The colour mode for what the terminal told and what COLORTERM says (may be null).
ColourMode choose_colour_mode(const TerminalFacts& facts, const char* colour_term);
