// Shell commands for the tests that drive real programs (tmux, telnet):
// run one and take its output, quote a text for sh, and skip a test whose
// program is not installed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Run a command through sh and return what it wrote to stdout.
inline std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

// A text as one sh word.
inline std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Whether PROGRAM is on PATH.
inline bool on_path(const std::string& program)
{
    return std::system(("command -v " + shell_quoted(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips the test, saying why, when PROGRAM is not installed.
#define SKIP_WITHOUT(program)                                                              \
    if (!on_path(program))                                                                 \
    GTEST_SKIP() << (program) << " is not installed (./setup --tests installs it)"
