// The DOM key map over the PC key table.
#include "web_keys.h"

#include "cp437.h"

namespace {

struct DomName {
    std::string_view name;
    ExtendedKey key;
};
// Names are compared exactly, case included, and each appears once, so the lookup queues at most
// one key.
constexpr DomName extended_keys[] = {
    {"ArrowUp", ExtendedKey::UP},     {"ArrowDown", ExtendedKey::DOWN},   {"ArrowLeft", ExtendedKey::LEFT},
    {"ArrowRight", ExtendedKey::RIGHT}, {"Home", ExtendedKey::HOME},      {"End", ExtendedKey::END},
    {"PageUp", ExtendedKey::PAGE_UP}, {"PageDown", ExtendedKey::PAGE_DOWN}, {"Insert", ExtendedKey::INSERT},
    {"Delete", ExtendedKey::DELETE},  {"F1", ExtendedKey::F1},            {"F2", ExtendedKey::F2},
    {"F3", ExtendedKey::F3},          {"F4", ExtendedKey::F4},            {"F5", ExtendedKey::F5},
    {"F6", ExtendedKey::F6},          {"F7", ExtendedKey::F7},            {"F8", ExtendedKey::F8},
    {"F9", ExtendedKey::F9},          {"F10", ExtendedKey::F10},          {"F11", ExtendedKey::F11},
    {"F12", ExtendedKey::F12},
};

void push_key(InputQueue& input, Key key) { input.push_back({InputEvent::KEY, key}); }

// The one character a key name stands for, or 0 for a named key ("Enter", "F1").
char32_t single_character(std::string_view key)
{
    char32_t code = 0;
    // The decoded length must cover the whole name: "Enter" decodes its E as one byte of five and
    // gives 0, while a lone "é" uses up both its bytes.
    return !key.empty() && decode_utf8(key, code) == key.size() ? code : 0;
}

}  // namespace

bool dom_key_down(std::string_view key, int modifiers, InputQueue& input)
{
    const std::size_t queued = input.size();
    const bool shift = modifiers & DOM_SHIFT, ctrl = modifiers & DOM_CTRL, alt = modifiers & DOM_ALT;
    const char32_t code = single_character(key);
    const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    // Setting bit 0x20 folds case, 'C' (0x43) to 'c' (0x63), so Shift or Caps Lock does not alter
    // a Ctrl or Alt letter.
    const uint8_t lower = letter ? static_cast<uint8_t>(code | 0x20) : 0;
    if (ctrl && (key == "Pause" || key == "Cancel")) {
        input.push_back({InputEvent::CTRL_BREAK, KEY_BREAK});
    } else if (ctrl && !alt && code == '\\') {
        // With Alt also down this is AltGr typing a backslash, which must fall through to the
        // printable branch.
        input.push_back({InputEvent::QUIT, {}});
    } else if (ctrl != alt && letter) {
        // Both kinds keep the letter's scan code; Ctrl+A carries character 1 and Ctrl+Z 26, Alt+A
        // carries 0.
        if (ctrl && lower == 'c')
            input.push_back({InputEvent::CTRL_C, KEY_CTRL_C});
        else
            push_key(input, {ascii_key(lower).scan, static_cast<uint8_t>(ctrl ? lower - 'a' + 1 : 0)});
    } else if (key == "Tab") {
        push_key(input, shift ? KEY_SHIFT_TAB : KEY_TAB);
    } else if (key == "Enter") {
        push_key(input, KEY_ENTER);
    } else if (key == "Backspace") {
        push_key(input, KEY_BACKSPACE);
    } else if (key == "Escape") {
        push_key(input, KEY_ESC);
    } else if (code == 0) {
        // A name missing from the table, such as "Shift", matches nothing and queues nothing.
        for (const DomName& named : extended_keys)
            if (named.name == key)
                push_key(input, extended_key(named.key, strongest_modifier(shift, ctrl, alt)));
    } else if (ctrl == alt) {  // both: AltGr
        if (code >= 32 && code < 127) {
            push_key(input, ascii_key(static_cast<uint8_t>(code)));
        } else if (const int character = unicode_to_cp437(code); character >= 32) {
            // Characters beyond ASCII go without a scan code: "é" becomes {0, 130}. Results below
            // 32 are dropped, as they would read as control characters.
            push_key(input, {0, static_cast<uint8_t>(character)});
        }
    }
    // Comparing sizes covers the combinations no branch takes, such as Ctrl+5, which return false.
    return input.size() > queued;
}
