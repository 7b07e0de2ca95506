// A host for fuzz runs of the model: keys come from the fuzzer's bytes,
// time is virtual, files are real ones in the current folder, and the end
// of the program is a ProgramEnd exception carrying the exit code, so that
// one process runs the model many times. Each handle a run leaves open
// (the program ended between create and close) is closed after it.
//
// Each input byte is one event: 0-15 the editing and menu keys (Enter four
// times as likely, so forms get through), 16-31 Ctrl+letter keys, 32-126
// the printable keys, 127-252 characters 127-252 with no scan code, 253
// Ctrl-Break, 254 Ctrl-C, 255 the quit key. After the last byte, the end
// of input.
#pragma once

#include "host.h"
#include "common/clock.h"
#include "common/files.h"
#include "host_input.h"
#include "keyboard.h"
#include "pc_keys.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>

struct ProgramEnd {
    int exit_code;
    std::string report;
};

// The host's files: the POSIX ones, with the handles still open kept.
class TrackedFiles final : public FileSystem {
public:
    std::set<int> open_handles;

    int create(const char* name, int& handle) override
    {
        const int error = posix_file_system().create(name, handle);
        if (error == 0)
            open_handles.insert(handle);
        return error;
    }
    int write(int handle, std::span<const uint8_t> bytes) override { return posix_file_system().write(handle, bytes); }
    int close(int handle) override
    {
        open_handles.erase(handle);
        return posix_file_system().close(handle);
    }
    int read_record(const char* name, std::span<uint8_t> record) override
    {
        return posix_file_system().read_record(name, record);
    }
    // Close what the last run left open.
    void close_left_open()
    {
        while (!open_handles.empty())
            close(*open_handles.begin());
    }
};

class FuzzHost final : public Host {
public:
    FuzzHost(const uint8_t* data, std::size_t size) : input_(data, size) {}

    bool poll_retrace() override { return clock.poll_retrace(); }
    void poll_keys() override
    {
        if (!key_queued())
            feed();
    }
    void wait_for_key() override { feed(); }
    void delay(uint32_t ms) override { clock.wait_until(clock.now() + static_cast<int64_t>(ms) * 1'000'000); }
    [[noreturn]] void end(int exit_code, std::string_view report) override
    {
        throw ProgramEnd{exit_code, std::string(report)};
    }
    FileSystem& files() override { return files_; }
    bool headless() const override { return true; }

    // Close the files the run left open.
    void close_left_open() { files_.close_left_open(); }

    VirtualClock clock;

private:
    // Hand the next byte's event, or the end of input, to the model.
    void feed()
    {
        if (next_ >= input_.size()) {
            deliver_input(InputEvent{InputEvent::END_OF_INPUT, {}});
            return;
        }
        deliver_input(event_of(input_[next_++]));
    }

    // The event a byte stands for (see the top of this file).
    static InputEvent event_of(uint8_t byte)
    {
        static constexpr Key EDITING_KEYS[16] = {
            KEY_ENTER, KEY_ENTER,    KEY_ENTER,      KEY_ENTER,      KEY_BACKSPACE,
            KEY_ESC,   {SCAN_UP, 0}, {SCAN_DOWN, 0}, {SCAN_LEFT, 0}, {SCAN_RIGHT, 0},
            {30, 1},   {32, 4},      {33, 6},        {31, 19},  // Ctrl-A, -D, -F, -S
            KEY_TAB,   KEY_BREAK,
        };
        if (byte < 16)
            return {InputEvent::KEY, EDITING_KEYS[byte]};
        if (byte < 32)
            return {InputEvent::KEY, control_key(byte)};
        if (byte < 127)
            return {InputEvent::KEY, ascii_key(byte)};
        if (byte < 253)
            return {InputEvent::KEY, Key{0, byte}};
        if (byte == 253)
            return {InputEvent::CTRL_BREAK, {}};
        return {byte == 254 ? InputEvent::CTRL_C : InputEvent::QUIT, {}};
    }

    std::span<const uint8_t> input_;
    std::size_t next_ = 0;
    TrackedFiles files_;
};
