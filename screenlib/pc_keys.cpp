// The PC key table: US-layout scan codes of ASCII and the extended keys'
// codes for each modifier, as INT 16h reports them.
#include "pc_keys.h"

namespace {

// US-layout scan codes of the printable ASCII characters, from 32 on.
constexpr uint8_t ascii_scan[95] = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // 0-9 :;<=>?
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // @A-O
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // P-Z [\]^_
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // `a-o
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,      // p-z {|}~
};

// Scan codes of each extended key: plain, Shift, Ctrl, Alt.
constexpr uint8_t extended_scan[][4] = {
    {72, 72, 141, 152},   // Up
    {80, 80, 145, 160},   // Down
    {75, 75, 115, 155},   // Left
    {77, 77, 116, 157},   // Right
    {71, 71, 119, 151},   // Home
    {79, 79, 117, 159},   // End
    {73, 73, 132, 153},   // Page Up
    {81, 81, 118, 161},   // Page Down
    {82, 82, 146, 162},   // Insert
    {83, 83, 147, 163},   // Delete
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},    // F2
    {61, 86, 96, 106},    // F3
    {62, 87, 97, 107},    // F4
    {63, 88, 98, 108},    // F5
    {64, 89, 99, 109},    // F6
    {65, 90, 100, 110},   // F7
    {66, 91, 101, 111},   // F8
    {67, 92, 102, 112},   // F9
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139}, // F11
    {134, 136, 138, 140}, // F12
};

}  // namespace

Key ascii_key(uint8_t character) { return {ascii_scan[character - 32], character}; }

Key control_key(uint8_t character)
{
    switch (character) {
    case 0: return {3, 0};  // Ctrl-2 (Ctrl-@)
    case 8: return KEY_BACKSPACE;
    case 9: return KEY_TAB;
    case 13: return KEY_ENTER;
    case 27: return KEY_ESC;
    case 28: return {43, 28};
    case 29: return {27, 29};
    case 30: return {7, 30};
    case 31: return {12, 31};
    default:
        if (character >= 1 && character <= 26)
            return {ascii_scan['a' + character - 1 - 32], character};
        return {0, 0};
    }
}

Key extended_key(ExtendedKey key, Modifier modifier)
{
    return {extended_scan[static_cast<int>(key)][static_cast<int>(modifier)], 0};
}
