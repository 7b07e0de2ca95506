// The terminal as the session takes it and gives it back: raw mode on
// stdin, stderr pointed away from the screen while it is ours, the
// alternate screen with the terminal's cursor hidden, and the size.
#pragma once
#include "terminal_profile.h"

#include <string>
#include <string_view>

// The bytes that take the alternate screen and hide the cursor.
constexpr std::string_view ENTER_SCREEN_BYTES = "\x1b[?1049h\x1b[?25l";

// The bytes that give the screen back: pen, the cursor style it had (where
// it is known; an unknown one was never changed), each
// palette entry, the character sets, then the normal screen or, where
// there is no alternate screen, a clean one.
std::string leave_screen_bytes(const TerminalChoices& choices);

class TerminalSession {
public:
    // Point stderr away if it is the screen; put stdin in raw mode.
    void open();
    // Raw mode off, stderr back.
    void close();
    // Raw mode off and on again around a stop.
    void suspend();
    void resume();

    // Whether stdin is in raw mode, so the terminal can be asked and its replies read.
    bool raw() const { return raw_; }

    // The terminal's size on a descriptor; 80x25 when it cannot be told.
    static void size_of(int fd, int& columns, int& rows);
    // The text area's size in pixels where the terminal tells it (TIOCGWINSZ), else 0.
    static void pixels_of(int fd, int& width, int& height);

private:
    bool raw_ = false;
    int saved_stderr_ = -1;
};
