// Frames for an ANSI-BBS client on an 80x25 screen, by the terminal's frame
// encoder: code page 437 bytes (the glyphs as UTF-8 to a client that takes
// UTF-8), SGR 1 for bright and 5 for blink (the
// client blinks), no private modes but the cursor's visibility.
//
// A caller with 24 rows (SyncTERM with its status line) is shown 24 of the
// 25: writing a 25th row would scroll the whole picture up. The row left
// out is row 1 where it is blank (no glyph, black background, no cursor),
// else row 25 where that is blank, else the one of the two with fewer
// cells drawn, never the cursor's. The choice follows only rows 1 and 25,
// which a screen draws once, so a screen keeps its rows from its first
// frame to its last; the title's marquee on row 25 and the form's cursor
// stay in view. Callers of 25 rows or more (and any smaller, who cannot be
// helped) get the 25 rows.
#pragma once

#include "terminal/terminal_frame.h"

#include <string>

// How a BBS client is shown the model's colours.
enum class BbsColours {
    NEAREST_16,  // each text colour as the nearest of the 16 fixed colours
    PALETTE,     // the 16 entries recoloured by OSC 4 (CTerm clients)
};

// Append the bytes from `before` to `after`; sets after's pen.
// `charset` is Charset::CP437 or Charset::UTF8.
void encode_bbs_frame(const FrameSnapshot& before, FrameSnapshot& after, BbsColours colours, Charset charset,
                      std::string& out);
// The bytes that give an ANSI-BBS client its default pen and its cursor back.
constexpr const char* BBS_PEN_AND_CURSOR_RESET = "\x1b[0m\x1b[?25h";

// The rows a caller's screen shows of the 25: 24 for a caller of 24 rows, else 25.
int shown_caller_rows(int caller_rows);

// The first of the 25 rows (1 or 2) a caller of `rows` rows is shown, for a
// snapshot of the whole screen.
int first_shown_row(const FrameSnapshot& whole, int rows);

// Make a snapshot of the whole screen the caller's: `rows` rows from row
// `first` at its top, the cursor moved with them.
void show_rows_from(FrameSnapshot& snapshot, int rows, int first);
