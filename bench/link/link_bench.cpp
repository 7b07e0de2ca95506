// A door behind a slow link: reqgen runs as a door on a loopback TCP socket
// whose far end is read at a fixed rate (240, 960 and 3600 bytes a second:
// a 2400, a 9600 and a 28.8k modem's bytes, and 14400 with --fast) behind
// one of two buffers: the kernel's smallest (both ends' socket buffers at
// their minimum, as a modem line holds little), or an unlimited one (a
// relay that takes everything the door sends at once and delivers it at
// the rate, as a BBS's own buffers, a telnet-to-modem bridge or ssh do; the
// caller answers a query only once it is delivered). The caller is a
// SyncTERM-like CTerm client (or a plain one with --plain). Printed for
// each speed and buffer: how long after the
// title's key (typed during the marquee) the fade's first step and the
// form's first label arrive, and for keys typed on the
// form (the first as soon as its label shows, while the fade may still be
// on its way, then one a second) the time to each key's echo and the bytes
// that came before it.
//
//   link_bench [--plain] [--fast] [PROGRAM]    (default: the reqgen beside the door tests' data)
#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

enum class Buffer { KERNEL_MINIMUM, UNLIMITED };

// The caller's end of the link, read at `rate` bytes a second, or taken at
// once into the relay's backlog and delivered from it at that rate.
class SlowLink {
public:
    SlowLink(int fd, double rate, bool cterm, Buffer buffer)
        : fd_(fd), rate_(rate), cterm_(cterm), relay_(buffer == Buffer::UNLIMITED), last_(Clock::now())
    {
    }

    // Read what the link lets through for a while, answering the door's queries.
    void run_for(double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end && !closed)
            step();
    }
    // Read until the received bytes hold a text after `from`; false after a time.
    bool run_until(const std::string& text, std::size_t from, int seconds = 60)
    {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (received.find(text, from) == std::string::npos && Clock::now() < end && !closed)
            step();
        return received.find(text, from) != std::string::npos;
    }
    void send(const std::string& bytes) { (void)!::write(fd_, bytes.data(), bytes.size()); }

    std::string received;
    bool closed = false;

private:
    void step()
    {
        // The link carries `rate_` bytes a second and no more after an idle time: at most a burst of 256.
        const auto now = Clock::now();
        allowed_ = std::min(allowed_ + rate_ * std::chrono::duration<double>(now - last_).count(), 256.0);
        last_ = now;
        const double allowed = allowed_;
        if (relay_) {
            relay_step(allowed);
            return;
        }
        if (allowed < 1) {
            ::usleep(2000);
            return;
        }
        pollfd fd = {fd_, POLLIN, 0};
        if (::poll(&fd, 1, 2) <= 0)
            return;
        char buffer[512];
        const auto want = static_cast<std::size_t>(std::min<double>(allowed, sizeof buffer));
        const ssize_t got = ::read(fd_, buffer, want);
        if (got <= 0) {
            closed = true;
            return;
        }
        allowed_ -= static_cast<double>(got);
        received.append(buffer, static_cast<std::size_t>(got));
        answer();
    }
    // Take all the door sent into the backlog; deliver what the rate allows.
    void relay_step(double allowed)
    {
        pollfd fd = {fd_, POLLIN, 0};
        if (::poll(&fd, 1, backlog_.empty() || allowed < 1 ? 2 : 0) > 0) {
            char buffer[65536];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                closed = true;
                return;
            }
            backlog_.append(buffer, static_cast<std::size_t>(got));
        }
        const auto deliver = std::min(backlog_.size(), static_cast<std::size_t>(allowed));
        if (deliver == 0)
            return;
        allowed_ -= static_cast<double>(deliver);
        received.append(backlog_, 0, deliver);
        backlog_.erase(0, deliver);
        answer();
    }
    void answer()
    {
        for (std::size_t at; (at = received.find("\x1b[c", asked_)) != std::string::npos; asked_ = at + 3)
            send(cterm_ ? "\x1b[=67;84;101;114;109;1;332c" : "\x1b[?1;2c");
        for (std::size_t at; (at = received.find("\x1b[6n", sized_)) != std::string::npos; sized_ = at + 4)
            send("\x1b[25;80R");
        for (std::size_t at; (at = received.find("\x1b[=1n", fonts_)) != std::string::npos; fonts_ = at + 5)
            if (cterm_)
                send("\x1b[=1;46;0;0;0;0;0n");
    }

    int fd_;
    double rate_;
    bool cterm_;
    bool relay_;
    std::string backlog_;  // taken from the door, not yet delivered
    Clock::time_point last_;
    double allowed_ = 0;  // bytes the link may carry now
    std::size_t asked_ = 0, sized_ = 0, fonts_ = 0;
};

void run_at(double rate, Buffer buffer, const std::string& program, bool cterm)
{
    const fs::path folder = fs::temp_directory_path() / ("drel-link-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 1) != 0)
        std::exit(1);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const int caller = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 1;  // the kernel's smallest buffers
    ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        std::exit(1);
    const int door_end = ::accept(server, nullptr, nullptr);
    ::close(server);
    if (buffer == Buffer::KERNEL_MINIMUM)
        ::setsockopt(door_end, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::ofstream(folder / "door32.sys") << "2\r\n" << door_end << "\r\n" << static_cast<int>(rate * 10)
                                         << "\r\nLink BBS\r\n1\r\nA Caller\r\ncaller\r\n10\r\n30\r\n1\r\n1\r\n";
    const pid_t door = ::fork();
    if (door == 0) {
        ::close(caller);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::execl(program.c_str(), program.c_str(), "--door", "door32.sys", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(door_end);

    SlowLink link(caller, rate, cterm, buffer);
    const auto start = Clock::now();
    const char* buffer_name = buffer == Buffer::UNLIMITED ? "unlimited buffer" : "kernel-minimum buffers";
    const auto stop = [&] {
        ::kill(door, SIGKILL);
        ::waitpid(door, nullptr, 0);
        ::close(caller);
        fs::remove_all(folder);
    };
    if (!link.run_until("r e q u e s t", 0, 300)) {
        std::printf("%6.0f B/s, %s: no title in 300 s\n", rate, buffer_name);
        return stop();
    }
    std::printf("%6.0f B/s %s, %s: title after %.1f s (%zu bytes)\n", rate, cterm ? "CTerm" : "plain", buffer_name,
                seconds_since(start), link.received.size());
    link.run_for(2);
    std::size_t from = link.received.size();
    const auto key = Clock::now();
    link.send("x");
    // The key's first effect: the fade's first palette step (a CTerm client), behind what the marquee queued.
    if (cterm && link.run_until("\x1b]4;", from))
        std::printf("  title key to the fade's first step: %.2f s, %zu bytes before it\n", seconds_since(key),
                    link.received.find("\x1b]4;", from) - from);
    if (!link.run_until("handle:", from, 180)) {
        std::printf("  no form in 180 s\n");
        return stop();
    }
    std::printf("  title key to the form's label: %.1f s, %zu bytes\n", seconds_since(key),
                link.received.size() - from);
    double first = 0, worst_later = 0;
    for (const char c : std::string("zyvwuq")) {
        from = link.received.size();
        const auto typed = Clock::now();
        link.send(std::string(1, c));
        if (!link.run_until(std::string(1, c), from)) {
            std::printf("  key %c: no echo in 60 s\n", c);
            break;
        }
        const double took = seconds_since(typed);
        (c == 'z' ? first : worst_later) = std::max(c == 'z' ? first : worst_later, took);
        std::printf("  key %c: echo after %.2f s, %zu bytes before it\n", c, took,
                    link.received.find(c, from) - from);
        link.run_for(1);
    }
    std::printf("  first key to echo: %.2f s, worst later key to echo: %.2f s\n", first, worst_later);
    link.send("\x1c");
    link.run_until("\x1b[?25h", from, 30);
    stop();
}

}  // namespace

int main(int argc, char** argv)
{
    bool cterm = true;
    std::vector<double> rates = {240, 960, 3600};
    std::string program = DEFAULT_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--plain")
            cterm = false;
        else if (word == "--fast")
            rates = {14400};
        else
            program = word;
    }
    std::signal(SIGPIPE, SIG_IGN);
    for (const double rate : rates)
        for (const Buffer buffer : {Buffer::KERNEL_MINIMUM, Buffer::UNLIMITED})
            run_at(rate, buffer, program, cterm);
}
