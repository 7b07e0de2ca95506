// Telnet filtering: a byte-at-a-time state machine over the command
// syntax of RFC 854 (IAC, option verbs, subnegotiation).
#include "telnet.h"

namespace {

constexpr uint8_t IAC = 255;
constexpr uint8_t SB = 250;
constexpr uint8_t SE = 240;
constexpr uint8_t WILL = 251;
constexpr uint8_t DONT = 254;
constexpr uint8_t CR = 13;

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
            state_ = byte == SB ? SUBNEGOTIATION : byte >= WILL && byte <= DONT ? OPTION : DATA;
            break;
        case OPTION:
            state_ = DATA;
            break;
        case SUBNEGOTIATION:
            if (byte == IAC)
                state_ = SUBNEGOTIATION_IAC;
            break;
        case SUBNEGOTIATION_IAC:
            state_ = byte == SE ? DATA : SUBNEGOTIATION;
            break;
        }
    }
}

void escape_telnet_output(std::string_view bytes, std::string& out)
{
    for (const char c : bytes) {
        out += c;
        if (static_cast<uint8_t>(c) == IAC)
            out += c;
    }
}
