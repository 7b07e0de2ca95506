// The process under the Linux hosts: the one way out, the hooks run on it,
// and the base class that gives each host its share of it.
//
// Every way out (the program's end, a run-time error, the quit key, a
// signal) goes through exit_with_report: the current host gives back what
// it took (terminal modes, screen, window), the exit hooks run (audio is
// closed there), then the report, if any, goes to standard output.
#pragma once
#include "host.h"

#include <string_view>

// A host of this process: what it gives back at the end and around a stop.
class SystemHost : public Host {
public:
    SystemHost();
    ~SystemHost() override;

    [[noreturn]] void end(int exit_code, std::string_view report) override;
    FileSystem& files() override;

    // Give back what the host changed (terminal modes, screen, window).
    virtual void restore() = 0;
    // Give the terminal back for a while: the process is about to stop (SIGTSTP).
    virtual void suspend() {}
    // Take the terminal again after the process was continued (SIGCONT).
    virtual void resume() {}
};

// The host of this process, or null before one is made.
SystemHost* system_host();

// Run at every way out, after the host is restored (audio is closed here).
void add_exit_hook(void (*hook)());

// Restore the host and run the exit hooks, once, whatever way out is taken.
void shut_down_host();

// Open /dev/null on stdin, stdout or stderr where one is closed, so that
// no descriptor the host or the program opens later takes its place.
void claim_standard_descriptors();

// Leave at once: shut the host down, write the report (may be empty) to stdout, exit.
[[noreturn]] void exit_with_report(std::string_view report, int exit_code);

// Leave at once without a report.
[[noreturn]] inline void exit_process(int exit_code) { exit_with_report({}, exit_code); }
