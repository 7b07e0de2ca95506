// The process's host, its exit hooks and the one way out.
#include "process.h"

#include "files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

SystemHost* current = nullptr;
constexpr int MAX_EXIT_HOOKS = 8;
void (*exit_hooks[MAX_EXIT_HOOKS])();
int exit_hook_count = 0;
bool shut_down = false;

}  // namespace

// Known at once, so that a signal while the host starts still gives back what it took.
SystemHost::SystemHost()
{
    current = this;
    set_host(this);
}

SystemHost::~SystemHost()
{
    if (current == this)
        current = nullptr;
}

void SystemHost::end(int exit_code, std::string_view report) { exit_with_report(report, exit_code); }

FileSystem& SystemHost::files() { return posix_file_system(); }

SystemHost* system_host() { return current; }

void add_exit_hook(void (*hook)())
{
    if (exit_hook_count < MAX_EXIT_HOOKS)
        exit_hooks[exit_hook_count++] = hook;
}

void shut_down_host()
{
    if (shut_down)
        return;
    shut_down = true;
    if (current)
        current->restore();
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

void exit_with_report(std::string_view report, int exit_code)
{
    shut_down_host();
    std::fflush(stdout);
    while (!report.empty()) {
        const ssize_t done = ::write(STDOUT_FILENO, report.data(), report.size());
        if (done <= 0)
            break;
        report.remove_prefix(static_cast<std::size_t>(done));
    }
    ::_exit(exit_code);
}
