// The two ends of a door run for the tests: the stand-in BBS (the
// door_launcher program, started with a node folder and a door command)
// and a scripted caller on a loopback TCP connection, which takes in
// everything the door sends and answers the queries as its client would:
// a CTerm client (SyncTERM 1.10a) its device attributes and font state
// report, any other client plain VT device attributes; both report their
// size (25 rows unless told otherwise) as a cursor position report.
#pragma once

#include "file_contents.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace door_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Replace this (forked) process with a program and its arguments.
[[noreturn]] inline void exec_words(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The stand-in BBS: door_launcher FOLDER NODES MINUTES PROGRAM ARGS..., its port read from its stdout.
class Bbs {
public:
    Bbs(const fs::path& folder, int nodes, int minutes, const std::vector<std::string>& door,
        const std::vector<std::string>& environment = {})
        : folder_(folder)
    {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        const pid_t test = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // The launcher and its doors, a process group of their own, end
            // with the test even where it ends without its destructors.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != test)
                ::_exit(1);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            for (const std::string& setting : environment)
                ::putenv(const_cast<char*>(setting.c_str()));
            std::vector<std::string> words = {LAUNCHER_PATH, folder.string(), std::to_string(nodes),
                                              std::to_string(minutes)};
            words.insert(words.end(), door.begin(), door.end());
            exec_words(words);
        }
        ::close(out[1]);
        char digits[16] = {};
        std::size_t got = 0;
        while (got < sizeof digits - 1) {
            const ssize_t n = ::read(out[0], digits + got, 1);
            if (n <= 0 || digits[got] == '\n')
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(out[0]);
        port_ = std::atoi(digits);
    }
    ~Bbs()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(-pid_, SIGKILL);  // the doors too
            ::waitpid(pid_, nullptr, 0);
        }
    }

    int port() const { return port_; }
    fs::path node(int n) const { return folder_ / ("node" + std::to_string(n)); }
    // The door's exit code on a node once it has ended; -1 while it runs.
    int exit_code(int n) const
    {
        const std::string text = read_file(node(n) / "exit-code");
        return text.empty() ? -1 : std::atoi(text.c_str());
    }
    // Wait for the launcher (so every door) to end; false after the timeout.
    bool wait_ended(double seconds)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ended_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool ended_ = false;
};

// reqgen's request after the handle: the other fields left empty, art type
// ascii (two Downs), pay 20, then the keys that leave the last two screens.
inline const std::string REST_OF_REQUEST = "\r\r\r\r\r\r\r\r\x1b[B\x1b[B\r20\r\rxx";

// What the stand-in BBS negotiated before the door started.
inline const std::string NEGOTIATION = "\xff\xfb\x01\xff\xfb\x03";

// A scratch folder for the BBS's node folders.
struct BbsFolder {
    fs::path path = fs::temp_directory_path() / ("drel-door-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(count++));
    BbsFolder() { fs::create_directories(path); }
    ~BbsFolder() { fs::remove_all(path); }
    static inline int count = 0;
};

// The bytes from the door: the wire without the BBS's negotiation, 255s undoubled.
inline std::string from_door(const std::string& wire)
{
    std::string bytes;
    const std::size_t start = wire.starts_with(NEGOTIATION) ? NEGOTIATION.size() : 0;
    for (std::size_t i = start; i < wire.size(); ++i) {
        bytes += wire[i];
        if (static_cast<uint8_t>(wire[i]) == 255)
            ++i;  // the second of the pair
    }
    return bytes;
}

enum class Client { CTERM, VT };

// Keys as the caller types them: a CSI sequence is one key.
inline std::vector<std::string> keys_of(const std::string& keys)
{
    std::vector<std::string> split;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t length = 1;
        if (keys.compare(i, 2, "\x1b[") == 0) {
            length = 2;
            while (i + length < keys.size() && (keys[i + length] < 0x40 || keys[i + length] > 0x7E))
                ++length;
            length = std::min(length + 1, keys.size() - i);
        }
        split.push_back(keys.substr(i, length));
        i += length;
    }
    return split;
}

// A descriptor already connected to the door (one end of a socket pair).
struct ConnectedLine {
    int fd;
};

// The caller: a loopback connection to the BBS, or a line already
// connected to the door, pumped by hand.
class Caller {
public:
    Caller(ConnectedLine line, Client client, int rows = 25) : fd_(line.fd), client_(client), rows_(rows) {}
    Caller(int port, Client client, int rows = 25) : client_(client), rows_(rows)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Caller() { hang_up(); }

    // Take in what the door sent for a while, answering its queries.
    void pump(int milliseconds)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            pollfd fd = {fd_, POLLIN, 0};
            if (fd_ < 0 || ::poll(&fd, 1, 5) <= 0)
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                closed_ = true;
                return;
            }
            received.append(buffer, static_cast<std::size_t>(got));
            answer_queries();
        } while (Clock::now() < deadline && !closed_);
    }
    // Pump until the received bytes hold a text; false after the timeout.
    bool pump_until(const std::string& text, int milliseconds = 5000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (received.find(text) == std::string::npos && Clock::now() < deadline && !closed_)
            pump(5);
        return received.find(text) != std::string::npos;
    }
    // Pump until the door closes the line.
    bool pump_until_closed(int milliseconds = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (!closed_ && Clock::now() < deadline)
            pump(5);
        return closed_;
    }
    // Type keys one at a time (an escape sequence as one key), pumping between them.
    void type(const std::string& keys, int pause_ms = 15)
    {
        for (const std::string& key : keys_of(keys)) {
            send(key);
            pump(pause_ms);
        }
    }
    void send(const std::string& bytes) const { (void)!::write(fd_, bytes.data(), bytes.size()); }
    void hang_up()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool closed() const { return closed_; }

    std::string received;

private:
    void answer_queries()
    {
        for (;;) {
            const std::size_t attributes = received.find("\x1b[c", scanned_);
            const std::size_t fonts = received.find("\x1b[=1n", scanned_);
            const std::size_t size = received.find("\x1b[6n", scanned_);
            const std::size_t next = std::min({attributes, fonts, size});
            if (next == std::string::npos)
                return;
            if (next == attributes)
                send(client_ == Client::CTERM ? "\x1b[=67;84;101;114;109;1;332c" : "\x1b[?1;2c");
            else if (next == size && rows_ > 0)
                send("\x1b[" + std::to_string(rows_) + ";80R");
            else if (next == fonts && client_ == Client::CTERM)
                send("\x1b[=1;46;0;0;0;0;0n");
            scanned_ = next + 3;
        }
    }

    int fd_ = -1;
    Client client_;
    int rows_;  // 0: no size report
    bool closed_ = false;
    std::size_t scanned_ = 0;
};

}  // namespace door_test
