// Raw mode for a terminal on stdin: no echo, no canonical input, ISIG and
// IXON off, one byte at a time. The settings found at start are kept and
// put back on every way out.
#pragma once

// Put stdin in raw mode if it is a terminal (again after leave_raw_mode);
// false if it is not.
bool enter_raw_mode();
// Put back the settings found by enter_raw_mode (safe in a signal handler).
void leave_raw_mode();
