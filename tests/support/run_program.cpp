/*
 * Runs built programs in throwaway folders and checks how they end, above all when their output
 * file cannot be written. The programs are copied into a scratch folder, and a forked child runs
 * one there with its input and output on pipes, while the parent feeds the keys and gathers the
 * output until it ends or time runs out. Each failure case spoils a folder in its own way before
 * the run, and the exit code and the printed error must then agree on one number.
 */
#include "run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef DIST_DIR
#error "DIST_DIR must name the folder of the built programs"
#endif

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
{
    std::string pattern = (fs::temp_directory_path() / "drel-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern holds the real name afterwards. It makes
    // the folder for its owner alone.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::permissions(path_, fs::perms::all);  // the unprivileged runs write here
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // A failure case may have taken away write permission, without which the folder's entries
    // could not be removed. Errors are ignored because a destructor must not throw.
    fs::permissions(path_, fs::perms::all, ignored);
    fs::remove_all(path_, ignored);
}

void ScratchFolder::copy_from_dist(const std::vector<std::string>& names) const
{
    for (const std::string& name : names) {
        fs::copy_file(fs::path(DIST_DIR) / name, path_ / name, fs::copy_options::overwrite_existing);
        fs::permissions(path_ / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    }
}

std::string ScratchFolder::read(const std::string& name) const
{
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void ScratchFolder::write(const std::string& name, const std::string& content) const
{
    std::ofstream(path_ / name, std::ios::binary) << content;
}

ProgramRun run_program(const ScratchFolder& folder, const std::string& program, const std::string& input,
                       const RunOptions& options)
{
    int to_child[2], from_child[2];
    if (pipe(to_child) < 0 || pipe(from_child) < 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        // If the child kept this writing end, its own input would not reach end of file when the
        // parent closes the other copy.
        close(to_child[1]);
        close(from_child[0]);
        if (chdir(folder.path().c_str()) < 0)
            _exit(126);
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_DFL);  // as a shell's `ulimit -f` leaves it: the program must cope
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Root reads any file: it runs the program as nobody. Any other user
        // is already held by the permissions.
        if (options.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) < 0 || setgid(65534) < 0 || setuid(65534) < 0))
            _exit(126);
        std::string path = "./" + program;
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit skips the exit handlers and the unflushed output that
        // fork copied from the test process.
        _exit(127);
    }
    // The parent lets go of the child's ends: with its own copy of the output's writing end open,
    // read would not report the end of the output.
    close(to_child[0]);
    close(from_child[1]);
    // Writing to a program that has stopped reading then returns an error instead of killing the
    // test process. The setting outlasts this call.
    signal(SIGPIPE, SIG_IGN);

    ProgramRun run;
    std::size_t sent = 0;
    bool input_open = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_seconds);
    for (;;) {
        // Closing the pipe gives the program end of file once all keys are sent; for empty input
        // that is on the first pass.
        if (input_open && sent == input.size()) {
            close(to_child[1]);
            input_open = false;
        }
        // poll skips a negative descriptor, so a closed input pipe no longer wakes the loop.
        pollfd fds[2] = {{from_child[0], POLLIN, 0}, {input_open ? to_child[1] : -1, POLLOUT, 0}};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        // The wait is at most 100 ms, so that the deadline is checked even while the program is
        // silent.
        if (poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
            ssize_t wrote = write(to_child[1], input.data() + sent, input.size() - sent);
            if (wrote > 0)
                sent += static_cast<std::size_t>(wrote);
            else {
                // Counting everything as sent makes the next pass close the pipe.
                sent = input.size();  // the program stopped reading
            }
        }
        // A program that exits without more output may raise POLLHUP alone; the read then returns
        // 0 and ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            ssize_t got = read(from_child[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            run.output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (input_open)
        close(to_child[1]);
    close(from_child[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as a shell does it: the SIGKILL sent at the deadline gives 128
    // + 9 = 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

WorkingFolder::WorkingFolder(const std::vector<std::string>& dist_files) : previous_(fs::current_path())
{
    // The copying comes before the move, so a relative DIST_DIR still counts from the old
    // directory.
    copy_from_dist(dist_files);
    fs::current_path(path());
}

WorkingFolder::~WorkingFolder() { fs::current_path(previous_); }

bool is_run_time_error_report(const std::string& output, int number)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", number);
    // The whole output must match, so text before or after the report fails it. For number 5 it
    // starts "Runtime error 005 at ", then two groups of four upper-case hex digits.
    return std::regex_match(output, std::regex(std::string(prefix) + "[0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

// The number in each case is both the expected exit code and the one in the printed report. The
// lambdas capture the name by value because they run after this function has returned.
std::vector<FileFailure> output_file_failures(const std::string& name)
{
    return {
        {"read-only " + name,
         [name](const ScratchFolder& f) {
             f.write(name, "keep");
             fs::permissions(f.path() / name, fs::perms::owner_read | fs::perms::others_read);
         },
         {.unprivileged = true},
         5},
        {"folder without write permission",
         [](const ScratchFolder& f) {
             // Read and execute stay, so the program can still be started here, but a new file
             // cannot be made.
             fs::permissions(f.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
         },
         {.unprivileged = true},
         5},
        {"a directory named " + name, [name](const ScratchFolder& f) { fs::create_directory(f.path() / name); }, {}, 5},
        {"a full disk", [name](const ScratchFolder& f) { fs::create_symlink("/dev/full", f.path() / name); }, {}, 101},
        {"a FIFO in the file's place", [name](const ScratchFolder& f) { mkfifo((f.path() / name).c_str(), 0666); }, {},
         152},
        // Written through, the link would replace the other name's contents.
        {"a hard link at the name",
         [name](const ScratchFolder& f) {
             f.write("other-name", "the other name's own text\n");
             fs::create_hard_link(f.path() / "other-name", f.path() / name);
         },
         {},
         3,
         [](const ScratchFolder& f) { EXPECT_EQ(f.read("other-name"), "the other name's own text\n"); }},
    };
}

void expect_failures(const std::vector<std::string>& dist_files, const std::string& program, const std::string& keys,
                     const std::vector<FileFailure>& failures)
{
    for (const FileFailure& failure : failures) {
        // A new folder for each case keeps one case's damage out of the next.
        ScratchFolder folder;
        folder.copy_from_dist(dist_files);
        failure.prepare(folder);
        ProgramRun run = run_program(folder, program, keys, failure.options);
        EXPECT_EQ(run.exit_code, failure.error) << failure.what;
        EXPECT_TRUE(is_run_time_error_report(run.output, failure.error)) << failure.what << ": " << run.output;
        if (failure.check) {
            SCOPED_TRACE(failure.what);
            failure.check(folder);
        }
    }
}
