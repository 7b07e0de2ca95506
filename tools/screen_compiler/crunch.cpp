// The encoder is a shortest-path search over the stream as it is written.
// A state is (cell reached, foreground, background); the cell reached runs
// through the given rows in order, and a row's end goes to the next row's
// start by code 24, so the colour carries across rows. From a state:
//
//   colour codes    foreground (1 byte) or background (1 byte) change;
//   a character     1 byte, characters 32-255 only, in the cell's colour;
//   25 n            2 bytes, n + 1 spaces in one colour;
//   26 n c          3 bytes, n + 1 cells of c in one colour (the only way
//                   to write characters 0-31).
//
// Every cell must be written exactly once, in order, with its own attribute,
// so each token needs the state's colour to equal its cells' attribute. The
// search relaxes colour changes at each cell (any sequence of colour codes
// between two tokens costs at least the number of parts that differ), then
// tokens forward. Only the state a cell is written in needs relaxing, and a
// row's end carries every state on to the next row unchanged. The best cost
// at the end of the last row is the minimum over all streams with these
// properties, and the back-pointers give one.
#include "crunch.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace {

constexpr int STATES = 16 * 8;
constexpr int INFINITE = std::numeric_limits<int>::max() / 4;

enum class Step : uint8_t { none, start, colour, character, spaces, repeat, row_break };

// How a state was reached: the step and where it came from.
struct Back {
    Step step = Step::none;
    uint8_t from_state = 0;
    uint8_t from_cell = 0;
};

struct Node {
    int cost = INFINITE;
    Back back;
};

int state_of(uint8_t attribute) { return (attribute & 0x0F) | ((attribute >> 4) & 7) << 4; }
int foreground(int state) { return state & 15; }
int background(int state) { return state >> 4; }

// Reach one state by the cheapest colour codes from any state of a cell.
Node relax_colours(const std::array<Node, STATES>& arrived, int to)
{
    Node best = {arrived[to].cost, {Step::none, static_cast<uint8_t>(to), 0}};
    for (int from = 0; from < STATES; ++from) {
        if (arrived[from].cost >= INFINITE || from == to)
            continue;
        const int codes = (foreground(from) != foreground(to)) + (background(from) != background(to));
        if (arrived[from].cost + codes < best.cost)
            best = {arrived[from].cost + codes, {Step::colour, static_cast<uint8_t>(from), 0}};
    }
    return best;
}

// Keep the cheaper of two ways into a node.
void offer(Node& node, int cost, Back back)
{
    if (cost < node.cost)
        node = {cost, back};
}

}  // namespace

std::vector<uint8_t> crunch_rows(const std::vector<std::vector<ScreenCell>>& rows)
{
    if (rows.size() > CRUNCH_ROW_BREAKS)
        throw CrunchError("more than " + std::to_string(CRUNCH_ROW_BREAKS) + " rows");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].size() > static_cast<std::size_t>(SCREEN_COLUMNS))
            throw CrunchError("row " + std::to_string(r + 1) + " is longer than 80 cells");
        for (const ScreenCell& cell : rows[r])
            if (cell.attribute & 0x80)
                throw CrunchError("row " + std::to_string(r + 1) + " has a blinking cell");
    }

    // arrived[r][i]: states after the tokens that end at cell i of row r;
    // ready[r][i]: the same after colour codes.
    using Column = std::vector<std::array<Node, STATES>>;
    std::vector<Column> arrived(rows.size()), ready(rows.size());
    std::array<Node, STATES> carried{};
    carried[state_of(0x0F)] = {2, {Step::start, 0, 0}};

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<ScreenCell>& row = rows[r];
        const std::size_t length = row.size();
        arrived[r].assign(length + 1, std::array<Node, STATES>{});
        ready[r].assign(length + 1, std::array<Node, STATES>{});
        arrived[r][0] = carried;
        for (std::size_t i = 0; i < length; ++i) {
            const ScreenCell cell = row[i];
            const int state = state_of(cell.attribute);
            ready[r][i][state] = relax_colours(arrived[r][i], state);
            const int cost = ready[r][i][state].cost;
            if (cost >= INFINITE)
                continue;
            const auto here = static_cast<uint8_t>(i);
            if (cell.character >= 32)
                offer(arrived[r][i + 1][state], cost + 1, {Step::character, static_cast<uint8_t>(state), here});
            for (std::size_t end = i + 1; end <= length; ++end) {  // rows of 80 cells: every run fits a count byte
                if (row[end - 1].character != cell.character || row[end - 1].attribute != cell.attribute)
                    break;
                if (cell.character == ' ')
                    offer(arrived[r][end][state], cost + 2, {Step::spaces, static_cast<uint8_t>(state), here});
                offer(arrived[r][end][state], cost + 3, {Step::repeat, static_cast<uint8_t>(state), here});
            }
        }
        // Colour codes wait for the next cell: before or after code 24 they cost the same.
        ready[r][length] = arrived[r][length];
        for (int s = 0; s < STATES; ++s) {
            const Node& end = ready[r][length][s];
            carried[s] = {end.cost >= INFINITE ? INFINITE : end.cost + 1,
                          {Step::row_break, static_cast<uint8_t>(s), 0}};
        }
    }

    // Walk the back-pointers from the cheapest final state, collecting
    // pieces in reverse.
    int state = 0;
    for (int s = 0; s < STATES; ++s)
        if (carried[s].cost < carried[state].cost)
            state = s;
    std::vector<std::vector<uint8_t>> pieces;
    std::vector<uint8_t> tail(CRUNCH_ROW_BREAKS - rows.size(), 24);
    for (std::size_t r = rows.size(); r-- > 0;) {
        pieces.push_back({24});
        const std::vector<ScreenCell>& row = rows[r];
        std::size_t i = row.size();
        for (;;) {
            const Back colour = ready[r][i][state].back;
            if (colour.step == Step::colour) {
                const int from = colour.from_state;
                std::vector<uint8_t> codes;
                if (foreground(from) != foreground(state))
                    codes.push_back(static_cast<uint8_t>(foreground(state)));
                if (background(from) != background(state))
                    codes.push_back(static_cast<uint8_t>(16 + background(state)));
                pieces.push_back(codes);
                state = from;
            }
            if (i == 0)
                break;
            const Back token = arrived[r][i][state].back;
            const std::size_t start = token.from_cell;
            const uint8_t character = row[start].character;
            const auto count = static_cast<uint8_t>(i - start - 1);
            if (token.step == Step::character)
                pieces.push_back({character});
            else if (token.step == Step::spaces)
                pieces.push_back({25, count});
            else
                pieces.push_back({26, count, character});
            i = start;
        }
    }
    std::vector<uint8_t> stream = {15, 16};
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
        stream.insert(stream.end(), piece->begin(), piece->end());
    stream.insert(stream.end(), tail.begin(), tail.end());
    return stream;
}
