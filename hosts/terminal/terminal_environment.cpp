// The terminal's environment: getenv, the locale's codeset through a
// locale object of its own (the program's locale stays "C"), and
// `tmux display-message` for the client's features.
#include "terminal_environment.h"

#include "common/clock.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Gathers what the process can learn of its terminal without asking the terminal itself. A table
// pairs variable names with member pointers, and one loop copies the set ones into the result; the
// locale's codeset is then checked. The child process comes last, as it runs only if that loop
// found a non-empty TMUX. The child gets this process's environment, TMUX included.
extern char** environ;

namespace {

// One budget for the whole answer, not for each read.
constexpr int64_t TMUX_ANSWER_NS = 300'000'000;

bool locale_is_utf8()
{
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return false;
    // Compared before the locale is freed, since the returned name may belong to it.
    const bool utf8 = codeset_is_utf8(::nl_langinfo_l(CODESET, locale));
    ::freelocale(locale);
    return utf8;
}

// What `tmux display-message -p FORMAT` prints, without its newline; "" if
// tmux cannot be run or takes too long.
std::string tmux_format(const char* format)
{
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy dup2 makes as its stdout stays
    // open.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With its own stdin, tmux cannot take keys typed for the program; stderr is redirected too,
    // so its errors stay off the screen.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* arguments[] = {const_cast<char*>("tmux"), const_cast<char*>("display-message"), const_cast<char*>("-p"),
                         const_cast<char*>(format), nullptr};
    pid_t child = -1;
    const bool started = ::posix_spawnp(&child, "tmux", &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    const int64_t deadline = monotonic_ns() + TMUX_ANSWER_NS;
    // The parent's write end is closed by now, so read returns 0 once the child's stdout closes.
    while (started) {
        const int64_t left = deadline - monotonic_ns();
        pollfd fd = {out[0], POLLIN, 0};
        // Rounded up to whole milliseconds: 0.4 ms left waits 1 ms instead of polling with 0.
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left / 1'000'000 + 1)) <= 0)
            break;
        char bytes[256];
        const ssize_t got = ::read(out[0], bytes, sizeof bytes);
        if (got <= 0)
            break;
        text.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    // Killing first keeps waitpid from blocking on a tmux that hangs; waitpid then reaps the
    // child.
    if (started) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

std::span<const TerminalVariable> terminal_variables()
{
    // Static, because the returned span points into it.
    static const TerminalVariable variables[] = {
        {"TERM", &TerminalEnvironment::term},
        {"COLORTERM", &TerminalEnvironment::colour_term},
        {"VTE_VERSION", &TerminalEnvironment::vte_version},
        {"KITTY_WINDOW_ID", &TerminalEnvironment::kitty_window_id},
        {"KONSOLE_VERSION", &TerminalEnvironment::konsole_version},
        {"ALACRITTY_WINDOW_ID", &TerminalEnvironment::alacritty_window_id},
        {"MLTERM", &TerminalEnvironment::mlterm},
        {"XTERM_VERSION", &TerminalEnvironment::xterm_version},
        {"TMUX", &TerminalEnvironment::tmux},
        {"STY", &TerminalEnvironment::sty},
        {"DREL_COLOUR", &TerminalEnvironment::colour_choice},
        {"DREL_CHARSET", &TerminalEnvironment::charset_choice},
        {"DREL_PICTURE", &TerminalEnvironment::picture_choice},
    };
    return variables;
}

TerminalEnvironment read_terminal_environment()
{
    TerminalEnvironment environment;
    for (const TerminalVariable& variable : terminal_variables())
        if (const char* value = std::getenv(variable.name))
            environment.*variable.field = value;
    environment.locale_utf8 = locale_is_utf8();
    if (!environment.tmux.empty())
        environment.tmux_features = tmux_format("#{client_termfeatures}");
    return environment;
}
