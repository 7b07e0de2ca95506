// The terminal's output queue: frames go out through a non-blocking
// descriptor, so the model's clock never waits for the terminal.
//
// A frame is one write(); the part the terminal does not take waits and
// goes out before anything new, and while it waits no new frame is made.
// What waits is copied once and then written from where the last write
// stopped, so a frame costs in proportion to its size however few bytes
// each write takes. A write error other than EAGAIN marks the output dead:
// nothing more is sent.
//
// Frames start and end between escape sequences and characters, but a
// frame the terminal took only part of may stop inside one: the queue
// follows the sequences of what went out of such a frame, so that at the end
// the terminal can be brought back to plain text with a few bytes instead of
// the rest of the frame.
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
        cut_ = Sequence{};
    }
    // Write everything, waiting for the terminal at most `timeout_ns`;
    // whether it all went.
    bool write_all(std::string_view bytes, int64_t timeout_ns);
    // Drop what waits but the bytes that end the character or sequence the
    // terminal is in the middle of (the rest of a UTF-8 character or of a
    // control sequence; a string sequence is ended at once); returns them.
    std::string finish_cut();
    // The bytes the kernel still holds for the descriptor, not yet taken by
    // the other side (a terminal's output queue, a socket's unsent bytes, a
    // pipe's contents); -1 where it cannot tell (a pseudo-terminal's other
    // side reads straight from its buffer: it always tells 0).
    long unsent_in_kernel() const;
    // Throw away what a terminal's kernel queue still holds: the other side
    // stopped in any byte, so what follows starts with RESYNC_BYTES.
    void discard_unsent();

    bool waiting() const { return taken_ < pending_.size(); }
    // Bytes copied into the queue so far: each byte that waits is copied
    // once, however many writes it takes to go out (for the tests).
    std::size_t bytes_copied() const { return copied_; }
    bool dead() const { return dead_; }
    int fd() const { return fd_; }

private:
    // Where the bytes written so far leave the terminal's parser.
    struct Sequence {
        enum State : uint8_t { TEXT, ESCAPE, CONTROL, STRING, STRING_ESCAPE } state = TEXT;
        uint8_t utf8_left = 0;  // continuation bytes the current character still needs
        bool ended() const { return state == TEXT && utf8_left == 0; }
        void take(uint8_t byte);
    };

    int fd_ = STDOUT_FILENO;
    unsigned long unsent_request_ = 0;  // the ioctl that tells unsent_in_kernel, 0 none
    Sequence cut_;  // after the part of the waiting frame that went out
    bool own_fd_ = false;
    int given_flags_ = -1;  // the flags to give back when fd_ itself was made non-blocking
    bool dead_ = false;
    std::string pending_;    // what waits is pending_ from taken_ on
    std::size_t taken_ = 0;  // the front of pending_ already written
    std::size_t copied_ = 0;

    // Write what waits, as much as the descriptor takes.
    void write_pending();
    // Choose the request for unsent_in_kernel.
    void choose_unsent_request();
    // Keep bytes the descriptor did not take, after what waits.
    void keep(std::string_view bytes);
};

// Bytes that bring a terminal whose parser stands anywhere back to plain
// text: CAN ends any control sequence, ST any string one, and neither shows.
constexpr std::string_view RESYNC_BYTES = "\x18\x1b\\";

// Whether two descriptors are the same character device.
bool same_device(int a, int b);
