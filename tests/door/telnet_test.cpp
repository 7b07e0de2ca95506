// The telnet layer: what the caller sends loses every telnet command, even
// split across reads, and every 255 the door sends is doubled.
#include "door/telnet.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

std::string filtered(const std::string& bytes)
{
    TelnetInput input;
    std::string data;
    input.filter(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data);
    return data;
}

// Guards against telnet commands reaching the program as keys, a caller's
// 255 being lost, and CR NUL / CR LF giving two Enters.
TEST(Telnet, InputLosesCommandsAndKeepsData)
{
    struct Case {
        std::string wire;
        std::string data;
    } cases[] = {
        {"abc", "abc"},
        {"a\xff\xff" "b", "a\xff" "b"},
        {"\xff\xfb\x01x", "x"},              // IAC WILL ECHO
        {"\xff\xfd\x03\xff\xfe\x22y", "y"},  // IAC DO SGA, IAC DONT LINEMODE
        {"\xff\xfa\x18\x00xterm\xff\xf0z"s, "z"},  // terminal type subnegotiation
        {"\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0w"s, "w"},  // NAWS with an escaped 255 inside
        {"\xff\xf1n\xff\xf6o", "no"},        // NOP, AYT
        {"\r\0x"s, "\rx"},
        {"\r\nx", "\rx"},
        {"\r\r\n", "\r\r"},
        {"\n\n", "\n\n"},
        {"\r\xff\xf1\0"s, "\r"},  // a command between CR and NUL
        {"\xff\xfb", ""},                    // a command cut off at the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(c.wire), c.data) << testing::PrintToString(c.wire);
}

// Guards against a command split between two reads leaking its tail as keys.
TEST(Telnet, CommandsSplitAcrossReadsAreRemovedWhole)
{
    const std::string wire = "a\xff\xfa\x18\x00vt100\xff\xf0\xff\xfb\x01\r\0b\xff\xff"s;
    const std::string whole = filtered(wire);
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        TelnetInput input;
        std::string data;
        input.filter(reinterpret_cast<const uint8_t*>(wire.data()), cut, data);
        input.filter(reinterpret_cast<const uint8_t*>(wire.data()) + cut, wire.size() - cut, data);
        EXPECT_EQ(data, whole) << "cut at " << cut;
    }
    EXPECT_EQ(whole, "a\rb\xff");
}

// Guards against a window size missed, misread (byte order, an escaped 255)
// or taken from another option or a size out of range.
TEST(Telnet, WindowSizeGivesTheRows)
{
    const struct {
        std::string wire;
        int rows;
    } cases[] = {
        {"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s, 24},
        {"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s, 25},
        {"\xff\xfa\x1f\x00\x50\x00\xff\xff\xff\xf0"s, 255},      // 255 rows, the byte doubled
        {"\xff\xfa\x1f\x00\x50\x01\x00\xff\xf0"s, 0},            // 256 rows
        {"\xff\xfa\x1f\x00\x50\x00\x00\xff\xf0"s, 0},            // none
        {"\xff\xfa\x18\x00\x50\x00\x18\xff\xf0"s, 0},            // another option
        {"\xff\xfa\x1f\x00\x50\x00\xff\xf0"s, 0},                // short
        {"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s, 25},  // the last
    };
    for (const auto& c : cases) {
        TelnetInput input;
        std::string data;
        for (const char byte : c.wire)  // a byte a read: the size is kept across reads
            input.filter(reinterpret_cast<const uint8_t*>(&byte), 1, data);
        EXPECT_EQ(input.window_rows(), c.rows) << testing::PrintToString(c.wire);
        EXPECT_EQ(data, "");
    }
}

// Guards against a 255 glyph being taken by the caller's client as IAC.
TEST(Telnet, OutputDoublesEvery255)
{
    std::string out;
    escape_telnet_output("\x1b[1;1H\xff\xdb\xff\xff", out);
    EXPECT_EQ(out, "\x1b[1;1H\xff\xff\xdb\xff\xff\xff\xff");
}

}  // namespace
