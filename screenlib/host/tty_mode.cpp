/*
 * Switches standard input to raw bytes and back, with the saved settings and a flag linking the
 * two calls.
 */
#include "tty_mode.h"

#include <termios.h>
#include <unistd.h>

namespace {

termios saved_settings;
bool raw = false;

}  // namespace

bool enter_raw_mode()
{
    // Reading the settings again here would save the raw ones as those to restore.
    if (raw)
        return true;
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_settings) < 0)
        return false;
    termios settings = saved_settings;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
    // With ISIG off, Ctrl-C arrives as byte 3, not as SIGINT.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings) < 0)
        return false;
    raw = true;
    return true;
}

void leave_raw_mode()
{
    if (!raw)
        return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    raw = false;
}
