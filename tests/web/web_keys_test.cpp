// The page's DOM key map: KeyboardEvent.key names and modifiers as PC keys and input events.
#include "web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::string key;
    int modifiers;
    InputQueue events;
};

std::string describe(const InputQueue& events)
{
    std::string text;
    for (const InputEvent& event : events)
        text += std::to_string(event.kind) + ":" + std::to_string(event.key.scan) + "," +
                std::to_string(event.key.character) + " ";
    return text;
}

InputQueue key(uint8_t scan, uint8_t character) { return {{InputEvent::KEY, {scan, character}}}; }

}  // namespace

// Guards against keys typed on the page reaching the program as other PC
// keys than the keyboard BIOS gives: extended keys with their modifier,
// Ctrl letters, Alt letters, AltGr characters, code page 437 characters,
// the keys with events of their own, and keys the PC does not have.
TEST(WebKeys, DomKeysBecomePcKeys)
{
    const Case cases[] = {
        {"plain letter", "a", 0, key(30, 'a')},
        {"shifted letter", "A", DOM_SHIFT, key(30, 'A')},
        {"digit", "2", 0, key(3, '2')},
        {"Enter", "Enter", 0, key(28, 13)},
        {"Backspace", "Backspace", 0, key(14, 8)},
        {"Escape", "Escape", 0, key(1, 27)},
        {"Tab", "Tab", 0, key(15, 9)},
        {"Shift+Tab", "Tab", DOM_SHIFT, key(15, 0)},
        {"Up", "ArrowUp", 0, key(72, 0)},
        {"Ctrl+Up is a key of its own", "ArrowUp", DOM_CTRL, key(141, 0)},
        {"Alt+Up is a key of its own", "ArrowUp", DOM_ALT, key(152, 0)},
        {"F1", "F1", 0, key(59, 0)},
        {"F12", "F12", 0, key(134, 0)},
        {"Ctrl+A is character 1", "a", DOM_CTRL, key(30, 1)},
        {"Ctrl+Shift+F is character 6", "F", DOM_CTRL | DOM_SHIFT, key(33, 6)},
        {"Alt+X is its scan code alone", "x", DOM_ALT, key(45, 0)},
        {"AltGr gives its character", "@", DOM_CTRL | DOM_ALT, key(3, '@')},
        {"a code page 437 letter", "\xc3\xa9", 0, key(0, 0x82)},
        {"Ctrl+C is the Ctrl-C event", "c", DOM_CTRL, {{InputEvent::CTRL_C, KEY_CTRL_C}}},
        {"Ctrl+Pause is Ctrl-Break", "Pause", DOM_CTRL, {{InputEvent::CTRL_BREAK, KEY_BREAK}}},
        {"Ctrl+\\ is the quit key", "\\", DOM_CTRL, {{InputEvent::QUIT, {}}}},
        {"AltGr+\\ is the backslash", "\\", DOM_CTRL | DOM_ALT, key(43, '\\')},
        {"a modifier alone", "Shift", DOM_SHIFT, {}},
        {"a key the PC lacks", "AudioVolumeUp", 0, {}},
        {"a character outside code page 437", "\xe2\x82\xac", 0, {}},
        {"Ctrl with a digit", "5", DOM_CTRL, {}},
    };
    for (const Case& c : cases) {
        InputQueue events;
        EXPECT_EQ(dom_key_down(c.key, c.modifiers, events), !c.events.empty()) << c.what;
        EXPECT_EQ(describe(events), describe(c.events)) << c.what;
    }
}
