// What every crunched stream of appgen must be, checked code by code, and a
// decode of a stream onto a cleared screen.
#pragma once

#include "console.h"
#include "images.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Describe how a stream breaks the rules: "" when it keeps them all.
inline std::string stream_problems(const std::vector<uint8_t>& stream)
{
    if (stream.size() < 2 || stream[0] != 15 || stream[1] != 16)
        return "does not start with the codes 15 and 16";
    int breaks = 0, row_cells = 0;
    for (std::size_t i = 0; i < stream.size();) {
        const uint8_t code = stream[i];
        if (code >= 27 && code <= 31)
            return "uses code " + std::to_string(code) + " at byte " + std::to_string(i);
        if (code == 24) {
            ++breaks;
            row_cells = 0;
            i += 1;
        } else if (code == 25 || code == 26) {
            const std::size_t size = code == 25 ? 2 : 3;
            if (i + size > stream.size())
                return "ends inside a run";
            row_cells += stream[i + 1] + 1;
            i += size;
        } else {
            row_cells += code >= 32;
            i += 1;
        }
        if (row_cells > SCREEN_COLUMNS)
            return "a row of more than 80 cells at byte " + std::to_string(i);
    }
    if (breaks != 100)
        return std::to_string(breaks) + " code-24 bytes instead of 100";
    return "";
}

// Decode a stream with uncrunch_image onto a screen of spaces in one attribute.
inline std::vector<uint8_t> decode_on_cleared_screen(const std::vector<uint8_t>& stream, uint8_t attribute)
{
    for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
        display.screen_buffer[i] = ' ';
        display.screen_buffer[i + 1] = attribute;
    }
    uncrunch_image(stream.data(), display.screen_buffer, static_cast<uint16_t>(stream.size()));
    return {display.screen_buffer, display.screen_buffer + SCREEN_BYTES};
}

// Describe the first cell where two screens differ: "" when they are equal.
inline std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected)
{
    if (got.size() != expected.size())
        return "sizes differ";
    for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
        if (got[i] != expected[i] || got[i + 1] != expected[i + 1]) {
            char text[96];
            std::snprintf(text, sizeof text, "cell (%zu, %zu) is %02X %02X, expected %02X %02X", i / 2 % 80 + 1,
                          i / 160 + 1, got[i], got[i + 1], expected[i], expected[i + 1]);
            return text;
        }
    }
    return "";
}
