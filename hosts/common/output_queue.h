// The terminal's output queue: frames go out through a non-blocking
// descriptor, so the model's clock never waits for the terminal.
//
// A frame is one write(); the part the terminal does not take waits and
// goes out before anything new, and while it waits no new frame is made.
// What waits is copied once and then written from where the last write
// stopped, so a frame costs in proportion to its size however few bytes
// each write takes. A write error other than EAGAIN marks the output dead:
// nothing more is sent.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

class OutputQueue {
public:
    ~OutputQueue() { close(); }

    // Open a non-blocking descriptor of its own for the terminal on stdout,
    // or make stdout itself non-blocking where that cannot be done.
    void open();
    // Write to another descriptor (a door's socket or pipe), made
    // non-blocking until close.
    void open_on(int fd);

    // Give the descriptor back as it was found.
    void close();

    // One write of a frame; what the terminal does not take waits.
    void send(std::string_view bytes);
    // Append bytes after what waits, or send them now if nothing waits.
    void queue(std::string_view bytes);
    // Try again to send what waits.
    void flush_pending();
    // Take what waits out of the queue, for a final write of it.
    std::string take_pending();
    // Drop what waits.
    void drop_pending()
    {
        pending_.clear();
        taken_ = 0;
    }
    // Write everything, waiting for the terminal at most `timeout_ns`.
    void write_all(std::string_view bytes, int64_t timeout_ns);

    bool waiting() const { return taken_ < pending_.size(); }
    // Bytes copied into the queue so far: each byte that waits is copied
    // once, however many writes it takes to go out (for the tests).
    std::size_t bytes_copied() const { return copied_; }
    bool dead() const { return dead_; }
    int fd() const { return fd_; }

private:
    int fd_ = STDOUT_FILENO;
    bool own_fd_ = false;
    int given_flags_ = -1;  // the flags to give back when fd_ itself was made non-blocking
    bool dead_ = false;
    std::string pending_;    // what waits is pending_ from taken_ on
    std::size_t taken_ = 0;  // the front of pending_ already written
    std::size_t copied_ = 0;

    // Write what waits, as much as the descriptor takes.
    void write_pending();
    // Keep bytes the descriptor did not take, after what waits.
    void keep(std::string_view bytes);
};

// Whether two descriptors are the same character device.
bool same_device(int a, int b);
