// Frames for an ANSI-BBS client on an 80x25 screen, by the terminal's frame
// encoder: code page 437 bytes, SGR 1 for bright and 5 for blink (the
// client blinks), no private modes but the cursor's visibility.
#pragma once

#include "terminal/terminal_frame.h"

#include <string>

// How a BBS client is shown the model's colours.
enum class BbsColours {
    NEAREST_16,  // each text colour as the nearest of the 16 fixed colours
    PALETTE,     // the 16 entries recoloured by OSC 4 (CTerm clients)
};

// Append the bytes from `before` to `after`; sets after's pen.
void encode_bbs_frame(const FrameSnapshot& before, FrameSnapshot& after, BbsColours colours, std::string& out);
// The bytes that give an ANSI-BBS client its default pen and its cursor back.
constexpr const char* BBS_PEN_AND_CURSOR_RESET = "\x1b[0m\x1b[?25h";
