// What a BBS client makes of a door's bytes: the code page 437 glyphs as
// UTF-8 for libvterm, and where a CTerm client's cursor goes.
#pragma once

#include "cp437.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The bytes a client shows, as UTF-8 for libvterm: every byte outside an
// escape sequence is a code page 437 glyph.
std::string as_client_sees(const std::string& wire)
{
    std::string out;
    bool in_sequence = false;
    for (const char c : wire) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte == 27) {
            in_sequence = true;
            out += c;
        } else if (in_sequence && byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            in_sequence = false;
            if (byte >= 0x20 && byte < 0x7F)
                out += c;
            else
                append_utf8(out, byte == 0x7F ? U'\x2302' : cp437_to_unicode[byte]);
        }
    }
    return out;
}

// Where a CTerm client's cursor goes: it moves to the next line as soon as
// the last column is written, so a write there on the last row scrolls, as
// does a line feed there.
struct CtermCursor {
    int rows = 25;  // the client's
    int row = 1, column = 1;
    bool scrolled = false;

    void feed(const std::string& wire)
    {
        for (std::size_t i = 0; i < wire.size(); ++i) {
            if (wire[i] == 27 && i + 1 < wire.size() && wire[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < wire.size() && wire[end] >= 0x20 && wire[end] <= 0x3F)
                    ++end;
                sequence(wire.substr(i + 2, end - i - 2), wire[end]);
                i = end;
            } else if (wire[i] == 27) {
                i = wire.find("\x1b\\", i + 1) + 1;  // OSC or DCS up to ST
            } else if (wire[i] == '\r') {
                column = 1;
            } else if (wire[i] == '\n') {
                scrolled = scrolled || row == rows;
                row = std::min(row + 1, rows);
            } else if (column == 80) {
                scrolled = scrolled || row == rows;
                row = std::min(row + 1, rows);
                column = 1;
            } else {
                ++column;
            }
        }
    }

    void sequence(const std::string& parameters, char final)
    {
        int numbers[2] = {0, 0};
        std::sscanf(parameters.c_str(), "%d;%d", &numbers[0], &numbers[1]);
        const int n = std::max(numbers[0], 1);
        if (final == 'H')
            row = std::min(n, rows), column = std::min(std::max(numbers[1], 1), 80);
        else if (final == 'G')
            column = n;
        else if (final == 'C')
            column = std::min(column + n, 80);
        else if (final == 'D')
            column = std::max(column - n, 1);
        else if (final == 'J' && numbers[0] == 2)
            row = column = 1;
    }
};

}  // namespace
