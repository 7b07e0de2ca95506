// The terminal's non-blocking output queue.
#include "output_queue.h"

#include "clock.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

bool same_device(int a, int b)
{
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

void OutputQueue::open()
{
    const char* name = ::ttyname(STDOUT_FILENO);
    const int fd = name ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd >= 0 && same_device(fd, STDOUT_FILENO)) {
        fd_ = fd;
        own_fd_ = true;
        return;
    }
    if (fd >= 0)
        ::close(fd);
    open_on(STDOUT_FILENO);
}

void OutputQueue::open_on(int fd)
{
    fd_ = fd;
    given_flags_ = ::fcntl(fd, F_GETFL);
    if (given_flags_ >= 0)
        ::fcntl(fd, F_SETFL, given_flags_ | O_NONBLOCK);
}

void OutputQueue::close()
{
    if (own_fd_)
        ::close(fd_);
    else if (given_flags_ >= 0)
        ::fcntl(fd_, F_SETFL, given_flags_);
    own_fd_ = false;
    given_flags_ = -1;
    fd_ = STDOUT_FILENO;
    dead_ = true;
}

void OutputQueue::send(std::string_view bytes)
{
    drop_pending();
    if (dead_)
        return;
    ssize_t done = ::write(fd_, bytes.data(), bytes.size());
    if (done < 0) {
        if (errno != EAGAIN && errno != EINTR) {
            dead_ = true;
            return;
        }
        done = 0;
    }
    keep(bytes.substr(static_cast<std::size_t>(done)));
}

void OutputQueue::queue(std::string_view bytes)
{
    if (waiting())
        keep(bytes);
    else
        send(bytes);
}

void OutputQueue::flush_pending()
{
    if (waiting() && !dead_)
        write_pending();
}

std::string OutputQueue::take_pending()
{
    std::string rest = std::move(pending_);
    rest.erase(0, taken_);
    drop_pending();
    return rest;
}

void OutputQueue::write_pending()
{
    ssize_t done = ::write(fd_, pending_.data() + taken_, pending_.size() - taken_);
    if (done < 0) {
        if (errno != EAGAIN && errno != EINTR)
            dead_ = true;
        return;
    }
    taken_ += static_cast<std::size_t>(done);
    if (!waiting())
        drop_pending();
}

void OutputQueue::keep(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // Bytes already written go before the queue grows, so it never holds more than twice what waits.
    if (taken_ > 0 && taken_ >= pending_.size() - taken_) {
        copied_ += pending_.size() - taken_;
        pending_.erase(0, taken_);
        taken_ = 0;
    }
    pending_.append(bytes);
    copied_ += bytes.size();
}

void OutputQueue::write_all(std::string_view bytes, int64_t timeout_ns)
{
    if (dead_)
        return;
    const int64_t deadline = monotonic_ns() + timeout_ns;
    while (!bytes.empty()) {
        ssize_t done = ::write(fd_, bytes.data(), bytes.size());
        if (done > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(done));
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno != EAGAIN) {
            dead_ = true;
            return;
        }
        const int64_t left = deadline - monotonic_ns();
        if (left <= 0)
            return;
        pollfd fd = {fd_, POLLOUT, 0};
        ::poll(&fd, 1, static_cast<int>(left / 1'000'000 + 1));
    }
}
