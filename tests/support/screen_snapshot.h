// Catches the screen as a whole run leaves it at one moment: the first delay
// after a given number of script keys has been taken, such as the first
// fade step after the key that stopped the marquee.
#pragma once

#include "console.h"
#include "scripted_host.h"

#include <cstring>
#include <memory>
#include <string>

struct RowSnapshot {
    std::string characters;  // columns 1-80
    std::string attributes;
};

// Copy a row at the first delay after keys_taken keys of the script are gone.
inline std::shared_ptr<RowSnapshot> snapshot_row_after_keys(ScriptedHost& host, std::size_t keys_taken, int row)
{
    auto snapshot = std::make_shared<RowSnapshot>();
    host.on_delay = [&host, snapshot, keys_taken, row](uint32_t) {
        if (host.next_key < keys_taken || !snapshot->characters.empty())
            return;
        for (int column = 1; column <= 80; ++column) {
            snapshot->characters += static_cast<char>(cell_at(column, row).character);
            snapshot->attributes += static_cast<char>(cell_at(column, row).attribute);
        }
    };
    return snapshot;
}

// Whether the display is a fresh text mode 3 screen: every cell a space in
// 07h, the standard palette and font, the normal underline cursor.
inline bool is_fresh_text_mode_3()
{
    for (std::size_t i = 0; i < SCREEN_BYTES; i += 2)
        if (display.screen_buffer[i] != ' ' || display.screen_buffer[i + 1] != 0x07)
            return false;
    return std::memcmp(display.dac, standard_palette.data(), PALETTE_BYTES) == 0 &&
           std::memcmp(display.font, standard_font, FONT_BYTES) == 0 && display.cursor_start == 6 &&
           display.cursor_end == 7;
}
