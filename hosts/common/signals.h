// Signals as events: SIGINT (Ctrl-Break), SIGTERM and SIGHUP (quit with
// 128 + signal), SIGWINCH (resize), SIGTSTP and SIGCONT (stop and go on,
// giving the terminal back meanwhile) are caught by a handler that only writes
// to a self-pipe; the hosts wait on its read end beside their input and
// act on the signals at their wait points.
// SIGPIPE and SIGXFSZ are ignored: the write fails and the program reports
// it (a file over `ulimit -f` is run-time error 101) with the terminal given back.
#pragma once
#include <csignal>

// Install the handlers once; returns the pipe's read end for poll().
int install_signal_pipe();

// A second pipe that the handlers write each signal's number to as well,
// for a thread that watches over the main one (made at the first call);
// the read end, or -1.
int signal_watch_pipe();

// Take the signals caught since the last call: a bit (1 << signal) each.
unsigned take_signals();

// Act on the signals taken in `signals`: hand Ctrl-Break, quit, terminate
// and hang-up to the model as input, stop or go on. Returns whether
// SIGWINCH was among them.
bool handle_signals(unsigned signals);
