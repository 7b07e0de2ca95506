// The terminal's non-blocking output queue.
#include "output_queue.h"

#include "clock.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Sends frames through a non-blocking descriptor and keeps what a write leaves over in pending_,
// from taken_ on. open() or open_on() comes first; send() then replaces whatever waits, queue()
// appends to it, and flush_pending() resumes where the last write stopped. The bytes that went out
// of a partly written frame pass through cut_, from which finish_cut() works out how to end an
// open character or sequence. A write error other than EAGAIN or EINTR sets dead_, which stops
// later writes.
bool same_device(int a, int b)
{
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

void OutputQueue::open()
{
    const char* name = ::ttyname(STDOUT_FILENO);
    // O_NONBLOCK belongs to the open file description, which stdout may share with stdin or other
    // processes, so a second open of the terminal leaves theirs blocking.
    const int fd = name ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd >= 0 && same_device(fd, STDOUT_FILENO)) {
        fd_ = fd;
        own_fd_ = true;
        choose_unsent_request();
        return;
    }
    if (fd >= 0)
        ::close(fd);
    open_on(STDOUT_FILENO);
}

void OutputQueue::open_on(int fd)
{
    fd_ = fd;
    // Stays -1 if the flags cannot be read, and close() then restores nothing.
    given_flags_ = ::fcntl(fd, F_GETFL);
    if (given_flags_ >= 0)
        ::fcntl(fd, F_SETFL, given_flags_ | O_NONBLOCK);
    choose_unsent_request();
}

// The descriptor's kind never changes, so the request is chosen once.
void OutputQueue::choose_unsent_request()
{
    struct stat status {};
    unsent_request_ = 0;
    if (::fstat(fd_, &status) != 0)
        return;
    unsent_request_ = S_ISSOCK(status.st_mode)  ? SIOCOUTQ
                      : S_ISCHR(status.st_mode) ? TIOCOUTQ
                      : S_ISFIFO(status.st_mode) ? FIONREAD
                                                 : 0;
}

long OutputQueue::unsent_in_kernel() const
{
    int bytes = 0;
    if (unsent_request_ == 0 || ::ioctl(fd_, unsent_request_, &bytes) != 0)
        return -1;
    return bytes;
}

void OutputQueue::discard_unsent()
{
    if (!dead_ && ::isatty(fd_))
        ::tcflush(fd_, TCOFLUSH);
}

void OutputQueue::Sequence::take(uint8_t byte)
{
    constexpr uint8_t ESC = 0x1b, CAN = 0x18, SUB = 0x1a, BEL = 0x07;
    // Continuation bytes are counted off first: E2 82 AC sets utf8_left to 2, then brings it to 1
    // and 0.
    if (utf8_left > 0) {
        if ((byte & 0xC0) == 0x80) {
            --utf8_left;
            return;
        }
        utf8_left = 0;  // a broken character: the byte starts afresh
    }
    if (byte == CAN || byte == SUB) {
        state = TEXT;
        return;
    }
    switch (state) {
    case TEXT:
        if (byte == ESC)
            state = ESCAPE;
        else if (byte >= 0xC2 && byte <= 0xF4)
            utf8_left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        return;
    case ESCAPE:
        if (byte == '[')
            state = CONTROL;
        else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X')
            state = STRING;
        else if (byte != ESC && (byte < 0x20 || byte > 0x2F))
            state = TEXT;  // a final byte; intermediates and a new ESC keep the escape open
        return;
    case CONTROL:
        if (byte == ESC)
            state = ESCAPE;
        else if (byte >= 0x40 && byte <= 0x7E)
            state = TEXT;
        return;
    case STRING:
        if (byte == ESC)
            state = STRING_ESCAPE;
        else if (byte == BEL)
            state = TEXT;
        return;
    case STRING_ESCAPE:
        // ST ends the string; an ESC followed by anything else starts a new escape.
        state = ESCAPE;
        // The recursion goes one level deep, because state is already ESCAPE: ESC [ inside a
        // string ends up in CONTROL.
        if (byte == '\\')
            state = TEXT;
        else
            take(byte);
        return;
    }
}

// Steps a copy of cut_ through the waiting bytes until the terminal would be back in plain text.
// If ESC [ 3 went out and "1mHi" waits, it returns "1m" and drops "Hi"; a cut between sequences
// returns nothing.
std::string OutputQueue::finish_cut()
{
    std::string out;
    Sequence sequence = cut_;
    for (std::size_t at = taken_; waiting() && at < pending_.size() && !sequence.ended(); ++at) {
        if (sequence.state == Sequence::STRING || sequence.state == Sequence::STRING_ESCAPE)
            break;  // a string (an image, a palette entry) can be long: ended below instead
        sequence.take(static_cast<uint8_t>(pending_[at]));
        out += pending_[at];
    }
    // In STRING_ESCAPE the ESC of the terminator is already out, so the backslash alone completes
    // it. CAN covers a sequence that the waiting bytes leave open.
    if (sequence.state == Sequence::STRING)
        out += "\x1b\\";
    else if (sequence.state == Sequence::STRING_ESCAPE)
        out += "\\";
    else if (!sequence.ended())
        out += "\x18";
    drop_pending();
    return out;
}

void OutputQueue::close()
{
    if (own_fd_)
        ::close(fd_);
    else if (given_flags_ >= 0)
        ::fcntl(fd_, F_SETFL, given_flags_);
    // With these two reset, a second close(), such as the destructor's, touches no descriptor.
    own_fd_ = false;
    given_flags_ = -1;
    fd_ = STDOUT_FILENO;
    dead_ = true;
}

void OutputQueue::send(std::string_view bytes)
{
    // Even a half-written frame is dropped here along with its cut_, so a caller that needs it
    // finished must see waiting() false first.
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
    // Only a partial write needs following. If 4 of 10 bytes go, those 4 pass through cut_ and 6
    // are kept; after a full write cut_ stays at plain text.
    cut_ = Sequence{};
    if (static_cast<std::size_t>(done) < bytes.size())
        for (const char byte : bytes.substr(0, static_cast<std::size_t>(done)))
            cut_.take(static_cast<uint8_t>(byte));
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
    // The rest may begin in the middle of a sequence, so it has to follow directly on what already
    // went out.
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
    for (std::size_t at = taken_; at < taken_ + static_cast<std::size_t>(done); ++at)
        cut_.take(static_cast<uint8_t>(pending_[at]));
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
        // With 100 bytes held and 60 written, the 40 left move to the front. A move never copies
        // more bytes than were written since the last one, which keeps the total cost in
        // proportion to the output.
        copied_ += pending_.size() - taken_;
        pending_.erase(0, taken_);
        taken_ = 0;
    }
    pending_.append(bytes);
    copied_ += bytes.size();
}

// Bypasses pending_ and cut_, so anything still waiting must be taken out or dropped beforehand to
// keep the order.
bool OutputQueue::write_all(std::string_view bytes, int64_t timeout_ns)
{
    if (dead_)
        return false;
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
            return false;
        }
        // The deadline is looked at only when the descriptor takes nothing, so even a timeout of 0
        // writes what fits. Adding 1 ms below keeps a remainder such as 400,000 ns from becoming a
        // zero timeout that spins.
        const int64_t left = deadline - monotonic_ns();
        if (left <= 0)
            return false;
        pollfd fd = {fd_, POLLOUT, 0};
        ::poll(&fd, 1, static_cast<int>(left / 1'000'000 + 1));
    }
    return true;
}
