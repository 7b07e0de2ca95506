// The page's keys as PC keys: a DOM keydown (KeyboardEvent.key and the
// Shift, Ctrl and Alt flags) becomes input events in the PC key table's
// (scan code, character) pairs.
//
// Extended keys carry their modifier (Ctrl+Up is the PC's own key); a Ctrl
// letter is its control character, Ctrl+C the Ctrl-C event and Ctrl+Pause
// Ctrl-Break; Ctrl+\ is the quit key (the page passes Ctrl with AltGr as Ctrl
// alone, and the key where a US layout has \ as \); Alt with a letter is its scan code
// alone; a printable character (plain, Shift or AltGr) is its code page 437 code. Keys the PC has
// no key for (modifiers alone, media keys, dead keys) give nothing.
#pragma once
#include "host_input.h"

#include <string_view>

// Modifier flags as the page passes them.
constexpr int DOM_SHIFT = 1, DOM_CTRL = 2, DOM_ALT = 4;

// A key pressed on the page, as KeyboardEvent.key names it; whether it
// became input (false: the PC had no such key).
bool dom_key_down(std::string_view key, int modifiers, InputQueue& input);
