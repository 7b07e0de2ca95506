// The marquee: a message scrolling right to left through a stretch of one
// screen row, one character per displayed frame, until a key is pressed.
#pragma once

#include <cstdint>
#include <string_view>

struct MarqueeSettings {
    uint8_t row;           // 1-25
    uint8_t first_column;  // 1-80, the leftmost cell of the stretch
    uint8_t last_column;   // 1-80, where new characters enter
    uint8_t attribute;     // of every character that enters
    std::string_view message;  // 1 to 255 characters, repeated endlessly
    uint16_t step_delay;   // ms at the end of each step, 0 for none
    bool reads_key;        // whether the key that stops it is read here
};

// Scroll until a key is waiting; returns read_key's result if reads_key, else 0.
uint8_t run_marquee(const MarqueeSettings& settings);

// The row (1-25) a marquee scrolls through while run_marquee runs, else 0:
// what a host that describes the screen tells apart from its news.
uint8_t marquee_row();
