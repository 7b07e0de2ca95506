// Which terminal the host is talking to, and what that decides: the colour
// mode, the cursor style to give back, whether there is an alternate
// screen, the character set.
//
// A terminal is known by what it answers first (XTVERSION's name, DA2's
// kind), then by TERM where TERM names it, then by the variables it sets
// in its children's environment. Multiplexers come first, as their
// clients' variables leak into their sessions. Each known terminal has
// one row of what it was seen to do (terminal_profile.cpp); an unknown
// one gets what it says of itself.
#pragma once
#include "terminal_charset.h"
#include "terminal_frame.h"
#include "terminal_queries.h"

#include <string>

enum class TerminalKind {
    UNKNOWN,
    XTERM,
    KONSOLE,
    URXVT,
    ST,
    MLTERM,
    VTE,
    KITTY,
    ALACRITTY,
    TMUX,
    SCREEN,
    PTERM,
    ZUTTY,
    ETERM,
    LINUX_CONSOLE,
};

// What the environment says; empty for a variable that is not set.
struct TerminalEnvironment {
    std::string term, colour_term;
    std::string vte_version, kitty_window_id, konsole_version, alacritty_window_id, mlterm, xterm_version;
    std::string tmux, sty;      // TMUX, STY: inside tmux or GNU screen
    std::string tmux_features;  // tmux's #{client_termfeatures}: "256,RGB,title,..."
    std::string colour_choice;  // DREL_COLOUR: "truecolor", "256", "palette" or "16"
    std::string charset_choice; // DREL_CHARSET: "utf-8", "latin1" or "cp437"
    std::string picture_choice; // DREL_PICTURE: "pixels", "kitty" or "cells"
    bool locale_utf8 = true;    // the locale's codeset is UTF-8
};

struct TerminalChoices {
    TerminalKind kind = TerminalKind::UNKNOWN;
    ColourMode mode = ColourMode::COLOURS_256;
    std::string palette_give_back;  // the bytes that give the palette back (palette mode)
    int cursor_style = -1;         // DECSCUSR style to leave the cursor in; -1: not known, never changed
    CursorShape pc_cursor = CursorShape::KEPT;  // how the PC's cursor is shown: KEPT where the style cannot go back
    bool alternate_screen = true;  // the program's screen is one of its own, the shell's kept
    Charset charset = Charset::UTF8;
};

// The terminal the replies and the environment name.
TerminalKind identify_terminal(const TerminalFacts& facts, const TerminalEnvironment& environment);

// Everything the host takes from the replies and the environment.
TerminalChoices choose_for_terminal(const TerminalFacts& facts, const TerminalEnvironment& environment);

// Whether the environment says a multiplexer (tmux, GNU screen) is the
// terminal: they take any APC string as a title, so the kitty graphics
// query is not sent there.
bool inside_multiplexer(const TerminalEnvironment& environment);

// Whether every start-up reply to wait for is in: the fence's (device
// attributes), or for a terminal known to give none, the position report.
bool startup_replies_in(const TerminalFacts& facts, const TerminalEnvironment& environment);

// A colour mode by its DREL_COLOUR name; false for an unknown name.
bool colour_mode_named(const std::string& name, ColourMode& mode);

// The name of a terminal kind, for reports and tests.
const char* terminal_name(TerminalKind kind);
