// The window's keys as PC keys: SDL key presses and text input become
// input events in the PC key table's (scan code, character) pairs.
//
// Extended keys come from key presses with their modifier (Ctrl+Up is the
// PC's own key); printable characters come from text input as code page
// 437; a Ctrl or Alt letter comes from the key press and the text the same
// press may also give is dropped.
#pragma once
#include "host_input.h"

#include <SDL.h>

class WindowKeys {
public:
    // A key pressed; keys that are plain text wait for their text input.
    void key_down(const SDL_Keysym& keysym, InputQueue& input);
    // Text typed.
    void text(const char* utf8, InputQueue& input);

private:
    bool drop_text_ = false;
};
