// Raw mode, stderr and the screen modes of the terminal session.
#include "terminal_session.h"

#include "common/output_queue.h"
#include "common/tty_mode.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::string leave_screen_bytes(const TerminalChoices& choices)
{
    std::string out = "\x1b[0m";
    // Style 0 is a valid DECSCUSR style, so only -1 skips this; a style of 4 sends CSI 4 SP q.
    if (choices.cursor_style >= 0)
        out += "\x1b[" + std::to_string(choices.cursor_style) + " q";
    out += "\x1b[?25h";
    out += choices.palette_give_back;
    // Shift In selects G0 again, then G1 is set back to ASCII.
    if (choices.charset != Charset::UTF8 && choices.charset != Charset::CONSOLE_FONT)
        out += "\x0f\x1b)B";
    if (!choices.alternate_screen)
        return out + "\x1b[H\x1b[2J";
    // Leaving mode 1049 also restores the saved cursor, which can bring back an old pen, so the
    // pen is reset again after it.
    return out + "\x1b[?1049l\x1b[0m";
}

void TerminalSession::open()
{
    // A stderr sent elsewhere, such as to a file, does not touch the screen and is left alone.
    if (::isatty(STDERR_FILENO) && same_device(STDERR_FILENO, STDOUT_FILENO)) {
        saved_stderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Without a saved copy stderr could not be given back, so it then stays where it is.
        if (saved_stderr_ >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    raw_ = enter_raw_mode();
}

void TerminalSession::close()
{
    leave_raw_mode();
    if (saved_stderr_ >= 0) {
        ::dup2(saved_stderr_, STDERR_FILENO);
        ::close(saved_stderr_);
        // Marks stderr as given back, so a second close() does not touch descriptors again.
        saved_stderr_ = -1;
    }
}

void TerminalSession::suspend() { leave_raw_mode(); }

// The result is not kept: raw() goes on telling what open() got.
void TerminalSession::resume() { enter_raw_mode(); }

void TerminalSession::size_of(int fd, int& columns, int& rows)
{
    winsize size = {};
    // The call can succeed with zero sizes; one zero is enough to replace both numbers.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = SCREEN_COLUMNS;
        rows = SCREEN_ROWS;
    }
}

void TerminalSession::pixels_of(int fd, int& width, int& height)
{
    winsize size = {};
    const bool told = ::ioctl(fd, TIOCGWINSZ, &size) == 0;
    width = told ? size.ws_xpixel : 0;
    height = told ? size.ws_ypixel : 0;
}
