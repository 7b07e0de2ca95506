// The keyboard side of the console: the key queue, the pending scan code of
// an extended key, the Ctrl-Break state and the line editor.
//
// Keys are (scan code, character code) pairs as the PC BIOS reports them.
// The host layer fills the queue at the wait points (host/host.h); the
// program only polls it through key_pressed, read_key and read_scan_code.
#pragma once

#include "console.h"

#include <cstdint>

constexpr uint8_t SCAN_UP = 72;
constexpr uint8_t SCAN_DOWN = 80;
constexpr uint8_t SCAN_ENTER = 28;

constexpr int KEY_QUEUE_SIZE = 256;

struct Key {
    uint8_t scan;
    uint8_t character;
};

extern uint8_t pending_scan_code;
extern bool break_handling;
extern bool break_flag;

// Start-up state: empty queue, nothing pending, break handling on, empty line buffer.
void keyboard_init();

// Host side: append a key; false when the queue is full and the key was not taken.
bool queue_key(Key key);
// Host side: room left in the queue.
int key_queue_space();
// Host side: Ctrl-Break: empty the queue, queue (0, 0), set the flag if handling is on.
void press_ctrl_break();
// Host side: Ctrl-C acts as Ctrl-Break while break handling is on, else it is the key (46, 3).
void press_ctrl_c();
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
