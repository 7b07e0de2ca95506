// A door started wrongly: a bad drop file, a handle that cannot carry a
// caller, an unknown option. Each must end with exit code 2 and one line on
// stderr naming the problem, before a byte reaches the caller.
#include "door_caller.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace std::string_literals;

namespace {

using namespace door_test;

const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";
constexpr int CALLER_HANDLE = 5;  // where the caller's socket is in the door

struct Refusal {
    int exit_code = -1;
    std::string stdout_text, stderr_text, wire;
};

std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// What sits on CALLER_HANDLE: a connected caller, a TCP socket listening, one never connected.
enum class Handle { CALLER, LISTENING, UNCONNECTED };

// Read a caller's end until the door asks what the client is (10 s at most), then hang up.
std::string hang_up_once_asked(int fd)
{
    std::string wire;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    pollfd line = {fd, POLLIN, 0};
    while (wire.find("\x1b[c") == std::string::npos && Clock::now() < deadline && ::poll(&line, 1, 100) >= 0) {
        const ssize_t got = line.revents ? ::read(fd, buffer, sizeof buffer) : 0;
        if (line.revents && got <= 0)
            break;
        wire.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    ::close(fd);
    return wire;
}

// Run reqgen with a socket on CALLER_HANDLE, stdin from /dev/null; the
// caller hangs up once asked what it is, where `hang_up` says so.
Refusal run_door(const std::vector<std::string>& arguments, Handle handle = Handle::CALLER, bool hang_up = false)
{
    int caller[2], out[2], err[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
    if (handle != Handle::CALLER) {
        ::close(caller[1]);
        caller[1] = ::socket(AF_INET, SOCK_STREAM, 0);
        if (handle == Handle::LISTENING) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(::bind(caller[1], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            EXPECT_EQ(::listen(caller[1], 1), 0);
        }
    }
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const pid_t door = ::fork();
    if (door == 0) {
        ::close(caller[0]);  // the caller's end is the test's alone: closing it hangs up
        ::dup2(caller[1], CALLER_HANDLE);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        std::vector<std::string> words = {REQGEN};
        words.insert(words.end(), arguments.begin(), arguments.end());
        exec_words(words);
    }
    ::close(caller[1]);
    ::close(out[1]);
    ::close(err[1]);
    Refusal refusal;
    if (hang_up)
        refusal.wire = hang_up_once_asked(caller[0]);
    refusal.stdout_text = drain(out[0]);
    refusal.stderr_text = drain(err[0]);
    int status = 0;
    ::waitpid(door, &status, 0);
    refusal.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!hang_up)
        refusal.wire = drain(caller[0]);
    return refusal;
}

std::string door32(const std::string& comm, const std::string& handle, const std::string& emulation = "1")
{
    return comm + "\r\n" + handle + "\r\n38400\r\nTest BBS\r\n1\r\nA Caller\r\ncaller\r\n10\r\n30\r\n" + emulation +
           "\r\n1\r\n";
}

}  // namespace

// Guards against a door that starts for a caller it cannot reach, or says
// so anywhere but in one line on stderr.
TEST(DoorRefusal, BadDropFilesHandlesAndOptions)
{
    const fs::path folder = fs::temp_directory_path() / ("drel-refusal-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto drop = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    };
    std::string door_sys;
    for (int line = 1; line <= 52; ++line)
        door_sys += (line == 1 ? "COM1:" : "0") + std::string("\r\n");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* names;  // a part of the message
        Handle handle = Handle::CALLER;
    } cases[] = {
        {"missing drop file", {"--door", (folder / "none.sys").string()}, "No such file"},
        {"empty drop file", {"--door", drop("empty.sys", "")}, "empty"},
        {"short drop file", {"--door", drop("short.sys", "2\r\n5\r\n38400\r\n")}, "3 lines, expected 11"},
        {"closed handle", {"--door", drop("closed.sys", door32("2", "250"))}, "handle 250 is not open"},
        {"handle not a socket", {"--door", drop("stdin.sys", door32("2", "0"))}, "handle 0 is not a socket"},
        {"serial comm type", {"--door", drop("serial.sys", door32("1", "5"))}, "serial port"},
        {"DOOR.SYS on a serial port", {"--door", drop("door.sys", door_sys)}, "serial port"},
        {"unknown option", {"--door", drop("good.sys", door32("2", "5")), "--colour"}, "unknown option '--colour'"},
        {"no such output folder", {"--door", drop("good2.sys", door32("2", "5")), "--out", "/nonexistent/x"},
         "not a folder"},
        {"idle of no minutes", {"--door", drop("good3.sys", door32("2", "5")), "--idle", "0"}, "--idle takes"},
        {"door option without --door", {"--idle", "5"}, "go with --door"},
        {"listening TCP socket", {"--door", drop("listen.sys", door32("2", "5"))}, "handle 5 is a listening socket",
         Handle::LISTENING},
        {"TCP socket never connected", {"--door", drop("lone.sys", door32("2", "5"))}, "handle 5 is a socket with no caller",
         Handle::UNCONNECTED},
        // Bytes from the command line or the drop file reach stderr escaped.
        {"escape sequence in an option", {"--\x1b[2Jx\x07"}, "unknown option '--\\x1b[2Jx\\x07'"},
        {"escape sequence in a drop file", {"--door", drop("esc.sys", "2\r\n5\x1b[31m\r\n" + door32("2", "5").substr(6))},
         "\"5\\x1b[31m\""},
        {"NUL and a lone byte in a drop file", {"--door", drop("nul.sys", "2\r\n5\0\xe9\r\n"s + door32("2", "5").substr(6))},
         "\"5\\x00\\xe9\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Refusal refusal = run_door(c.arguments, c.handle);
        EXPECT_EQ(refusal.exit_code, 2);
        EXPECT_EQ(refusal.stdout_text, "");
        EXPECT_EQ(refusal.wire, "") << "bytes reached the caller";
        EXPECT_TRUE(refusal.stderr_text.starts_with("reqgen: ")) << refusal.stderr_text;
        EXPECT_EQ(refusal.stderr_text.find('\n'), refusal.stderr_text.size() - 1) << refusal.stderr_text;
        EXPECT_NE(refusal.stderr_text.find(c.names), std::string::npos) << refusal.stderr_text;
        for (const char byte : refusal.stderr_text.substr(0, refusal.stderr_text.size() - 1))
            EXPECT_TRUE(static_cast<uint8_t>(byte) >= 0x20 && byte != 0x7F) << "a control byte on stderr";
    }
    fs::remove_all(folder);
}

// Guards against full-screen ANSI art sent to a caller whose terminal is
// plain ASCII: the caller is told why, and the door ends at once.
TEST(DoorRefusal, AsciiCallerIsToldAndLetGo)
{
    const fs::path drop = fs::temp_directory_path() / ("drel-ascii-" + std::to_string(::getpid()) + ".sys");
    std::ofstream(drop, std::ios::binary) << door32("2", std::to_string(CALLER_HANDLE), "0");
    const Refusal run = run_door({"--door", drop.string()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.stderr_text, "");
    EXPECT_EQ(run.wire, "\r\nThis door needs an ANSI terminal: set your terminal to ANSI and come again.\r\n");
    fs::remove(drop);
}

// Guards against a telnet caller taken for the sysop at the console: a BBS
// that writes comm type 0 with its caller's connected socket on line 2
// gets the door on that socket, while a real local login (no socket on
// line 2) still runs on the local terminal and sends the socket nothing.
TEST(DoorRefusal, CommTypeZeroWithAConnectedSocketIsTheCaller)
{
    const fs::path drop = fs::temp_directory_path() / ("drel-comm0-" + std::to_string(::getpid()) + ".sys");
    const struct {
        const char* what;
        std::string handle;
        bool on_the_socket;
    } cases[] = {
        {"the caller's socket on line 2", std::to_string(CALLER_HANDLE), true},
        {"a local login", "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(drop, std::ios::binary) << door32("0", c.handle);
        // The caller hangs up once the door has asked what it is: the door ends as on carrier loss.
        const Refusal run = run_door({"--door", drop.string()}, Handle::CALLER, c.on_the_socket);
        EXPECT_EQ(run.stderr_text, "");
        if (c.on_the_socket) {
            EXPECT_NE(run.wire.find("\x1b[c"), std::string::npos) << testing::PrintToString(run.wire.substr(0, 40));
            EXPECT_EQ(run.stdout_text, "");
            EXPECT_EQ(run.exit_code, 129);
        } else {
            EXPECT_EQ(run.wire, "");
            // Headless on stdin's end of input, as a local run from a script is.
            EXPECT_EQ(run.stdout_text.substr(0, 18), "Runtime error 161 ");
        }
    }
    fs::remove(drop);
}
