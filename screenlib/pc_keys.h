// The PC keyboard as the keyboard BIOS reports it: every key a pair of
// (scan code, character code). Every host maps its own key events onto this
// one table, and the programs and tests name keys by it.
//
// Printable ASCII keys carry their US-layout scan code and the character.
// Extended keys (arrows, editing keys, function keys) carry character 0
// and a scan code that depends on the modifier held: Ctrl and Alt with an
// arrow are keys of their own, not the plain arrow.
#pragma once

#include <cstdint>

struct Key {
    uint8_t scan;
    uint8_t character;
};

constexpr uint8_t SCAN_ESC = 1;
constexpr uint8_t SCAN_BACKSPACE = 14;
constexpr uint8_t SCAN_TAB = 15;
constexpr uint8_t SCAN_ENTER = 28;
constexpr uint8_t SCAN_C = 46;
constexpr uint8_t SCAN_SPACE = 57;
constexpr uint8_t SCAN_KEYPAD_5 = 76;
constexpr uint8_t SCAN_UP = 72;
constexpr uint8_t SCAN_LEFT = 75;
constexpr uint8_t SCAN_RIGHT = 77;
constexpr uint8_t SCAN_DOWN = 80;

constexpr Key KEY_ESC{SCAN_ESC, 27};
constexpr Key KEY_BACKSPACE{SCAN_BACKSPACE, 8};
constexpr Key KEY_TAB{SCAN_TAB, 9};
constexpr Key KEY_SHIFT_TAB{SCAN_TAB, 0};
constexpr Key KEY_ENTER{SCAN_ENTER, 13};
constexpr Key KEY_CTRL_C{SCAN_C, 3};
// What Ctrl-Break leaves in the queue.
constexpr Key KEY_BREAK{0, 0};

enum class ExtendedKey : uint8_t {
    UP, DOWN, LEFT, RIGHT, HOME, END, PAGE_UP, PAGE_DOWN, INSERT, DELETE,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// The modifier held with an extended key; with more than one, the BIOS
// reports Alt over Ctrl over Shift.
enum class Modifier : uint8_t { NONE, SHIFT, CTRL, ALT };

// The key of a printable ASCII character (32-126): its US-layout scan code.
Key ascii_key(uint8_t character);

// The key of a control character typed with Ctrl (1-31, as Ctrl+letter
// gives 1-26), or {0, 0} for one the keyboard cannot type.
Key control_key(uint8_t character);

// The key the BIOS gives for an extended key with a modifier.
Key extended_key(ExtendedKey key, Modifier modifier = Modifier::NONE);

// The modifier a host reports as flags, the BIOS's choice among them.
inline Modifier strongest_modifier(bool shift, bool ctrl, bool alt)
{
    return alt ? Modifier::ALT : ctrl ? Modifier::CTRL : shift ? Modifier::SHIFT : Modifier::NONE;
}
