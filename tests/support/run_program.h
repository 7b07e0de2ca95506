// Runs a built program headless for a whole-program test: in a fresh
// folder of its own, keys from a string on stdin, stdout captured, and
// optionally as an unprivileged user or under a file-size limit.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
    int exit_code = -1;  // 128 + n when killed by signal n
    std::string output;  // what the program wrote to stdout
};

struct RunOptions {
    bool unprivileged = false;   // run as nobody where the tests run as root
    long file_size_limit = -1;   // RLIMIT_FSIZE in bytes, SIGXFSZ at its default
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

// A scratch folder with files from the dist folder, the current directory
// while it lives, for runs of a program's run routine inside a test.
class WorkingFolder : public ScratchFolder {
public:
    explicit WorkingFolder(const std::vector<std::string>& dist_files = {});
    ~WorkingFolder();

private:
    std::filesystem::path previous_;
};

// Whether the output is exactly one run-time error report for the number.
bool is_run_time_error_report(const std::string& output, int number);

// A way to make a file operation of a program fail, and the error it ends with.
struct FileFailure {
    std::string what;
    std::function<void(const ScratchFolder&)> prepare;
    RunOptions options;
    int error;
    // What must hold of the folder afterwards, if anything.
    std::function<void(const ScratchFolder&)> check = {};
};

// The ways an output file of this name can fail to be written.
std::vector<FileFailure> output_file_failures(const std::string& name);

// Run a program once per failure, each in a fresh folder with the files from
// the dist folder, and check its exit code and its report.
void expect_failures(const std::vector<std::string>& dist_files, const std::string& program, const std::string& keys,
                     const std::vector<FileFailure>& failures);
