// A stdio door (the caller on stdin and stdout, as a BBS or inetd passes
// one) on pipes: a caller that answers no query, the end of the input, and
// the byte 255, which only telnet doubles.
#include "door_caller.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

using namespace door_test;
using namespace std::string_literals;

const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";
const std::string FILE_AFTER_HANDLE =
    "\r\nbbs name: \r\nbbs sysop: \r\nbbs number: \r\nbbs software: \r\ninfo 1: \r\ninfo 2: \r\n"
    "info 3: \r\nart type: ascii\r\nwill pay: 20\r\npreferred artist: \r\n";

// reqgen as a stdio door in a folder of its own, on two pipes; the caller answers nothing.
class StdioDoor {
public:
    explicit StdioDoor(const std::vector<std::string>& options = {})
    {
        fs::create_directories(folder);
        std::ofstream(folder / "door32.sys", std::ios::binary)
            << "0\r\n0\r\n115200\r\nPipe BBS\r\n3\r\nA Caller\r\ncaller\r\n10\r\n30\r\n1\r\n1\r\n";
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        started = Clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]})
                ::close(fd);
            if (::chdir(folder.c_str()) != 0)
                ::_exit(127);
            std::vector<std::string> words = {REQGEN, "--door", "door32.sys", "--stdio"};
            words.insert(words.end(), options.begin(), options.end());
            exec_words(words);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_door_ = in[1];
        from_door_ = out[0];
    }
    ~StdioDoor()
    {
        close_input();
        ::close(from_door_);
        if (exit_code_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(folder);
    }

    void type(const std::string& keys, int pause_ms = 120)
    {
        for (const std::string& key : keys_of(keys)) {
            (void)!::write(to_door_, key.data(), key.size());
            pump(pause_ms);
        }
    }
    void close_input()
    {
        if (to_door_ >= 0)
            ::close(to_door_);
        to_door_ = -1;
    }
    // Read for a while, or until the door's output ends.
    void pump(int milliseconds)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            pollfd fd = {from_door_, POLLIN, 0};
            if (ended_ || ::poll(&fd, 1, 5) <= 0)
                continue;
            char buffer[65536];
            const ssize_t got = ::read(from_door_, buffer, sizeof buffer);
            if (got <= 0)
                ended_ = true;
            else
                received.append(buffer, static_cast<std::size_t>(got));
        } while (Clock::now() < deadline && !ended_);
    }
    // Read until the output holds a text; the time it took from the start, or -1 after 10 s.
    double seconds_until(const std::string& text)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (received.find(text) == std::string::npos && Clock::now() < deadline && !ended_)
            pump(2);
        if (received.find(text) == std::string::npos)
            return -1;
        return std::chrono::duration<double>(Clock::now() - started).count();
    }
    // The door's exit code once it ended; -1 after a timeout.
    int exit_code(double seconds)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (exit_code_ < 0 && Clock::now() < deadline) {
            pump(5);
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exit_code_;
    }

    fs::path folder = fs::temp_directory_path() / ("drel-stdio-" + std::to_string(::getpid()) + "-" +
                                                   std::to_string(count_++));
    std::string received;
    Clock::time_point started;

private:
    static inline int count_ = 0;
    pid_t pid_ = -1;
    int to_door_ = -1, from_door_ = -1;
    int exit_code_ = -1;
    bool ended_ = false;
};

}  // namespace

// Guards against a stdio door that waits for ever for a caller who answers
// no query, or loses the key that ends the wait.
TEST(DoorStdio, SilentCallerGetsTheTitleAndKeepsEveryKey)
{
    {
        StdioDoor door;
        const double first_frame = door.seconds_until("\x1b[2J");
        ASSERT_GT(first_frame, 0) << "no frame for a silent caller who types nothing";
        EXPECT_LT(first_frame, 3.0) << "s to the first frame";
        std::printf("first frame after %.2f s\n", first_frame);
        ASSERT_GT(door.seconds_until("r e q u e s t"), 0);
        door.pump(300);
        door.type("xzed");
        door.pump(1500);
        door.type(REST_OF_REQUEST);
        EXPECT_EQ(door.exit_code(15), 0);
        EXPECT_EQ(read_file(door.folder / "drel.req"), "handle: zed" + FILE_AFTER_HANDLE);
    }
    // A key typed while the door still waits for an answer is the marquee's.
    StdioDoor door;
    door.type("x", 0);
    ASSERT_GT(door.seconds_until("handle:"), 0) << "the key typed at the start was lost";
}

// Guards against a quit key held back until the door has given up waiting
// for the silent caller's replies (a second): it ends the door at once.
TEST(DoorStdio, QuitKeyWhileTheDoorAsksEndsAtOnce)
{
    StdioDoor door;
    ASSERT_GT(door.seconds_until("\x1b[c"), 0) << "the door did not ask";
    const auto typed = Clock::now();
    door.type("\x1c", 0);
    EXPECT_EQ(door.exit_code(5), 131);
    const double took = std::chrono::duration<double>(Clock::now() - typed).count();
    EXPECT_LT(took, 0.5) << "s from the quit key to the end";
}

// Guards against the end of a stdio door's input taken for anything but
// the caller hanging up.
TEST(DoorStdio, EndOfInputIsAHangUp)
{
    StdioDoor door;
    ASSERT_GT(door.seconds_until("r e q u e s t"), 0);
    door.close_input();
    EXPECT_EQ(door.exit_code(3), 129);
}

// Guards against a plain stdio line read or written as telnet: a typed 255
// is one character, and the door's 255s go out single.
TEST(DoorStdio, PlainStdioIsNoTelnet)
{
    StdioDoor door;
    ASSERT_GT(door.seconds_until("r e q u e s t"), 0);
    door.pump(300);
    door.type("x");
    ASSERT_GT(door.seconds_until("handle:"), 0);
    door.pump(1500);
    door.type("z\xff" "d" + REST_OF_REQUEST);
    EXPECT_EQ(door.exit_code(15), 0);
    EXPECT_EQ(read_file(door.folder / "drel.req"), "handle: z\xff" "d" + FILE_AFTER_HANDLE);
    EXPECT_EQ(door.received.find("\xff\xff"), std::string::npos) << "a 255 doubled";
}
