// Screens and edits of the model for the frame encoder tests: a fresh
// screen, a cell, and the random changes of a seeded run.
#pragma once

#include "console.h"

#include <cstring>
#include <random>

// A fresh mode 3 screen: spaces in 07h, the standard palette, the cursor at (1, 1) as an underline.
inline Display fresh_screen()
{
    Display model = {};
    for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
        model.screen_buffer[i] = ' ';
        model.screen_buffer[i + 1] = 0x07;
    }
    std::memcpy(model.dac, standard_palette.data(), PALETTE_BYTES);
    model.cursor_column = 1;
    model.cursor_row = 1;
    model.cursor_start = 6;
    model.cursor_end = 7;
    return model;
}

inline void set_cell(Display& model, int column, int row, uint8_t character, uint8_t attribute)
{
    model.screen_buffer[((row - 1) * 80 + column - 1) * 2] = character;
    model.screen_buffer[((row - 1) * 80 + column - 1) * 2 + 1] = attribute;
}

constexpr int RANDOM_EDIT_KINDS = 5;

// One random change of a kind (0 to RANDOM_EDIT_KINDS - 1): a cell, a
// stretch of a row, a level of a text colour's palette entry, the cursor's
// place, the cursor's shape (shown or hidden).
inline void random_edit(Display& model, std::mt19937& random, int kind)
{
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto byte = [&] { return static_cast<uint8_t>(below(256)); };
    switch (kind) {
    case 0:
        set_cell(model, 1 + below(80), 1 + below(25), byte(), byte());
        break;
    case 1: {
        const int row = 1 + below(25), first = 1 + below(80), length = below(82 - first);
        for (int c = first; c < first + length; ++c)
            set_cell(model, c, row, byte(), byte());
        break;
    }
    case 2:
        model.dac[colour_palette_entry[below(16)] * 3 + below(3)] = static_cast<uint8_t>(below(64));
        break;
    case 3:
        model.cursor_column = static_cast<uint8_t>(1 + below(80));
        model.cursor_row = static_cast<uint8_t>(1 + below(25));
        break;
    default:
        model.cursor_start = below(2) ? 6 : 7;
        model.cursor_end = model.cursor_start == 6 ? 7 : 0;
        break;
    }
}
