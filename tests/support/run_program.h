// Runs a built program headless for a whole-program test: in a fresh
// folder of its own, keys from a string on stdin, stdout captured, and
// optionally as an unprivileged user or under a file-size limit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
    int exit_code = -1;  // 128 + n when killed by signal n
    std::string output;  // what the program wrote to stdout
};

struct RunOptions {
    bool unprivileged = false;   // run as nobody (the tests run as root)
    long file_size_limit = -1;   // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    double timeout_seconds = 10;
};

// A temporary folder, removed with its content when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }
    // Copy files from the dist folder (the program and its data) in here.
    void copy_from_dist(const std::vector<std::string>& names) const;
    std::string read(const std::string& name) const;
    void write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

// Run ./program in the folder with the input on stdin.
ProgramRun run_program(const ScratchFolder& folder, const std::string& program, const std::string& input,
                       const RunOptions& options = {});
