// Door line set-up: read the drop file whole, parse it, then check that
// what it names can carry a caller.
#include "door_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t MAX_DROP_FILE = 64 * 1024;

// The drop file's text, or an error line.
bool read_drop_file(const std::string& path, std::string& text, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = path + ": " + std::strerror(errno);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > MAX_DROP_FILE) {
            error = path + ": too long for a drop file";
            break;
        }
    }
    ::close(fd);
    return error.empty();
}

// Why a descriptor cannot be the caller's socket, or empty when it can.
std::string socket_problem(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return "handle " + std::to_string(fd) + " is not open";
    int type = 0;
    socklen_t length = sizeof type;
    if (!S_ISSOCK(status.st_mode) || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return "handle " + std::to_string(fd) + " is not a socket";
    if (type != SOCK_STREAM)
        return "handle " + std::to_string(fd) + " is not a stream socket";
    // A listening socket, or one never connected, has no caller on it.
    int listening = 0;
    length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening)
        return "handle " + std::to_string(fd) + " is a listening socket, not a caller's connection";
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
        return "handle " + std::to_string(fd) + " is a socket with no caller connected";
    return {};
}

DoorLine refused(std::string error)
{
    DoorLine line;
    line.error = std::move(error);
    return line;
}

}  // namespace

DoorLine open_door_line(const LaunchOptions& options)
{
    const std::string drop_file(options.door);
    std::string text, error;
    if (!read_drop_file(drop_file, text, error))
        return refused(error);
    DropFileReading reading = parse_drop_file(text, drop_file);
    if (!reading.ok)
        return refused(drop_file + ": " + reading.error);
    DoorLine line;
    line.drop = reading.drop;
    if (options.stdio) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO})
            if (::fcntl(fd, F_GETFL) < 0)
                return refused(std::string(fd == STDIN_FILENO ? "stdin" : "stdout") + " is not open");
        line.in_fd = STDIN_FILENO;
        line.out_fd = STDOUT_FILENO;
        line.telnet = options.telnet;
    } else if (line.drop.comm == CommType::LOCAL && !socket_problem(line.drop.handle).empty()) {
        // A BBS may write comm type 0 for a telnet caller too: a connected socket on line 2 is the caller.
        line.local = true;
    } else if (line.drop.comm == CommType::SERIAL) {
        return refused(drop_file +
                       ": the caller is on a serial port; this door takes the telnet socket (comm type 2), or "
                       "--stdio when the BBS passes the caller on stdin and stdout");
    } else if (std::string problem = socket_problem(line.drop.handle); !problem.empty()) {
        return refused(drop_file + ": " + problem);
    } else {
        line.in_fd = line.out_fd = line.drop.handle;
        line.telnet = true;
    }
    line.ok = true;
    return line;
}
