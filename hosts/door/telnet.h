// The telnet layer of a door's raw socket: the BBS has already negotiated
// the options, so the door answers nothing; it only takes telnet commands
// out of what the caller sends and escapes what it sends.
//
// Input: IAC IAC is a data byte 255; IAC WILL/WONT/DO/DONT option, IAC SB
// ... IAC SE and every other IAC command are removed; CR NUL and CR LF are
// one CR (Enter). A window size the client tells (NAWS, IAC SB 31 width
// height IAC SE, each a 16-bit number, 1 to 255 rows taken) is kept. The filter keeps its state between reads, so a command
// split across reads is still removed whole.
// Output: every 255 is sent as IAC IAC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TelnetInput {
public:
    // Append the data bytes among `count` received bytes to `data`.
    void filter(const uint8_t* bytes, std::size_t count, std::string& data);
    // The rows of the last window size the client told; 0 while it told none.
    int window_rows() const { return window_rows_; }

private:
    enum State { DATA, COMMAND, OPTION, SUBNEGOTIATION, SUBNEGOTIATION_IAC };
    void end_subnegotiation();

    State state_ = DATA;
    std::string subnegotiation_;  // the bytes after IAC SB, IAC IAC undoubled
    int window_rows_ = 0;
    bool after_cr_ = false;  // the last data byte was CR: a NUL or LF next is part of it
};

// Append bytes for the wire with every 255 doubled.
void escape_telnet_output(std::string_view bytes, std::string& out);
