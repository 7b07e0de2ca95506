// The keyboard side of the console: the key queue, the pending scan code of
// an extended key, the Ctrl-Break state and the line editor.
//
// Keys are (scan code, character code) pairs as the PC BIOS reports them
// (pc_keys.h). Hosts fill the queue at the wait points through
// deliver_input (host_input.h); the program only polls it through
// key_pressed, read_key and read_scan_code.
#pragma once

#include "console.h"
#include "pc_keys.h"

#include <cstdint>

constexpr int KEY_QUEUE_SIZE = 256;

extern uint8_t pending_scan_code;
extern bool break_handling;
extern bool break_flag;

// Start-up state: empty queue, nothing pending, break handling on, empty line buffer, input open.
void keyboard_init();

// For deliver_input: append a key; false when the queue is full and the key was not taken.
bool queue_key(Key key);
// For deliver_input: Ctrl-Break: empty the queue, queue (0, 0), set the flag if handling is on.
void press_ctrl_break();
// For deliver_input: no key will come again.
void mark_input_ended();
// Whether the queue holds a key (no wait point).
bool key_queued();

// Wait for a key and return its scan code; no break check.
uint8_t read_scan_code();
// Whether a key or a pending scan code is waiting; no break check.
bool key_pressed();
// Return a key's character, or 0 and then its scan code; then check for Ctrl-Break.
uint8_t read_key();
// Edit a line with echo and recall until Enter; return its first 80 characters.
FieldString read_line();
// Switch the Ctrl-Break handling on or off.
void set_break_handling(bool on);

// End the program with "^C" if Ctrl-Break was pressed while handling was on.
void break_check();
