// A stdio door on a BBS's pseudo-terminal, set up as a BBS leaves it:
// canonical input, echo, ISTRIP, IXON, signal keys. The test is the BBS's
// side of the terminal and passes what the door writes on one byte at a
// time, answering the queries as a plain client does, and stops reading
// the moment the door exits, as a BBS does.
#include "door_caller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <regex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/un.h>
#include <termios.h>

namespace {

using namespace door_test;

const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";
const std::string DOWN = "\x1b[B";

// Line mode as a BBS sets its pseudo-terminals: what a shell gets.
termios line_mode()
{
    termios settings{};
    settings.c_iflag = BRKINT | ISTRIP | ICRNL | IMAXBEL | IXON | IXANY;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE | ECHOKE | ECHOCTL;
    settings.c_cflag = CREAD | CS7 | PARENB | HUPCL;
    settings.c_cc[VINTR] = 4;  // ^D, as one BBS has it
    settings.c_cc[VQUIT] = 28;
    settings.c_cc[VERASE] = 127;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VSTART] = 17;
    settings.c_cc[VSTOP] = 19;
    settings.c_cc[VMIN] = 1;
    cfsetspeed(&settings, B9600);
    return settings;
}

// reqgen --stdio on a pseudo-terminal of its own, in a folder of its own.
class PtyDoor {
public:
    explicit PtyDoor(const std::string& drop_text)
    {
        fs::create_directories(folder);
        std::ofstream(folder / "door32.sys", std::ios::binary) << drop_text;
        termios settings = line_mode();
        winsize size = {25, 80, 0, 0};
        int slave = -1;
        EXPECT_EQ(::openpty(&master_, &slave, nullptr, &settings, &size), 0);
        given_ = settings;
        ::tcgetattr(slave, &given_);
        // The test keeps a slave descriptor of its own to see the settings after the door.
        slave_ = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(slave, fd);
            ::close(slave);
            ::close(master_);
            if (::chdir(folder.c_str()) != 0)
                ::_exit(127);
            exec_words({REQGEN, "--door", "door32.sys", "--stdio"});
        }
        ::close(slave);
    }
    ~PtyDoor()
    {
        if (exit_code_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
        ::close(slave_);
        fs::remove_all(folder);
    }

    // Pass on what the door wrote, one byte a read, until a text comes, the door exits or 10 s pass.
    bool pump_until(const std::string& text)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (received.find(text) == std::string::npos && Clock::now() < deadline && exit_code_ < 0)
            pump_once();
        return received.find(text) != std::string::npos;
    }
    void type(const std::string& keys)
    {
        for (const std::string& key : keys_of(keys)) {
            (void)!::write(master_, key.data(), key.size());
            const auto until = Clock::now() + std::chrono::milliseconds(100);
            while (Clock::now() < until && exit_code_ < 0)
                pump_once();
        }
    }
    // Pass bytes on until the door exits (then read no more); its exit code, -1 after 15 s.
    int exit_code()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (exit_code_ < 0 && Clock::now() < deadline)
            pump_once();
        return exit_code_;
    }
    termios settings_now() const
    {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }

    fs::path folder = fs::temp_directory_path() / ("drel-pty-" + std::to_string(::getpid()) + "-" +
                                                   std::to_string(count_++));
    std::string received;
    termios given_{};

private:
    // One turn of the BBS's loop: see whether the door has exited, then pass one byte on.
    void pump_once()
    {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return;
        }
        pollfd line = {master_, POLLIN, 0};
        if (::poll(&line, 1, 5) <= 0 || !(line.revents & POLLIN))
            return;
        char byte;
        if (::read(master_, &byte, 1) != 1)
            return;
        received += byte;
        if (received.ends_with("\x1b[c"))
            (void)!::write(master_, "\x1b[?1;2c", 7);
        if (received.ends_with("\x1b[6n"))
            (void)!::write(master_, "\x1b[25;80R", 8);
    }

    static inline int count_ = 0;
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    int exit_code_ = -1;
};

const char* const DOOR32 = "0\n0\n38400\nPty BBS\n4\nA Caller\ncaller\n10\n30\n1\n1\n";

}  // namespace

// Guards against a stdio door left on a terminal in line mode (keys only
// after Enter, the terminal's own echo, bit 7 stripped from code page 437,
// ^D killing the door), against the terminal not given back, and against
// the door exiting before the BBS has passed its last bytes on: the
// client's colours and cursor reset must reach the caller.
TEST(DoorPty, RawWhileItRunsGivenBackAndDrainedBeforeItEnds)
{
    PtyDoor door(DOOR32);
    ASSERT_TRUE(door.pump_until("r e q u e s t")) << "no title";
    door.type("x");  // the marquee key, with no Enter after it
    ASSERT_TRUE(door.pump_until("handle:")) << "a key without Enter did not reach the door";
    door.type("z\xdb\x04" "d\r\r\r\r\r\r\r\r" + DOWN + DOWN + "\r20\r\rxx");
    EXPECT_EQ(door.exit_code(), 0);
    const std::string file = read_file(door.folder / "drel.req");
    EXPECT_EQ(file.substr(0, 13), "handle: z\xdb" "d\r\n") << testing::PrintToString(file.substr(0, 20));
    EXPECT_EQ(door.received.find("^["), std::string::npos) << "the terminal echoed the client's replies";
    // The last bytes the door wrote before it exited, passed on one at a time.
    EXPECT_TRUE(door.received.ends_with("\x1b[0m\x1b[?25h\x1b[c"))
        << testing::PrintToString(door.received.substr(door.received.size() - 40));
    const termios now = door.settings_now();
    EXPECT_EQ(now.c_lflag, door.given_.c_lflag);
    EXPECT_EQ(now.c_iflag, door.given_.c_iflag);
    EXPECT_EQ(now.c_oflag, door.given_.c_oflag);
}

// Guards against a drop-file error shown to the caller (a pseudo-terminal
// door's stderr is the caller's line) instead of the sysop.
TEST(DoorPty, DropFileErrorNeverReachesTheCaller)
{
    PtyDoor door("garbage\n");
    EXPECT_EQ(door.exit_code(), 2);
    EXPECT_EQ(door.received, "");
}

// Guards against a drop-file error lost where the caller's line is stderr:
// it reaches the system log. The door runs in a mount namespace of its own
// whose /dev/log is the test's socket, so it needs root (sessions and CI).
TEST(DoorPty, DropFileErrorOnTheCallersLineGoesToTheSystemLog)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a /dev/log of the test's own needs a mount namespace: root only";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string result = "no namespace";
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("none", "/dev", "tmpfs", 0, nullptr) == 0) {
            const int log = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, "/dev/log");
            ::bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address);
            const fs::path drop = fs::temp_directory_path() / ("drel-syslog-" + std::to_string(::getpid()) + ".sys");
            std::ofstream(drop) << "garbage\n";
            int line[2];
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line);
            const pid_t door = ::fork();
            if (door == 0) {
                for (int fd = 0; fd <= 2; ++fd)
                    ::dup2(line[1], fd);
                exec_words({REQGEN, "--door", drop.string(), "--stdio"});
            }
            ::close(line[1]);
            int status = 0;
            ::waitpid(door, &status, 0);
            char text[512] = {};
            pollfd wait = {log, POLLIN, 0};
            const ssize_t got = ::poll(&wait, 1, 5000) == 1 ? ::recv(log, text, sizeof text - 1, 0) : 0;
            char wire[64];
            const ssize_t to_caller = ::recv(line[0], wire, sizeof wire, MSG_DONTWAIT);
            result = "exit " + std::to_string(WEXITSTATUS(status)) + ", to the caller " +
                     std::to_string(std::max<ssize_t>(to_caller, 0)) + ", logged " + std::string(text, std::max<ssize_t>(got, 0));
            fs::remove(drop);
        }
        (void)!::write(report[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string result;
    char buffer[512];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(std::regex_search(result, std::regex("^exit 2, to the caller 0, logged <11>.* reqgen\\[[0-9]+\\]: .*drel-syslog-"
                                                     "[0-9]+\\.sys: DOOR32\\.SYS has 1 lines, expected 11$")))
        << result;
}
