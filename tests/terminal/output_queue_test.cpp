// The output queue on a pipe that takes a few bytes at a time, as a slow
// terminal or a caller's line does: every byte arrives once and in order,
// what comes after a waiting frame goes after it, and the bytes that wait
// are copied once however many writes they take.
#include "common/output_queue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int PIPE_ROOM = 4096;

struct SlowPipe {
    int read_end = -1, write_end = -1;
    SlowPipe()
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read_end = ends[0];
        write_end = ends[1];
        ::fcntl(write_end, F_SETPIPE_SZ, PIPE_ROOM);
        ::fcntl(read_end, F_SETFL, O_NONBLOCK);
    }
    ~SlowPipe()
    {
        ::close(read_end);
        ::close(write_end);
    }
    // Take up to `most` bytes out of the pipe.
    std::string drain(std::size_t most)
    {
        std::string got(most, '\0');
        const ssize_t n = ::read(read_end, got.data(), most);
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return got;
    }
};

// A frame of `size` bytes whose every byte tells where it stands.
std::string numbered_frame(std::size_t size)
{
    std::string frame(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        frame[i] = static_cast<char>('a' + i % 23);
    return frame;
}

// Take bytes out of the pipe `step` at a time, writing what waits again
// after each, until nothing waits; what arrived, and the writes it took.
std::string drain_while_waiting(SlowPipe& pipe, OutputQueue& output, std::size_t step, int& writes)
{
    std::string arrived;
    while (output.waiting() && writes < 100000) {
        arrived += pipe.drain(step);
        output.flush_pending();
        ++writes;
    }
    return arrived + pipe.drain(PIPE_ROOM * 16);
}

// Guards against the rest of a frame copied again after every partial write
// (a frame of a huge terminal taking time in the square of its size), and
// against bytes lost or reordered on the way.
TEST(OutputQueue, AFrameThatGoesOutInPiecesIsCopiedOnce)
{
    SlowPipe pipe;
    OutputQueue output;
    output.open_on(pipe.write_end);
    const std::string frame = numbered_frame(4 * 1024 * 1024);
    output.send(frame);
    ASSERT_TRUE(output.waiting());
    int writes = 0;
    const std::string arrived = drain_while_waiting(pipe, output, 1000, writes);
    EXPECT_FALSE(output.waiting());
    EXPECT_GT(writes, 1000) << "the pipe takes a few bytes at a time";
    EXPECT_TRUE(arrived == frame) << "every byte once and in order (" << arrived.size() << " of " << frame.size() << ")";
    EXPECT_LE(output.bytes_copied(), frame.size());
    output.close();
}

// Guards against a bell (or any bytes queued) written at once while part of
// a frame waits: it would reach the terminal in the middle of the frame,
// and the frame's rest would be lost.
TEST(OutputQueue, QueuedBytesGoAfterTheWaitingFrame)
{
    SlowPipe pipe;
    OutputQueue output;
    output.open_on(pipe.write_end);
    const std::string frame = numbered_frame(3 * PIPE_ROOM);
    output.send(frame);
    ASSERT_TRUE(output.waiting());
    const std::string partial = pipe.drain(PIPE_ROOM / 2);  // room in the pipe, and part of the frame still waits
    output.queue("\a");
    output.queue("\a");
    int writes = 0;
    const std::string arrived = partial + drain_while_waiting(pipe, output, PIPE_ROOM, writes);
    EXPECT_TRUE(arrived == frame + "\a\a") << arrived.size() << " bytes arrived of " << frame.size() + 2;

    // With nothing waiting a queued bell goes at once.
    output.queue("\a");
    EXPECT_FALSE(output.waiting());
    EXPECT_EQ(pipe.drain(16), "\a");
    output.close();
}

// Guards against what waits surviving a drop or a take.
TEST(OutputQueue, TakeAndDropEmptyTheQueue)
{
    SlowPipe pipe;
    OutputQueue output;
    output.open_on(pipe.write_end);
    const std::string frame = numbered_frame(2 * PIPE_ROOM);
    output.send(frame);
    const std::string first = pipe.drain(PIPE_ROOM / 4);
    output.flush_pending();
    const std::string second = pipe.drain(PIPE_ROOM * 4);
    const std::string rest = output.take_pending();
    EXPECT_FALSE(output.waiting());
    EXPECT_TRUE(first + second + rest == frame);
    output.send(frame);
    EXPECT_TRUE(output.waiting());
    output.drop_pending();
    EXPECT_FALSE(output.waiting());
    output.close();
}

// Guards against a terminal left inside a character or a control sequence
// when the rest of a frame it took only part of is dropped at the end, and
// against the rest of the frame sent instead: only the bytes that end what
// the terminal stopped in, whether the first write cut it or a later one.
TEST(OutputQueue, FinishingACutFrameEndsOnlyWhatTheTerminalStoppedIn)
{
    const std::string cell = "\xe2\x96\x88", colour = "\x1b[48;5;244m", palette = "\x1b]4;1;rgb:00/00/aa\x1b\\";
    const struct {
        const char* name;
        std::string sequence;
        std::size_t taken;  // of its bytes, those the pipe took
        std::string finish;
    } cases[] = {
        {"a three-byte character", cell, 1, "\x96\x88"},
        {"the same character a byte later", cell, 2, "\x88"},
        {"a colour sequence at its ESC", colour, 1, "[48;5;244m"},
        {"a colour sequence in its parameters", colour, 5, "5;244m"},
        {"a palette string, ended at once", palette, 3, "\x1b\\"},
        {"a palette string at its end's ESC", palette, 19, "\\"},
        {"a string ended by BEL", "\x1b]2;title\x07", 11, ""},
        {"a frame cut between sequences", colour, 0, ""},
    };
    for (const auto& c : cases) {
        SlowPipe pipe;
        OutputQueue output;
        output.open_on(pipe.write_end);
        output.send(std::string(PIPE_ROOM - c.taken, 'x') + c.sequence + "text after it");
        ASSERT_TRUE(output.waiting()) << c.name;
        EXPECT_EQ(output.finish_cut(), c.finish) << c.name;
        EXPECT_FALSE(output.waiting()) << c.name;
        output.close();
    }

    // The first write stops inside a character, the next inside a colour sequence.
    SlowPipe pipe;
    OutputQueue output;
    output.open_on(pipe.write_end);
    output.send(std::string(PIPE_ROOM - 1, 'x') + cell + std::string(PIPE_ROOM - 2 - 4, 'y') + colour + "after");
    pipe.drain(PIPE_ROOM);
    output.flush_pending();
    EXPECT_EQ(output.finish_cut(), ";5;244m");
    output.close();
}

}  // namespace
