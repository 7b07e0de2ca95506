// What the terminal is asked at start and what its replies tell.
//
// The queries go out together, fenced by a device-attributes request
// (CSI c) that every terminal answers, so start-up waits only until that
// reply. Each reply is matched against a table of rules, the first rule
// that fits taking what it tells; replies after start-up are dropped.
// What the facts decide is terminal_profile.h's.
#pragma once

#include <string>
#include <string_view>

struct TerminalFacts {
    bool palette_answered = false;  // it answered an OSC 4 palette query
    std::string palette[16];        // the colour of each ANSI index it reported ("rgb:cdcd/0000/0000"), "" none
    bool synchronized = false;      // it knows synchronized output (mode 2026)
    bool device_answered = false;   // the fence's reply came: every reply is in
    std::string version;            // XTVERSION's text: "XTerm(379)", "kitty(0.26.5)", "tmux 3.3a"
    int device_kind = -1;           // DA2's first parameter: 41 xterm, 65 VTE, 85 urxvt...; -1 none
    int device_version = -1;        // DA2's second parameter
    int cursor_style = -1;          // DECSCUSR style (0-6) DECRQSS reported; -1 none
    bool direct_colour = false;     // XTGETTCAP reported RGB or Tc
    int alternate_screen = -1;      // DECRPM state of mode 1049 (0 unknown, 1/2 set/reset); -1 none
    int probe_column = -1;          // where one UTF-8 "é" left the cursor: 2 UTF-8, 3 one byte a char
    bool kitty_graphics = false;    // it answered the kitty graphics query with OK
    bool sixel = false;             // DA1 lists sixel graphics (4)
    int area_width = -1, area_height = -1;  // the text area in pixels (CSI 14 t); -1 none
    int cell_width = -1, cell_height = -1;  // a cell in pixels (CSI 16 t); -1 none
    int sixel_width = -1, sixel_height = -1;  // the sixel graphics area now (XTSMGRAPHICS); -1 none
    int sixel_max_width = -1, sixel_max_height = -1;  // the largest sixel image it takes; -1 none
    int sixel_registers = -1;       // the sixel colour registers it has; -1 none
    int sixel_geometry_replies = 0;  // XTSMGRAPHICS geometry replies so far: the area, then the largest
};

// The start-up queries: XTVERSION, DA2, the 16 palette entries, the cursor style,
// XTGETTCAP RGB and Tc, modes 2026 and 1049, "é" and a cursor position
// report, the kitty graphics query (a 1x1 image it is only asked to check)
// where `kitty_graphics` (an APC string: tmux and screen take it as a
// title), the text area and cell size in pixels, the sixel graphics area,
// the largest sixel image and the number of colour registers (XTSMGRAPHICS),
// then the fence (whose reply, DA1, also tells sixel).
std::string startup_queries(bool kitty_graphics);

// Learn what one reply tells.
void note_reply(TerminalFacts& facts, std::string_view reply);
