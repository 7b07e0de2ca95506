// The host under the model: the one interface the console reaches at its
// wait points, and the ways out of the program.
//
// The model never sleeps, spins or touches the operating system. At each
// wait point (a retrace poll, a key poll or wait, a delay) it calls the
// current host, which takes in pending input (keys into the key queue,
// Ctrl-Break, signals, resizes), presents the model if a frame is due and
// waits without burning CPU. Implementations: the terminal presenter, the
// headless host (stdout not a terminal) and the window.
#pragma once

#include <cstdint>
#include <memory>

class Host {
public:
    virtual ~Host() = default;

    // Poll the vertical retrace flag; a poll that would give the same value
    // as the previous one waits until the flag changes.
    virtual bool poll_retrace() = 0;
    // Take in pending input; headless, block until a key is queued.
    virtual void poll_keys() = 0;
    // Block until the key queue holds a key.
    virtual void wait_for_key() = 0;
    // Wait a number of milliseconds.
    virtual void delay(uint32_t ms) = 0;
    // Give back what the host changed (terminal modes, screen, window).
    virtual void restore() = 0;
    // Give the terminal back for a while: the process is about to stop (SIGTSTP).
    virtual void suspend() {}
    // Take the terminal again after the process was continued (SIGCONT).
    virtual void resume() {}
    // Sound the speaker's beep.
    virtual void beep() {}
    // Whether nobody sees or hears the run (stdout is not a terminal).
    virtual bool headless() const { return false; }
};

// The host the console talks to; set once by main before the run.
Host& host();
void set_host(Host* host);

// Run at every way out, after the host is restored (audio is closed here).
void add_exit_hook(void (*hook)());

// Restore the host and run the exit hooks, once, whatever way out is taken.
void shut_down_host();

// Open /dev/null on stdin, stdout or stderr where one is closed, so that
// no descriptor the host or the program opens later takes its place.
void claim_standard_descriptors();

// Leave the program at once: shut the host down, flush stdout, exit.
[[noreturn]] void exit_process(int exit_code);

// Leave at once with a report on stdout, written after the host is shut down.
[[noreturn]] void exit_with_report(const char* report, int exit_code);

// The terminal host when stdout is a terminal, else the headless host.
std::unique_ptr<Host> make_default_host();
