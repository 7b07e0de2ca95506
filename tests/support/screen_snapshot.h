// Catches the screen as a whole run leaves it at one moment: the first delay
// after a given number of script keys has been taken, such as the first
// fade step after the key that stopped the marquee.
#pragma once

#include "console.h"
#include "scripted_host.h"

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
