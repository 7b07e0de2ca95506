// A folder of the test process's own under the temporary folder: made on
// first use, removed with all it holds when the process exits (not by a
// child forked from it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

inline const std::string& process_scratch()
{
    static const pid_t owner = ::getpid();
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "drel-scratch-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return pattern;
    }();
    // Registered once the folder's name is whole, so that it runs before that name is destroyed.
    static const bool removed_at_exit = std::atexit([] {
        std::error_code ignored;
        if (::getpid() == owner)
            std::filesystem::remove_all(folder, ignored);
    }) == 0;
    (void)removed_at_exit;
    return folder;
}
