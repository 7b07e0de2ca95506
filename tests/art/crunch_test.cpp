// The crunch encoder against an exhaustive search on small images, and
// round trips through the real decoder on random screens. Nothing here
// depends on a particular stream length.
#include "crunch.h"
#include "stream_checks.h"

#include <gtest/gtest.h>

#include <map>
#include <queue>
#include <random>
#include <tuple>

namespace {

using Rows = std::vector<std::vector<ScreenCell>>;

// The screen rows draw: given cells over spaces in one attribute.
std::vector<uint8_t> drawn_screen(const Rows& rows, uint8_t clear)
{
    std::vector<uint8_t> screen(SCREEN_BYTES);
    for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
        screen[i] = ' ';
        screen[i + 1] = clear;
    }
    for (std::size_t r = 0; r < rows.size() && r < SCREEN_ROWS; ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            screen[r * 160 + c * 2] = rows[r][c].character;
            screen[r * 160 + c * 2 + 1] = rows[r][c].attribute;
        }
    return screen;
}

// The length of the shortest stream for the rows, found by trying every
// code byte after every prefix (codes 27-31 excluded), keeping the streams
// that write only right cells and merging those that leave the decoder in
// the same state (row, column, foreground, background). The stream found is
// checked with the real decoder.
int exhaustive_shortest(const Rows& rows)
{
    using State = std::tuple<int, int, int, int>;
    struct Reached {
        int cost;
        State from;
        std::vector<uint8_t> codes;
    };
    std::map<State, Reached> best;
    using Entry = std::pair<int, State>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    const State start{0, 0, 15, 0};
    best[start] = {2, start, {15, 16}};
    queue.push({2, start});
    const int last_row = static_cast<int>(rows.size());

    auto matches = [&](int r, int c, int count, uint8_t character, int f, int b) {
        if (c + count > static_cast<int>(rows[r].size()))
            return false;
        for (int k = c; k < c + count; ++k)
            if (rows[r][k].character != character || rows[r][k].attribute != (b << 4 | f))
                return false;
        return true;
    };

    while (!queue.empty()) {
        const auto [cost, state] = queue.top();
        queue.pop();
        if (cost > best[state].cost)
            continue;
        const auto [r, c, f, b] = state;
        if (r == last_row) {
            std::vector<uint8_t> stream;
            for (State at = state; at != start; at = best[at].from)
                stream.insert(stream.begin(), best[at].codes.begin(), best[at].codes.end());
            stream.insert(stream.begin(), {15, 16});
            stream.insert(stream.end(), 100 - rows.size(), 24);
            EXPECT_EQ(first_difference(decode_on_cleared_screen(stream, 0x07), drawn_screen(rows, 0x07)), "")
                << "the search itself";
            return cost + 100 - last_row;
        }
        auto go = [&, cost = cost, state = state](State next, int step, std::vector<uint8_t> codes) {
            auto found = best.find(next);
            if (found == best.end() || cost + step < found->second.cost) {
                best[next] = {cost + step, state, std::move(codes)};
                queue.push({cost + step, next});
            }
        };
        for (int code = 0; code < 16; ++code)
            go({r, c, code, b}, 1, {static_cast<uint8_t>(code)});
        for (int code = 16; code < 24; ++code)
            go({r, c, f, code - 16}, 1, {static_cast<uint8_t>(code)});
        if (c == static_cast<int>(rows[r].size()))
            go({r + 1, 0, f, b}, 1, {24});
        for (int character = 32; character < 256; ++character)
            if (matches(r, c, 1, static_cast<uint8_t>(character), f, b))
                go({r, c + 1, f, b}, 1, {static_cast<uint8_t>(character)});
        for (int n = 0; n < 256; ++n) {
            if (matches(r, c, n + 1, ' ', f, b))
                go({r, c + n + 1, f, b}, 2, {25, static_cast<uint8_t>(n)});
            // Only the character of the next cell can match, so only it is tried.
            if (c < static_cast<int>(rows[r].size()) && matches(r, c, n + 1, rows[r][c].character, f, b))
                go({r, c + n + 1, f, b}, 3, {26, static_cast<uint8_t>(n), rows[r][c].character});
        }
    }
    ADD_FAILURE() << "no stream found";
    return -1;
}

Rows random_small_image(std::mt19937& random)
{
    const uint8_t characters[] = {' ', 'A', 0xDB, 0x01, 0x0D};
    uint8_t attributes[3];
    for (uint8_t& a : attributes)
        a = static_cast<uint8_t>(random() % 16 | (random() % 8) << 4);
    Rows rows(2 + random() % 2);
    for (auto& row : rows) {
        row.resize(random() % 6);
        for (auto& cell : row) {
            // Repeat the previous cell often, so that runs pay.
            if (&cell != &row.front() && random() % 2) {
                cell = *(&cell - 1);
                continue;
            }
            cell = {characters[random() % 5], attributes[random() % 3]};
        }
    }
    return rows;
}

// An encoder that is not minimal (say, optimal per row but not across rows),
// or whose stream does not decode to the image.
TEST(CrunchRows, IsAsShortAsAnExhaustiveSearchOnSmallImages)
{
    std::mt19937 random(1995);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const Rows rows = random_small_image(random);
        const std::vector<uint8_t> stream = crunch_rows(rows);
        EXPECT_EQ(stream_problems(stream), "");
        EXPECT_EQ(first_difference(decode_on_cleared_screen(stream, 0x07), drawn_screen(rows, 0x07)), "");
        ASSERT_EQ(static_cast<int>(stream.size()), exhaustive_shortest(rows));
    }
}

Rows random_screen(std::mt19937& random)
{
    Rows rows(random() % 26);
    for (auto& row : rows) {
        const std::size_t length = random() % 3 == 0 ? 80 : random() % 81;
        while (row.size() < length) {
            const uint8_t character = random() % 4 == 0 ? ' ' : static_cast<uint8_t>(random() % 256);
            const auto attribute = static_cast<uint8_t>(random() % 3 == 0 ? 0x07 : random() % 128);
            const std::size_t run = 1 + (random() % 3 == 0 ? random() % 90 : 0);
            for (std::size_t k = 0; k < run && row.size() < length; ++k)
                row.push_back({character, attribute});
        }
    }
    return rows;
}

// A stream that loses or changes a cell, writes an undrawn one, or breaks a
// stream rule on a full-size screen.
TEST(CrunchRows, RandomScreensRoundTripThroughTheDecoder)
{
    std::mt19937 random(437);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const Rows rows = random_screen(random);
        const std::vector<uint8_t> stream = crunch_rows(rows);
        ASSERT_EQ(stream_problems(stream), "");
        ASSERT_EQ(first_difference(decode_on_cleared_screen(stream, 0x07), drawn_screen(rows, 0x07)), "");
        // Undrawn cells keep whatever the screen held.
        ASSERT_EQ(first_difference(decode_on_cleared_screen(stream, 0x5A), drawn_screen(rows, 0x5A)), "");
    }
}

// An encoder that accepts what no stream with the rules can draw.
TEST(CrunchRows, RefusesBlinkingCellsLongRowsAndTooManyRows)
{
    EXPECT_THROW(crunch_rows({{{'A', 0x07}, {'B', 0x87}}}), CrunchError);
    EXPECT_THROW(crunch_rows({std::vector<ScreenCell>(81, {'A', 0x07})}), CrunchError);
    EXPECT_THROW(crunch_rows(Rows(101)), CrunchError);
    EXPECT_EQ(stream_problems(crunch_rows(Rows(100))), "");
    EXPECT_EQ(stream_problems(crunch_rows({})), "");
}

}  // namespace
