// The one way host input reaches the model.
//
// A host turns what it receives (terminal bytes, window key events, signals,
// a closed connection) into InputEvents, appends them to an InputQueue of
// its own and calls deliver_input at its wait points. Every rule about them
// lives here: Ctrl-C is Ctrl-Break while break handling is on and otherwise
// the key (46, 3); the quit key, a terminate request and a hang-up end the
// program at once; with the 256-key queue full, keys wait in the host's
// queue in order, but a later quit, hang-up or break still acts at once,
// dropping the keys typed before it, as the PC's break empties its buffer.
// The host's queue is bounded as a keyboard buffer is: past
// MAX_WAITING_KEYS events, later keys are dropped (a paste of megabytes,
// a line that never stops sending), so memory stays small whatever comes.
// After END_OF_INPUT a key wait or a key poll with the queue empty is
// run-time error 161: no key can come, so a loop polling for one would never end.
#pragma once

#include "pc_keys.h"

#include <cstddef>
#include <deque>

struct InputEvent {
    enum Kind {
        KEY,           // a key typed
        CTRL_C,        // byte 3 or Ctrl+C: Ctrl-Break or a key, by the break handling
        CTRL_BREAK,    // Ctrl-Break (Ctrl+Pause, SIGINT)
        QUIT,          // the quit key (Ctrl-\, SIGQUIT, the window closed): exit 131
        TERMINATE,     // SIGTERM: exit 143
        HANG_UP,       // the line dropped (SIGHUP, carrier loss): exit 129, no report
        END_OF_INPUT,  // no key will come again
    } kind = KEY;
    Key key{};
};

// A host's waiting input, oldest first. Hosts append at the back;
// deliver_input takes from the front and notes how far it has already
// looked for an event that acts at once, so that a long paste waiting
// behind a full key queue is looked through once, not at every wait point.
constexpr std::size_t MAX_WAITING_KEYS = 16384;

class InputQueue : public std::deque<InputEvent> {
public:
    using std::deque<InputEvent>::deque;

    // Append an event, but a key once the queue is full, and a Ctrl-C right
    // after one already waiting there; what ends the program always goes in.
    void push_back(const InputEvent& event);
    // Whether keys arriving now are dropped.
    bool full() const { return size() >= MAX_WAITING_KEYS; }

private:
    friend void deliver_input(InputQueue& waiting);
    std::size_t looked_through_ = 0;  // events at the front that do not act at once
    bool looked_with_break_ = false;  // the break handling they were looked through with
};

constexpr int EXIT_QUIT = 131;
constexpr int EXIT_TERMINATE = 143;
constexpr int EXIT_HANG_UP = 129;

// Hand the host's waiting input to the model, from the front, as far as the key queue takes it.
void deliver_input(InputQueue& waiting);

// How many waiting events deliver_input has looked at for one that acts
// at once, since the program started (for the tests: it stays in
// proportion to the input, however long the key queue stays full).
std::size_t input_events_looked_at();

// Hand one event that never waits for room (a signal's) to the model.
void deliver_input(InputEvent event);
