// The door's time limits on a clock the test moves: the door host runs in
// a child of the test with a clock in memory shared with the test, behind
// a socket pair, over a small program that echoes every key it reads. The
// test sets the time, types, and reads what the door sends, so the drop
// file's minutes and the idle limit are tried in milliseconds of real time.
#include "console.h"
#include "door/door.h"
#include "door_caller.h"
#include "keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace door_test;
using namespace std::string_literals;

constexpr int64_t SECOND_NS = 1'000'000'000;

// A clock in memory shared by the test and the door's process.
class SharedClock final : public FrameClock {
public:
    explicit SharedClock(std::atomic<int64_t>* time) : time_(time) {}
    int64_t now() const override { return time_->load(); }
    void wait_until(int64_t) override {}

private:
    std::atomic<int64_t>* time_;
};

// A door run in a child process: the caller's end of the socket pair, the clock's time.
class ClockedDoor {
public:
    ClockedDoor(int minutes_left, int idle_minutes)
    {
        time_ = static_cast<std::atomic<int64_t>*>(
            ::mmap(nullptr, sizeof *time_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (time_) std::atomic<int64_t>(0);
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        drop_ = fs::temp_directory_path() / ("drel-clock-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(count_++) + ".sys");
        std::ofstream(drop_, std::ios::binary)
            << "2\r\n" << ends[1] << "\r\n115200\r\nClock BBS\r\n1\r\nA Caller\r\ncaller\r\n10\r\n" << minutes_left
            << "\r\n1\r\n1\r\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            const std::string drop = drop_.string();
            LaunchOptions options;
            options.door = drop;
            options.idle_minutes = idle_minutes;
            static SharedClock clock(time_);
            auto door = make_door_host(options, &clock);
            set_host(door.release());
            console_init();
            for (;;)
                console_output(read_key());  // every key echoed at the cursor
        }
        ::close(ends[1]);
        caller_.emplace(ConnectedLine{ends[0]}, Client::VT);
    }
    ~ClockedDoor()
    {
        if (pid_ > 0 && exit_code_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        caller_.reset();
        fs::remove(drop_);
        ::munmap(time_, sizeof *time_);
    }

    void set_time(int64_t ns) { time_->store(ns); }
    void send(const std::string& bytes) { caller_->send(bytes); }
    const std::string& received() const { return caller_->received; }

    // Read what the door sends after the text last read until it holds a
    // text (answering its queries as a plain 25-row client); false once the
    // line closes or 10 s pass.
    bool read_until(const std::string& text)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (caller_->received.find(text, scanned_) == std::string::npos) {
            if (caller_->closed() || Clock::now() > deadline)
                return false;
            caller_->pump(10);
        }
        scanned_ = caller_->received.find(text, scanned_) + text.size();
        return true;
    }
    // Read until the door closes the line; its exit code, -1 after 10 s.
    int read_until_closed()
    {
        int status = 0;
        if (caller_->pump_until_closed(10000) && ::waitpid(pid_, &status, 0) == pid_)
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
    }

private:
    static inline int count_ = 0;
    std::atomic<int64_t>* time_ = nullptr;
    fs::path drop_;
    pid_t pid_ = -1;
    std::optional<Caller> caller_;
    int exit_code_ = -1;
    std::size_t scanned_ = 0;
};

// A telnet window size of 80 columns: the door repaints for it without a key.
std::string window_rows(int rows) { return "\xff\xfa\x1f\x00\x50\x00"s + static_cast<char>(rows) + "\xff\xf0"; }

}  // namespace

// Guards against an active caller dropped (the idle clock not reset by a
// key), an idle caller kept past the limit or dropped before it, and the
// caller not told why, or told only for the moment before the BBS clears
// the screen.
TEST(DoorClock, IdleLimitCountsFromTheLastKey)
{
    ClockedDoor door(30, 1);
    ASSERT_TRUE(door.read_until("\x1b[2J")) << "no first frame";
    // A key every 40 s for 200 s: never a minute without one.
    for (int i = 1; i <= 5; ++i) {
        door.set_time(i * 40 * SECOND_NS);
        const std::string key(1, static_cast<char>('a' + i));
        door.send(key);
        ASSERT_TRUE(door.read_until(key)) << "dropped with a key " << i * 40 << " s in";
    }
    // A moment short of a minute after the last key: still there (a new window size repaints).
    door.set_time(260 * SECOND_NS - 1'000'000);
    door.send(window_rows(24));
    ASSERT_TRUE(door.read_until("\x1b[2J")) << "dropped before a minute without a key";
    door.set_time(260 * SECOND_NS);
    // The line stays on the caller's screen a moment before the BBS takes the line back and clears it.
    ASSERT_TRUE(door.read_until("back to the BBS.\r\n"));
    const auto told = Clock::now();
    EXPECT_EQ(door.read_until_closed(), 131);
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - told).count(), 1.5) << "s the farewell stayed";
    EXPECT_TRUE(door.received().ends_with("\x1b[0m\x1b[?25h\x1b[2J\x1b[HNo key for 1 minute: back to the BBS.\r\n\x1b[c"))
        << testing::PrintToString(door.received().substr(door.received().size() > 80 ? door.received().size() - 80 : 0));
}

// Guards against the drop file's minutes left ignored, counted from a key
// instead of the start, or ending the run early.
TEST(DoorClock, MinutesLeftEndTheRunWhateverIsTyped)
{
    ClockedDoor door(2, 10);
    ASSERT_TRUE(door.read_until("\x1b[2J")) << "no first frame";
    for (int i = 1; i <= 3; ++i) {
        door.set_time(i * 39 * SECOND_NS);
        const std::string key(1, "!#%"[i - 1]);
        door.send(key);
        ASSERT_TRUE(door.read_until(key)) << "ended " << i * 39 << " s in";
    }
    door.set_time(120 * SECOND_NS - 1'000'000);
    door.send("z");
    ASSERT_TRUE(door.read_until("z")) << "ended before the two minutes";
    door.set_time(120 * SECOND_NS);
    EXPECT_EQ(door.read_until_closed(), 131);
    EXPECT_TRUE(door.received().ends_with("\x1b[2J\x1b[HYour time is up: back to the BBS.\r\n\x1b[c"))
        << testing::PrintToString(door.received().substr(door.received().size() > 80 ? door.received().size() - 80 : 0));
}
