// Shell commands for the tests that drive real programs (tmux, telnet):
// run one and take its output, and quote a text for sh.
#pragma once

#include <cstdio>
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
