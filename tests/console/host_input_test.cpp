// The one entry point of host input: the rules of Ctrl-C, break, the quit
// key, hang-up and the end of input, with the key queue full or not.
#include "host_input.h"

#include "keyboard.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr Key A{30, 'a'}, B{48, 'b'};

InputEvent key(Key k) { return {InputEvent::KEY, k}; }
InputEvent event(InputEvent::Kind kind) { return {kind, {}}; }

// The scan codes of the queued keys, oldest first, taken out of the queue.
std::vector<int> take_queued_scans()
{
    std::vector<int> scans;
    while (key_queued())
        scans.push_back(read_scan_code());
    return scans;
}

// Fill the key queue with A.
void fill_queue()
{
    InputQueue fill(KEY_QUEUE_SIZE, key(A));
    deliver_input(fill);
    ASSERT_TRUE(fill.empty());
}

// Guards against the break and Ctrl-C rules living in one host and not another.
TEST(HostInput, CtrlCFollowsTheBreakHandling)
{
    struct Case {
        const char* name;
        bool break_handling;
        InputEvent::Kind kind;
        std::vector<int> scans;  // queued after A, the event, B
        bool break_flag;
    };
    const Case cases[] = {
        {"Ctrl-C with break handling is Ctrl-Break", true, InputEvent::CTRL_C, {0, 48}, true},
        {"Ctrl-C without break handling is a key", false, InputEvent::CTRL_C, {30, 46, 48}, false},
        {"Ctrl-Break empties the queue", true, InputEvent::CTRL_BREAK, {0, 48}, true},
        {"Ctrl-Break without handling leaves no flag", false, InputEvent::CTRL_BREAK, {0, 48}, false},
    };
    for (const Case& c : cases) {
        fresh_console();
        set_break_handling(c.break_handling);
        InputQueue input{key(A), event(c.kind), key(B)};
        deliver_input(input);
        EXPECT_TRUE(input.empty()) << c.name;
        EXPECT_EQ(break_flag, c.break_flag) << c.name;
        break_flag = false;
        EXPECT_EQ(take_queued_scans(), c.scans) << c.name;
    }
}

// Guards against keys lost, or a break stuck, behind a full key queue.
TEST(HostInput, FullQueueKeepsKeysButBreakActsAtOnce)
{
    fresh_console();
    fill_queue();
    InputQueue input{key(B), event(InputEvent::CTRL_C), key(B)};
    deliver_input(input);
    EXPECT_TRUE(break_flag) << "the break goes ahead of the waiting key";
    break_flag = false;
    EXPECT_TRUE(input.empty());
    EXPECT_EQ(take_queued_scans(), (std::vector<int>{0, 48}));

    fresh_console();
    set_break_handling(false);
    fill_queue();
    InputQueue keys{key(B), event(InputEvent::CTRL_C), event(InputEvent::END_OF_INPUT)};
    deliver_input(keys);
    EXPECT_EQ(keys.size(), 3u) << "keys and the end of input wait their turn";
    read_scan_code();
    deliver_input(keys);
    EXPECT_EQ(keys.size(), 2u);
}

// Guards against a long paste that costs time in proportion to its length
// at every wait point (quadratic in all): with the key queue full, the
// waiting events are looked through once each, as they come in, however
// many wait points pass; and a Ctrl-C looked through while it was a key
// still acts once break handling is switched on.
TEST(HostInput, LongPasteBehindAFullQueueIsLookedThroughOnce)
{
    fresh_console();
    set_break_handling(false);
    fill_queue();
    const std::size_t looked_before = input_events_looked_at();
    InputQueue paste(10000, key(B));
    std::size_t came_in = paste.size();
    constexpr int WAIT_POINTS = 3000;
    for (int wait_point = 0; wait_point < WAIT_POINTS; ++wait_point) {
        if (wait_point % 3 == 0)
            read_scan_code();  // the model took one key: room for one more
        if (wait_point % 100 == 0) {
            paste.insert(paste.end(), 200, key(B));  // more of the paste read
            came_in += 200;
        }
        deliver_input(paste);
    }
    EXPECT_EQ(paste.size(), came_in - WAIT_POINTS / 3);
    EXPECT_LE(input_events_looked_at() - looked_before, came_in + 2 * WAIT_POINTS);

    paste.push_back(event(InputEvent::CTRL_C));
    paste.push_back(key(A));
    deliver_input(paste);
    EXPECT_FALSE(break_flag) << "without break handling Ctrl-C is a key and waits its turn";
    set_break_handling(true);
    deliver_input(paste);
    EXPECT_TRUE(break_flag) << "with break handling on, the waiting Ctrl-C acts at once";
    break_flag = false;
    EXPECT_EQ(take_queued_scans(), (std::vector<int>{0, 30}));
    EXPECT_TRUE(paste.empty());
}

// Guards against a paste that grows the host's queue without bound: past
// the limit keys are dropped (a run of Ctrl-Cs kept as one), while what
// ends the program still goes in behind them.
TEST(HostInput, WaitingKeysAreBoundedAsAKeyboardBufferIs)
{
    InputQueue waiting;
    for (std::size_t i = 0; i < MAX_WAITING_KEYS + 100; ++i)
        waiting.push_back(key(i < MAX_WAITING_KEYS ? A : B));
    EXPECT_EQ(waiting.size(), MAX_WAITING_KEYS);
    EXPECT_EQ(waiting.back().key.scan, A.scan) << "a key past the limit went in";
    for (int i = 0; i < 3; ++i)
        waiting.push_back(event(InputEvent::CTRL_C));
    waiting.push_back(key(B));
    waiting.push_back(event(InputEvent::QUIT));
    waiting.push_back(event(InputEvent::HANG_UP));
    ASSERT_EQ(waiting.size(), MAX_WAITING_KEYS + 3);
    EXPECT_EQ(waiting[MAX_WAITING_KEYS].kind, InputEvent::CTRL_C);
    EXPECT_EQ(waiting[MAX_WAITING_KEYS + 1].kind, InputEvent::QUIT);
    EXPECT_EQ(waiting[MAX_WAITING_KEYS + 2].kind, InputEvent::HANG_UP);
    waiting.erase(waiting.begin(), waiting.begin() + 10);
    waiting.push_back(key(B));
    EXPECT_EQ(waiting.back().key.scan, B.scan) << "room made: a key goes in again";
}

// Guards against a way out that skips the host's restore, or the wrong exit code.
TEST(HostInputDeathTest, WaysOutEndWithTheirCodes)
{
    struct Case {
        InputEvent::Kind kind;
        int exit_code;
        bool behind_full_queue;
    };
    const Case cases[] = {{InputEvent::QUIT, 131, false},
                          {InputEvent::TERMINATE, 143, false},
                          {InputEvent::HANG_UP, 129, false},
                          {InputEvent::QUIT, 131, true},
                          {InputEvent::HANG_UP, 129, true}};
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                fresh_console();
                if (c.behind_full_queue)
                    fill_queue();
                InputQueue input(1, key(B));
                input.push_back(event(c.kind));
                deliver_input(input);
            },
            testing::ExitedWithCode(c.exit_code), "")
            << c.exit_code;
}

// Guards against a key wait that hangs, or a poll loop that spins forever,
// once input has ended: the keys typed before the end are still read, then
// a wait or a poll is error 161.
TEST(HostInputDeathTest, EndOfInputIsErrorAtTheNextKeyWaitOrPoll)
{
    for (const bool poll : {false, true})
        EXPECT_EXIT(
            {
                fresh_console();
                InputQueue input(1, key(B));
                input.push_back(event(InputEvent::END_OF_INPUT));
                deliver_input(input);
                if (!key_pressed() || read_key() != 'b')
                    std::exit(3);
                if (poll)
                    key_pressed();
                else
                    read_key();
                std::exit(4);
            },
            testing::ExitedWithCode(161), "")
            << (poll ? "poll" : "wait");
}

// Guards against a null dereference when the model runs before a host is set.
TEST(HostInput, NoHostIsAClearFailure)
{
    set_host(nullptr);
    EXPECT_THROW(host(), std::logic_error);
}

}  // namespace
