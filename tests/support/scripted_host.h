// A host for tests: keys come from a script, time is virtual, and every
// wait point is logged so a test can check the order of waits and delays.
#pragma once

#include "host.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/process.h"
#include "host_input.h"
#include "keyboard.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class ScriptedHost final : public Host {
public:
    std::vector<Key> script;  // keys still to come, in order
    std::size_t next_key = 0;
    std::string log;          // "R1" / "R0" per retrace poll, "D<ms>" per delay, "K" per key taken
    bool log_retrace = false;
    int quiet_key_polls = 0;  // key polls that see nothing before the script is fed
    std::function<void(uint32_t)> on_delay;

    void type(std::initializer_list<Key> keys) { script.insert(script.end(), keys); }
    void type_text(std::string_view text)
    {
        for (char c : text)
            script.push_back({0, static_cast<uint8_t>(c)});
    }

    bool poll_retrace() override
    {
        bool flag = clock.poll_retrace();
        if (log_retrace)
            log += flag ? "R1 " : "R0 ";
        return flag;
    }
    void poll_keys() override
    {
        if (quiet_key_polls > 0) {
            --quiet_key_polls;
            return;
        }
        if (!key_queued() && next_key < script.size())
            feed();
    }
    void wait_for_key() override
    {
        if (next_key >= script.size())
            throw std::runtime_error("the script ran out of keys");
        feed();
    }
    void delay(uint32_t ms) override
    {
        log += "D" + std::to_string(ms) + " ";
        if (on_delay)
            on_delay(ms);
        clock.wait_until(clock.now() + static_cast<int64_t>(ms) * 1'000'000);
    }
    [[noreturn]] void end(int exit_code, std::string_view report) override { exit_with_report(report, exit_code); }
    FileSystem& files() override { return posix_file_system(); }

    VirtualClock clock;

private:
    void feed()
    {
        const Key key = script[next_key++];
        const bool ctrl_break = key.scan == 0 && key.character == 0;
        deliver_input(InputEvent{ctrl_break ? InputEvent::CTRL_BREAK : InputEvent::KEY, key});
    }
};

// Install a fresh scripted host and a fresh mode 3 console for a test.
inline ScriptedHost& fresh_console()
{
    static ScriptedHost* current = nullptr;
    delete current;
    current = new ScriptedHost;
    set_host(current);
    console_init();
    return *current;
}
