#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const std::string DOWN = "\x1b[B", UP = "\x1b[A";

// The keys of a whole run: one to end the title's marquee, the form, one
// each for the closing and the credits screens.
std::string whole_run(const std::string& form_keys) { return "x" + form_keys + "xx"; }

// handle zed, answers 2-8 empty, the selector moved down twice, pay 20.
const std::string EXAMPLE_FORM = "zed\r\r\r\r\r\r\r\r" + DOWN + DOWN + "\r" + "20\r\r";

const std::string EXAMPLE_FILE =
    "handle: zed\r\nbbs name: \r\nbbs sysop: \r\nbbs number: \r\nbbs software: \r\ninfo 1: \r\ninfo 2: \r\n"
    "info 3: \r\nart type: ascii\r\nwill pay: 20\r\npreferred artist: \r\n";

// A scratch folder holding reqgen and its font.
struct ReqgenFolder : ScratchFolder {
    ReqgenFolder() { copy_from_dist({"reqgen", "broadway.fnt"}); }
};

}  // namespace

// Guards against the request file differing by a byte from what the
// example's keys must give.
TEST(Reqgen, ExampleRunWritesExactFile)
{
    ReqgenFolder folder;
    folder.write("drel.req", std::string(2000, 'o'));  // an existing file is replaced
    ProgramRun run = run_program(folder, "reqgen", whole_run(EXAMPLE_FORM));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(folder.read("drel.req"), EXAMPLE_FILE);
}

// Guards against the selector, the line editor and the screen waits
// handling keys differently in a whole run.
TEST(Reqgen, KeysGiveAnswers)
{
    struct Case {
        const char* what;
        std::string keys;
        std::string art_type;
        std::string line1;
        std::string line10;
    };
    const std::string eight_empty = "\r\r\r\r\r\r\r\r";
    const Case cases[] = {
        {"first Enter on the selector does not confirm", "x" + eight_empty + "\r\r" + "\r\r" + "xx", "25 line logo", "", ""},
        {"up from the first option wraps to other", "x" + eight_empty + UP + "\r" + "\r\r" + "xx", "other", "", ""},
        {"down past lit goes to vga", "x" + eight_empty + DOWN + DOWN + DOWN + DOWN + "\r" + "\r\r" + "xx", "vga", "", ""},
        {"left, right, tab and letters leave the selector", "x" + eight_empty + "\x1b[D\x1b[C\tq\r\r\r\r" + "xx",
         "25 line logo", "", ""},
        {"an arrow ending the marquee does not reach the form", UP + "ab\r" + std::string(7, '\r') + "\r\r\r\r" + "xx",
         "25 line logo", "ab", ""},
        {"an extended key on the closing screen ends the credits too",
         "x" + std::string("q\r") + std::string(7, '\r') + "\r\r" + "5\r\r" + "\x1b[24~", "25 line logo", "q", "5"},
        {"Esc and Ctrl-F recall the line before the selector",
         "x" + std::string("q\r") + std::string(6, '\r') + "abc\r" + "\r\r" + "x\x1bz\x06\r\r" + "xx", "25 line logo",
         "q", "zbc"},
        {"100 characters keep their first 80",
         "x" + std::string(100, 'm') + "\r" + std::string(7, '\r') + "\r\r\r\r" + "xx", "25 line logo",
         std::string(80, 'm'), ""},
    };
    for (const Case& c : cases) {
        ReqgenFolder folder;
        ProgramRun run = run_program(folder, "reqgen", c.keys);
        ASSERT_EQ(run.exit_code, 0) << c.what << ": " << run.output;
        const std::string file = folder.read("drel.req");
        EXPECT_NE(file.find("art type: " + c.art_type + "\r\n"), std::string::npos) << c.what;
        EXPECT_EQ(file.substr(0, file.find("\r\n")), "handle: " + c.line1) << c.what;
        EXPECT_NE(file.find("will pay: " + c.line10 + "\r\n"), std::string::npos) << c.what;
    }
}

// Guards against a failing file operation not ending with its DOS error
// number, or printing anything besides the report.
TEST(Reqgen, FailuresEndWithRunTimeErrors)
{
    namespace fs = std::filesystem;
    std::vector<FileFailure> failures = output_file_failures("drel.req");
    const std::vector<FileFailure> font_failures = {
        {"font missing", [](const ScratchFolder& f) { fs::remove(f.path() / "broadway.fnt"); }, {}, 2},
        {"font too short", [](const ScratchFolder& f) { fs::resize_file(f.path() / "broadway.fnt", 4095); }, {}, 100},
        {"font empty", [](const ScratchFolder& f) { fs::resize_file(f.path() / "broadway.fnt", 0); }, {}, 100},
        {"font unreadable",
         [](const ScratchFolder& f) { fs::permissions(f.path() / "broadway.fnt", fs::perms::owner_write); },
         {.unprivileged = true},
         5},
        {"font is a directory",
         [](const ScratchFolder& f) {
             fs::remove(f.path() / "broadway.fnt");
             fs::create_directory(f.path() / "broadway.fnt");
         },
         {},
         5},
        // No regular file: a device, or a FIFO whose writer never writes, which would hold the program in read().
        {"font is a device",
         [](const ScratchFolder& f) {
             fs::remove(f.path() / "broadway.fnt");
             fs::create_symlink("/dev/zero", f.path() / "broadway.fnt");
         },
         {},
         5},
        {"font is a FIFO with a silent writer",
         [](const ScratchFolder& f) {
             const fs::path font = f.path() / "broadway.fnt";
             fs::remove(font);
             mkfifo(font.c_str(), 0666);
             open(font.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // the writer, open until this test process ends
         },
         {.timeout_seconds = 3},
         5},
    };
    failures.insert(failures.end(), font_failures.begin(), font_failures.end());
    expect_failures({"reqgen", "broadway.fnt"}, "reqgen", whole_run(EXAMPLE_FORM), failures);
}

// Guards against a disk that fills up losing the bytes written before the
// failure, or the failure going unreported.
TEST(Reqgen, FullDiskKeepsWhatWasWritten)
{
    ReqgenFolder folder;
    ProgramRun run = run_program(folder, "reqgen", whole_run(EXAMPLE_FORM), {.file_size_limit = 100});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_TRUE(is_run_time_error_report(run.output, 101)) << run.output;
    // Nothing reaches the disk before the 128-byte buffer fills, then only
    // what the limit lets through.
    EXPECT_EQ(folder.read("drel.req"), EXAMPLE_FILE.substr(0, 100));
}

// Guards against a longer font file being refused: only its first 4096
// bytes count.
TEST(Reqgen, LongerFontIsAccepted)
{
    ReqgenFolder folder;
    folder.write("broadway.fnt", folder.read("broadway.fnt") + std::string(100, 'x'));
    EXPECT_EQ(run_program(folder, "reqgen", whole_run(EXAMPLE_FORM)).exit_code, 0);
}

// Guards against end of input hanging or ending quietly instead of error 161,
// and against Ctrl-C not ending the run with 255.
TEST(Reqgen, EndOfInputAndCtrlBreak)
{
    ReqgenFolder folder;
    ProgramRun ended = run_program(folder, "reqgen", "x" + std::string("zed\r"));
    EXPECT_EQ(ended.exit_code, 161);
    EXPECT_TRUE(is_run_time_error_report(ended.output, 161)) << ended.output;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "drel.req"));

    ProgramRun broken = run_program(folder, "reqgen", "xze\x03" + std::string("more\r"));
    EXPECT_EQ(broken.exit_code, 255);
    EXPECT_EQ(broken.output, "");
}

// Guards against a closed standard descriptor being taken by one the
// program opens: with stdin closed a run hung on its own signal pipe, and
// with stdout closed the report would land in the request file.
TEST(Reqgen, ClosedStandardDescriptors)
{
    struct Case {
        const char* redirections;
        int exit_code;
        const char* report_in;  // the file that must hold the report, or ""
    };
    const Case cases[] = {
        {"<&- >out", 161, "out"},
        {"<&- >&- 2>&-", 161, ""},
        {"</dev/null >&-", 161, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirections);
        ReqgenFolder folder;
        const std::string command = "cd " + folder.path().string() + " && timeout 10 ./reqgen " + c.redirections;
        const int status = std::system(("sh -c '" + command + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        if (*c.report_in) {
            EXPECT_TRUE(is_run_time_error_report(folder.read(c.report_in), 161)) << folder.read(c.report_in);
        }
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "drel.req"));
    }
}
