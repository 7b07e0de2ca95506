// The host under the model: the one interface the model reaches, at its
// wait points, for its files and at its end.
//
// The model never sleeps, spins or touches the operating system. At each
// wait point (a retrace poll, a key poll or wait, a delay) it calls the
// current host, which takes in pending input (handed over through
// deliver_input, host_input.h), presents the model if a frame is due and
// waits without burning CPU. Files go through the host's FileSystem; the
// program ends through Host::end. Implementations live in host/: the
// terminal presenter, the headless host (stdout not a terminal), the window.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Files as DOS gives them to the run-time: handles, and DOS error numbers
// (0 for success) from every call.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Create or truncate a file for writing.
    virtual int create(const char* name, int& handle) = 0;
    // Write all the bytes; a short write is error 101.
    virtual int write(int handle, std::span<const uint8_t> bytes) = 0;
    virtual int close(int handle) = 0;
    // Read the first record.size() bytes of a data file; error 100 when it is shorter.
    virtual int read_record(const char* name, std::span<uint8_t> record) = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // Poll the vertical retrace flag; a poll that would give the same value
    // as the previous one waits until the flag changes.
    virtual bool poll_retrace() = 0;
    // Take in pending input; headless, block until a key is queued or input ends.
    virtual void poll_keys() = 0;
    // Block until the key queue holds a key or the input has ended.
    virtual void wait_for_key() = 0;
    // Wait a number of milliseconds.
    virtual void delay(uint32_t ms) = 0;
    // Give back everything the host took (terminal, screen, audio), write
    // the report (if any) to standard output and end the process.
    [[noreturn]] virtual void end(int exit_code, std::string_view report) = 0;
    // The files of the run.
    virtual FileSystem& files() = 0;
    // Sound the speaker's beep.
    virtual void beep() {}
    // Whether nobody sees or hears the run: keys come typed ahead, time is virtual.
    virtual bool headless() const { return false; }
};

// The host the model talks to; set once before the run. Without one it
// throws std::logic_error.
Host& host();
void set_host(Host* host);
