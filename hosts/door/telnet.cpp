// Telnet filtering: a byte-at-a-time state machine over the command
// syntax of RFC 854 (IAC, option verbs, subnegotiation).
#include "telnet.h"

namespace {

// Takes telnet commands out of received bytes and doubles 255 in bytes to be sent.
// TelnetInput::filter runs a state machine that appends data to the caller's string and collects a
// subnegotiation until IAC SE, where end_subnegotiation picks out a window height. State, partial
// subnegotiation and CR flag outlive the call, so one object must see a connection's bytes in
// order.
constexpr uint8_t IAC = 255;
constexpr uint8_t SB = 250;
constexpr uint8_t SE = 240;
constexpr uint8_t WILL = 251;
constexpr uint8_t DONT = 254;
constexpr uint8_t CR = 13;
constexpr uint8_t NAWS = 31;
// Bounds what an endless subnegotiation can make the filter store; bytes beyond it are dropped.
constexpr std::size_t MAX_SUBNEGOTIATION = 64;
constexpr int MAX_ROWS = 255;

}  // namespace

void TelnetInput::filter(const uint8_t* bytes, std::size_t count, std::string& data)
{
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (state_) {
        case DATA:
            if (byte == IAC) {
                state_ = COMMAND;
                break;
            }
            // The flag survives a command in between: CR, IAC, 241, LF still gives one CR.
            if (after_cr_ && (byte == 0 || byte == '\n')) {
                after_cr_ = false;
                break;
            }
            after_cr_ = byte == CR;
            data += static_cast<char>(byte);
            break;
        case COMMAND:
            if (byte == IAC) {
                after_cr_ = false;
                data += static_cast<char>(IAC);
            }
            // WILL to DONT (251 to 254) have an option byte still to be skipped; other commands
            // end here.
            state_ = byte == SB ? SUBNEGOTIATION : byte >= WILL && byte <= DONT ? OPTION : DATA;
            subnegotiation_.clear();
            break;
        case OPTION:
            state_ = DATA;
            break;
        case SUBNEGOTIATION:
            if (byte == IAC)
                state_ = SUBNEGOTIATION_IAC;
            else if (subnegotiation_.size() < MAX_SUBNEGOTIATION)
                subnegotiation_ += static_cast<char>(byte);
            break;
        case SUBNEGOTIATION_IAC:
            if (byte == SE)
                end_subnegotiation();
            else if (byte == IAC && subnegotiation_.size() < MAX_SUBNEGOTIATION)
                subnegotiation_ += static_cast<char>(byte);
            state_ = byte == SE ? DATA : SUBNEGOTIATION;
            break;
        }
    }
}

// A window size: NAWS, width and height high byte first.
void TelnetInput::end_subnegotiation()
{
    const auto byte = [this](std::size_t i) { return static_cast<uint8_t>(subnegotiation_[i]); };
    // The option and two 16-bit numbers: 31, 0, 80, 0, 50 gives 50 rows. A height out of range
    // leaves the last one standing.
    if (subnegotiation_.size() == 5 && byte(0) == NAWS) {
        const int rows = byte(3) << 8 | byte(4);
        if (rows >= 1 && rows <= MAX_ROWS)
            window_rows_ = rows;
    }
    subnegotiation_.clear();
}

void escape_telnet_output(std::string_view bytes, std::string& out)
{
    for (const char c : bytes) {
        out += c;
        if (static_cast<uint8_t>(c) == IAC)
            out += c;
    }
}
