// Signals through a self-pipe: the handlers only write the signal's number.
#include "signals.h"

#include "host_input.h"
#include "process.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipe_ends[2] = {-1, -1};
int watch_ends[2] = {-1, -1};
volatile sig_atomic_t arrived = 0;  // a signal came since the pipe was last read

void on_signal(int number)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t ignored = ::write(pipe_ends[1], &byte, 1);
    if (watch_ends[1] >= 0)
        ignored = ::write(watch_ends[1], &byte, 1);
    // Only after the write: take_signals, seeing the flag, then finds the byte.
    arrived = 1;
    errno = saved;
}

// Catch a signal with on_signal.
void catch_signal(int number)
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

// Give the terminal back, stop as asked, and take it again once continued.
void stop_process()
{
    SystemHost* host = system_host();
    if (host)
        host->suspend();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stops here; a stop of an orphaned process group is dropped and returns at once
    catch_signal(SIGTSTP);
    if (host)
        host->resume();
    handle_signals(take_signals() & ~(1u << SIGCONT));
}

}  // namespace

int install_signal_pipe()
{
    if (pipe_ends[0] >= 0)
        return pipe_ends[0];
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) < 0)
        return -1;
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGQUIT, SIGTSTP, SIGCONT})
        catch_signal(number);
    // A closed pipe or a file over the size limit fails the write (EPIPE, EFBIG) instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    return pipe_ends[0];
}

int signal_watch_pipe()
{
    if (watch_ends[0] < 0 && ::pipe2(watch_ends, O_CLOEXEC | O_NONBLOCK) < 0)
        return -1;
    return watch_ends[0];
}

unsigned take_signals()
{
    unsigned signals = 0;
    if (!arrived)
        return signals;
    arrived = 0;
    unsigned char bytes[64];
    ssize_t got;
    while (pipe_ends[0] >= 0 && (got = ::read(pipe_ends[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            if (bytes[i] < 32)
                signals |= 1u << bytes[i];
    return signals;
}

bool handle_signals(unsigned signals)
{
    constexpr struct {
        int number;
        InputEvent::Kind input;
    } inputs[] = {{SIGTERM, InputEvent::TERMINATE},
                  {SIGHUP, InputEvent::HANG_UP},
                  {SIGQUIT, InputEvent::QUIT},
                  {SIGINT, InputEvent::CTRL_BREAK}};
    for (const auto& signal : inputs)
        if (signals & (1u << signal.number))
            deliver_input(InputEvent{signal.input, {}});
    if (signals & (1u << SIGTSTP))
        stop_process();
    else if (SystemHost* host = system_host(); host && (signals & (1u << SIGCONT)))
        host->resume();  // stopped by SIGSTOP: the shell has put its own terminal modes back
    return signals & (1u << SIGWINCH);
}
