// Raw mode on stdin: the settings found at the first call, the raw ones
// made from them, and whether raw mode is on now.
#include "tty_mode.h"

#include <termios.h>
#include <unistd.h>

namespace {

termios saved_settings;  // as found at the first call
termios raw_settings;
bool saved = false;
bool raw = false;

}  // namespace

bool enter_raw_mode()
{
    if (raw)
        return true;
    if (!saved) {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_settings) < 0)
            return false;
        raw_settings = saved_settings;
        raw_settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
        raw_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
        raw_settings.c_cc[VMIN] = 1;
        raw_settings.c_cc[VTIME] = 0;
        saved = true;
    }
    // At once, without flushing: keys typed before the program started wait to be read.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) < 0)
        return false;
    raw = true;
    return true;
}

void leave_raw_mode()
{
    if (!raw)
        return;
    // At once, not after the output has drained (a stalled terminal would hold
    // the exit for ever); keys left unread are dropped, not handed to the shell.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    raw = false;
}
