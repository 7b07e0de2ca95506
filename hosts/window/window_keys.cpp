// The SDL key map over the PC key table.
#include "window_keys.h"

#include "cp437.h"

#include <span>
#include <string_view>

namespace {

// Turns SDL key presses and typed text into input events, split so that one press gives its input
// from one side only. key_down takes what text cannot be relied on for: editing and function keys,
// looked up in the two tables, Enter, Tab, Backspace, Esc, and letters held with Ctrl or Alt.
// Other presses push nothing there and arrive through text. The two share drop_text_, which works
// because a press is handled before the text it gives.
struct KeyName {
    SDL_Keycode sym;
    ExtendedKey key;
};
constexpr KeyName extended_keys[] = {
    {SDLK_UP, ExtendedKey::UP},        {SDLK_DOWN, ExtendedKey::DOWN},   {SDLK_LEFT, ExtendedKey::LEFT},
    {SDLK_RIGHT, ExtendedKey::RIGHT},  {SDLK_HOME, ExtendedKey::HOME},   {SDLK_END, ExtendedKey::END},
    {SDLK_PAGEUP, ExtendedKey::PAGE_UP}, {SDLK_PAGEDOWN, ExtendedKey::PAGE_DOWN}, {SDLK_INSERT, ExtendedKey::INSERT},
    {SDLK_DELETE, ExtendedKey::DELETE}, {SDLK_F1, ExtendedKey::F1},      {SDLK_F2, ExtendedKey::F2},
    {SDLK_F3, ExtendedKey::F3},        {SDLK_F4, ExtendedKey::F4},       {SDLK_F5, ExtendedKey::F5},
    {SDLK_F6, ExtendedKey::F6},        {SDLK_F7, ExtendedKey::F7},       {SDLK_F8, ExtendedKey::F8},
    {SDLK_F9, ExtendedKey::F9},        {SDLK_F10, ExtendedKey::F10},     {SDLK_F11, ExtendedKey::F11},
    {SDLK_F12, ExtendedKey::F12},
};
// The keypad's editing keys while Num Lock is off.
constexpr KeyName keypad_keys[] = {
    {SDLK_KP_8, ExtendedKey::UP},   {SDLK_KP_2, ExtendedKey::DOWN},      {SDLK_KP_4, ExtendedKey::LEFT},
    {SDLK_KP_6, ExtendedKey::RIGHT}, {SDLK_KP_7, ExtendedKey::HOME},     {SDLK_KP_1, ExtendedKey::END},
    {SDLK_KP_9, ExtendedKey::PAGE_UP}, {SDLK_KP_3, ExtendedKey::PAGE_DOWN}, {SDLK_KP_0, ExtendedKey::INSERT},
    {SDLK_KP_PERIOD, ExtendedKey::DELETE},
};

// Find a key in a table.
const ExtendedKey* find_key(std::span<const KeyName> table, SDL_Keycode sym)
{
    for (const KeyName& name : table)
        if (name.sym == sym)
            return &name.key;
    // Null sends key_down on to its next case; a found pointer stays valid, as the tables are
    // static.
    return nullptr;
}

void push_key(InputQueue& input, Key key) { input.push_back({InputEvent::KEY, key}); }

}  // namespace

void WindowKeys::key_down(const SDL_Keysym& keysym, InputQueue& input)
{
    // A Ctrl or Alt letter may give no text at all; without this reset, the flag it left would
    // swallow the text of the next key.
    drop_text_ = false;
    const bool ctrl = keysym.mod & KMOD_CTRL, alt = keysym.mod & KMOD_ALT, shift = keysym.mod & KMOD_SHIFT;
    const Modifier modifier = strongest_modifier(shift, ctrl, alt);
    const SDL_Keycode sym = keysym.sym;
    const bool letter = sym >= SDLK_a && sym <= SDLK_z;
    if (ctrl && (sym == SDLK_PAUSE || sym == SDLK_CANCEL)) {
        input.push_back({InputEvent::CTRL_BREAK, KEY_BREAK});
    } else if (ctrl && !alt && sym == SDLK_BACKSLASH) {
        input.push_back({InputEvent::QUIT, {}});
    } else if (ctrl != alt && letter) {
        // Exactly one of Ctrl and Alt is held here: both together is how AltGr can arrive, and its
        // character must still come as text. The scan code is taken from the plain letter; the
        // character becomes 1 to 26 with Ctrl (b: 98 - 97 + 1 = 2) and 0 with Alt.
        const Key plain = ascii_key(static_cast<uint8_t>(sym));
        if (ctrl && sym == SDLK_c)
            input.push_back({InputEvent::CTRL_C, KEY_CTRL_C});
        else
            push_key(input, {plain.scan, static_cast<uint8_t>(ctrl ? sym - SDLK_a + 1 : 0)});
        drop_text_ = true;
    } else if (sym == SDLK_TAB) {
        push_key(input, shift ? KEY_SHIFT_TAB : KEY_TAB);
    } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
        push_key(input, KEY_ENTER);
    } else if (sym == SDLK_BACKSPACE) {
        push_key(input, KEY_BACKSPACE);
    } else if (sym == SDLK_ESCAPE) {
        push_key(input, KEY_ESC);
    } else if (const ExtendedKey* key = find_key(extended_keys, sym)) {
        push_key(input, extended_key(*key, modifier));
    } else if (const ExtendedKey* pad = find_key(keypad_keys, sym); pad && !(keysym.mod & KMOD_NUM)) {
        // With Num Lock on nothing is pushed, and the keypad's digit is left to text.
        push_key(input, extended_key(*pad, modifier));
    }
}

void WindowKeys::text(const char* utf8, InputQueue& input)
{
    if (drop_text_) {
        drop_text_ = false;
        return;
    }
    const std::string_view typed = utf8;
    for (std::size_t at = 0; at < typed.size();) {
        char32_t code = 0;
        const std::size_t length = decode_utf8(typed.substr(at), code);
        // Without a step of at least one byte, input that does not decode would hold the loop in
        // place for ever.
        at += length ? length : 1;  // a bad byte is skipped
        if (length == 0)
            continue;
        // Codes below 32 match neither branch and are dropped: key_down has already pushed Enter,
        // Tab, Backspace and Esc, which would otherwise come twice.
        if (code >= 32 && code < 127) {
            push_key(input, ascii_key(static_cast<uint8_t>(code)));
        } else if (code >= 127) {
            const int character = unicode_to_cp437(code);
            if (character >= 32)
                push_key(input, {0, static_cast<uint8_t>(character)});
        }
    }
}
