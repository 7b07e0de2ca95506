// Decoding crunched streams into the model's screen buffer. Each case
// starts from a screen filled with a marker cell that no case writes, decodes
// a stream and lists the cells it expects as spans in memory order; every
// other cell must still hold the marker.
#include "console.h"
#include "images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A case whose output contained this exact pair could not be told from an untouched cell, so new
// cases must avoid it.
constexpr uint8_t MARK_CHARACTER = 0xB1;
constexpr uint8_t MARK_ATTRIBUTE = 0x5D;

// count cells of one character and attribute from (column, row) on.
struct Span {
    // Column and row count from 1. A count may run past column 80 into the following rows, because
    // cells are laid out in memory order.
    int column, row, count;
    uint8_t character, attribute;
};

struct Case {
    std::string what;
    std::vector<uint8_t> stream;
    // An explicit value can be shorter than the stream, which leaves real bytes after the end for
    // a decoder to misread.
    int length;  // -1: the whole stream
    int start_column, start_row;
    std::vector<Span> expected;
};

void fill_with_marker()
{
    // A cell is two bytes, the character at the even offset and its attribute right after it,
    // hence the step of 2.
    for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
        display.screen_buffer[i] = MARK_CHARACTER;
        display.screen_buffer[i + 1] = MARK_ATTRIBUTE;
    }
}

// The cells a case leaves, every one not in a span being the marker.
std::vector<uint8_t> expected_screen(const std::vector<Span>& spans)
{
    std::vector<uint8_t> screen(SCREEN_BYTES);
    for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
        screen[i] = MARK_CHARACTER;
        screen[i + 1] = MARK_ATTRIBUTE;
    }
    // Spans are applied in list order, so where two overlap the later one wins.
    for (const Span& span : spans) {
        for (int k = 0; k < span.count; ++k) {
            // A row is 160 bytes. The span {3, 2, 8} starts at 1 * 160 + 2 * 2 = 164. The column
            // is not wrapped, so 256 cells from (1, 1) fill three rows of 80 and 16 cells of the
            // fourth.
            const std::size_t at = static_cast<std::size_t>((span.row - 1) * 160 + (span.column - 1 + k) * 2);
            // The checked at() makes a span that leaves the screen throw instead of corrupting
            // memory.
            screen.at(at) = span.character;
            screen.at(at + 1) = span.attribute;
        }
    }
    return screen;
}

// Gives the bytes repeated the given number of times, followed by the tail once.
std::vector<uint8_t> repeat(std::vector<uint8_t> bytes, int times, std::vector<uint8_t> tail)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// In the first case 0E sets foreground 14 and 11 sets background 1, giving attribute 1E. 48 and 69
// are drawn as they are, 19 02 draws 2 + 1 spaces, and 1A 01 DB draws DB twice. 18 goes to the
// next row, and 1B sets the blink bit, so 58 appears there with 9E. In the spill case 59 is 89, so
// 90 cells are drawn: 80 fill row 1 and 10 land in row 2, where B and C replace the first two and
// leave 8.
const std::vector<Case> cases = {
    {"the worked example of 12 bytes",
     {0x0E, 0x11, 0x48, 0x69, 0x19, 0x02, 0x1A, 0x01, 0xDB, 0x18, 0x1B, 0x58}, -1, 1, 1,
     {{1, 1, 1, 0x48, 0x1E}, {2, 1, 1, 0x69, 0x1E}, {3, 1, 3, 0x20, 0x1E}, {6, 1, 2, 0xDB, 0x1E}, {1, 2, 1, 0x58, 0x9E}}},
    {"a length of 0 changes nothing", {0x0F, 0x41, 0x42}, 0, 1, 1, {}},
    {"characters before any colour code are black on black", {0x41, 0x42, 0x0F, 0x43}, -1, 1, 1,
     {{1, 1, 1, 'A', 0x00}, {2, 1, 1, 'B', 0x00}, {3, 1, 1, 'C', 0x0F}}},
    {"count 255 writes 256 spaces: three rows and 16 cells", {0x0F, 0x19, 0xFF}, -1, 1, 1,
     {{1, 1, 256, ' ', 0x0F}}},
    {"code 26 with count 0 writes one cell, characters 0-31 included", {0x0F, 0x1A, 0x00, 0x01, 0x1A, 0x02, 0x0D},
     -1, 1, 1, {{1, 1, 1, 0x01, 0x0F}, {2, 1, 3, 0x0D, 0x0F}}},
    {"a spilled row is overwritten from column 1 by the next row", {0x0F, 0x1A, 0x59, 'A', 0x18, 0x0E, 'B', 'C'}, -1,
     1, 1, {{1, 1, 80, 'A', 0x0F}, {1, 2, 1, 'B', 0x0E}, {2, 2, 1, 'C', 0x0E}, {3, 2, 8, 'A', 0x0F}}},
    {"code 24 moves below the row start, not below the write position", {0x0F, 'A', 'B', 'C', 0x18, 'D'}, -1, 1, 1,
     {{1, 1, 1, 'A', 0x0F}, {2, 1, 1, 'B', 0x0F}, {3, 1, 1, 'C', 0x0F}, {1, 2, 1, 'D', 0x0F}}},
    {"101 new rows and a character change no visible cell", repeat({0x18}, 101, {0x0F, 'X'}), -1, 1, 1, {}},
    {"codes 28-31 are skipped and the next byte is a code of its own", {0x0F, 0x1C, 0x1D, 0x1E, 0x1F, 0x19, 0x01, 'A'},
     -1, 1, 1, {{1, 1, 2, ' ', 0x0F}, {3, 1, 1, 'A', 0x0F}}},
    {"two blink toggles give back the attribute", {0x0F, 0x1B, 'A', 0x1B, 'B'}, -1, 1, 1,
     {{1, 1, 1, 'A', 0x8F}, {2, 1, 1, 'B', 0x0F}}},
    {"a background code after a blink toggle keeps the blink bit", {0x0E, 0x1B, 0x10, 'A'}, -1, 1, 1,
     {{1, 1, 1, 'A', 0x8E}}},
    {"background then foreground: 0E 14 gives 4E", {0x0E, 0x14, 'A'}, -1, 1, 1, {{1, 1, 1, 'A', 0x4E}}},
    {"foreground then background: 14 0E gives 4E", {0x14, 0x0E, 'A'}, -1, 1, 1, {{1, 1, 1, 'A', 0x4E}}},
    {"code 25 as the last byte draws nothing of its run", {0x0F, 'A', 0x19}, -1, 1, 1, {{1, 1, 1, 'A', 0x0F}}},
    {"code 26 as the last byte draws nothing of its run", {0x0F, 'A', 0x1A}, -1, 1, 1, {{1, 1, 1, 'A', 0x0F}}},
    {"code 26 as the second-to-last byte draws nothing of its run", {0x0F, 'A', 0x1A, 0x05}, -1, 1, 1,
     {{1, 1, 1, 'A', 0x0F}}},
    {"no byte past the length is read: a count there is not taken", {0x0F, 'A', 0x19, 0x05, 'B'}, 3, 1, 1,
     {{1, 1, 1, 'A', 0x0F}}},
    {"a run over the screen's end keeps only the cells inside it", {0x0F, 0x1A, 0xFF, 'Z'}, -1, 75, 25,
     {{75, 25, 6, 'Z', 0x0F}}},
    {"rows below the screen are dropped when decoding starts lower", {0x0F, 'A', 0x18, 'B', 0x18, 'C'}, -1, 1, 24,
     {{1, 24, 1, 'A', 0x0F}, {1, 25, 1, 'B', 0x0F}}},
};

// A decoder that writes a wrong cell, misses one or reads past the length.
TEST(UncrunchImage, DecodesEachCaseToExactlyItsCells)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The display is shared by all cases, so the screen is refilled to keep one case's cells
        // out of the next.
        fill_with_marker();
        uint8_t dac_before[PALETTE_BYTES];
        // The palette serves as a guard area: a known fill, compared after decoding, reveals stray
        // writes into it.
        std::memset(display.dac, 0x2A, PALETTE_BYTES);
        std::memcpy(dac_before, display.dac, PALETTE_BYTES);
        // The stream sits in a buffer of its exact length, so a read past it is caught by ASan.
        std::vector<uint8_t> stream(c.stream);
        // With length 3 the case's last two bytes stay in the buffer, where ASan cannot object. A
        // decoder that took the 05 as a count would draw six spaces over marker cells and fail the
        // comparison.
        const auto length = static_cast<uint16_t>(c.length < 0 ? stream.size() : static_cast<std::size_t>(c.length));
        // Start (75, 25) gives 24 * 160 + 74 * 2 = 3988, which leaves room for six cells before
        // byte 4000.
        uint8_t* destination = display.screen_buffer + (c.start_row - 1) * 160 + (c.start_column - 1) * 2;
        uncrunch_image(stream.data(), destination, length);
        const std::vector<uint8_t> expected = expected_screen(c.expected);
        for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
            // Turns the byte offset back into a position counted from 1 for the message: 3988
            // gives column 75, row 25.
            const int column = static_cast<int>(i / 2 % 80) + 1, row = static_cast<int>(i / 160) + 1;
            // ASSERT ends the test at the first wrong cell, so one decoding error does not flood
            // the log, but later cases do not run either.
            ASSERT_EQ(display.screen_buffer[i], expected[i]) << "character at (" << column << ", " << row << ")";
            ASSERT_EQ(display.screen_buffer[i + 1], expected[i + 1]) << "attribute at (" << column << ", " << row << ")";
        }
        EXPECT_EQ(0, std::memcmp(display.dac, dac_before, PALETTE_BYTES)) << "wrote past the screen buffer";
    }
}

// A decoder that keeps state between calls or moves the cursor.
TEST(UncrunchImage, StartsAfreshAndLeavesCursorAndTextAttribute)
{
    fill_with_marker();
    display.cursor_column = 7;
    display.cursor_row = 9;
    // This differs from both attributes expected below, so a decoder that took its starting colour
    // from here would be noticed.
    text_attribute = 0x1E;
    // Foreground 12 and background 3 make 3C, and the blink toggle turns that into BC.
    const uint8_t first[] = {0x0C, 0x13, 0x1B, 'A'};
    // With no colour code of its own, this stream would show BC if the first call's attribute
    // survived.
    const uint8_t second[] = {'B'};
    uncrunch_image(first, display.screen_buffer, sizeof first);
    // Two bytes further is the cell at (2, 1), so the first call's result stays readable.
    uncrunch_image(second, display.screen_buffer + 2, sizeof second);
    EXPECT_EQ(cell_at(1, 1).attribute, 0xBC);
    EXPECT_EQ(cell_at(2, 1).character, 'B');
    // Zero also differs from the marker's attribute, so it shows that the attribute byte was
    // really written.
    EXPECT_EQ(cell_at(2, 1).attribute, 0x00);
    EXPECT_EQ(display.cursor_column, 7);
    EXPECT_EQ(display.cursor_row, 9);
    EXPECT_EQ(text_attribute, 0x1E);
}

}  // namespace
