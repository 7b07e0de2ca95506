// The terminal programs asked for the window: the same command line goes
// to the program of the same name with "-window" after it, in this
// program's own folder (build/dist, the installed bin/). Nothing has been
// set up yet, so the other program starts from scratch.
#include "window_launch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// This program's own path.
std::string own_path()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The command line this process was started with, each word ending in a 0.
std::string own_command_line()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::unique_ptr<Host> make_window_launch(const LaunchOptions&)
{
    const std::string window_program = own_path() + "-window";
    std::string words = own_command_line();
    std::vector<char*> argv;
    for (std::size_t at = 0; at < words.size(); at = words.find('\0', at) + 1)
        argv.push_back(words.data() + at);
    if (argv.empty())
        argv.push_back(const_cast<char*>(window_program.c_str()));
    argv.push_back(nullptr);
    ::execv(window_program.c_str(), argv.data());
    std::fprintf(stderr, "%s: cannot start the window program %s: %s\n", program_invocation_short_name,
                 window_program.c_str(), std::strerror(errno));
    std::exit(1);
}
