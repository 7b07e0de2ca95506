// The current host, the exit hooks and the one way out of the process.
#include "host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps the current host and a fixed table of exit hooks; both ways out of the process go through
// shut_down_host(), which restores the host and then runs the hooks, before _exit() ends it.
Host* current = nullptr;
constexpr int MAX_EXIT_HOOKS = 8;
void (*exit_hooks[MAX_EXIT_HOOKS])();
int exit_hook_count = 0;
bool shut_down = false;

}  // namespace

Host& host() { return *current; }

void set_host(Host* host) { current = host; }

void add_exit_hook(void (*hook)())
{
    if (exit_hook_count < MAX_EXIT_HOOKS)
        exit_hooks[exit_hook_count++] = hook;
}

void shut_down_host()
{
    if (shut_down)
        return;
    // Set before the work, so a restore() or hook that comes back here returns at once.
    shut_down = true;
    if (current)
        current->restore();
    // Last added runs first: hooks A, B, C run as C, B, A.
    for (int i = exit_hook_count - 1; i >= 0; --i)
        exit_hooks[i]();
}

void claim_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open() takes the lowest free descriptor: this one.
        int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd)
            ::close(null);
    }
}

void exit_process(int exit_code)
{
    shut_down_host();
    // _exit() does not flush stdio, so buffered output would be lost.
    std::fflush(stdout);
    ::_exit(exit_code);
}

void exit_with_report(const char* report, int exit_code)
{
    shut_down_host();
    // Earlier output goes first, since write() below bypasses stdio's buffer.
    std::fflush(stdout);
    for (std::size_t left = std::strlen(report); left > 0;) {
        const ssize_t done = ::write(STDOUT_FILENO, report, left);
        if (done <= 0)
            break;
        report += done;
        left -= static_cast<std::size_t>(done);
    }
    ::_exit(exit_code);
}
