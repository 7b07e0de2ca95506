// CTerm replies and font sequences: a client is recognised only by its own
// device attributes, the font state report is read field by field, and the
// font goes out as a DCS string whose base64 decodes to the 4096 bytes.
#include "console.h"
#include "door/cterm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Guards against a base64 encoder that pads or maps wrongly (RFC 4648 vectors).
TEST(Cterm, Base64MatchesTheStandardVectors)
{
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& c : cases)
        EXPECT_EQ(base64(reinterpret_cast<const uint8_t*>(c.plain), std::strlen(c.plain)), c.encoded) << c.plain;
}

// Guards against other terminals' replies taken for CTerm, or CTerm's missed.
TEST(Cterm, RecognisedByItsDeviceAttributes)
{
    const struct {
        const char* reply;
        bool cterm;
    } cases[] = {
        {"\x1b[=67;84;101;114;109;1;332c", true},   // SyncTERM 1.10a
        {"\x1b[=67;84;101;114;109;1;213c", true},
        {"\x1b[=67;84;101;114;109c", true},
        {"\x1b[?1;2c", false},                      // xterm, tmux
        {"\x1b[?62;22c", false},
        {"\x1b[=67;84;101;114c", false},
        {"\x1b[=67;84;101;114;108;1c", false},
        {"\x1b[=67;84;101;114;109;1;332n", false},
        {"\x1b[=67;84;x;114;109c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_cterm_attributes(c.reply), c.cterm) << c.reply + 1;
}

// Guards against assuming slot 43 or 46 instead of reading the client's report.
TEST(Cterm, FontStateReportGivesTheFirstFreeSlot)
{
    const auto state = parse_font_state("\x1b[=1;46;0;0;0;0;0n");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->first_free_slot, 46);
    const auto older = parse_font_state("\x1b[=1;43;0;46;0;0;0n");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->first_free_slot, 43);
    EXPECT_EQ(older->selected[0], 46);
    for (const char* other : {"\x1b[=1;46;0;0;0;0n", "\x1b[=2;46;0;0;0;0;0n", "\x1b[=1;46;0;0;0;0;0c", "\x1b[0n"})
        EXPECT_FALSE(parse_font_state(other)) << other + 1;
    const auto edges = parse_font_state("\x1b[=1;255;99;255;1;2;3n");
    ASSERT_TRUE(edges);
    EXPECT_EQ(edges->first_free_slot, 255);
    EXPECT_EQ(edges->selection_result, 99);
    EXPECT_EQ(edges->selected[0], 255);
    EXPECT_EQ(edges->selected[3], 3);
}

// Guards against a reply's numbers taken beyond what the protocol allows:
// a font sent to slot 2147483647, a selection of font -7 sent back at the end.
TEST(Cterm, FontStateOutOfRangeIsNoReply)
{
    for (const char* reply : {"\x1b[=1;2147483647;0;-7;99999;0;0n", "\x1b[=1;256;0;0;0;0;0n", "\x1b[=1;0;0;0;0;0;0n",
                              "\x1b[=1;46;0;-7;0;0;0n", "\x1b[=1;46;0;256;0;0;0n", "\x1b[=1;46;0;0;0;0;256n",
                              "\x1b[=1;46;2;0;0;0;0n", "\x1b[=1;46;98;0;0;0;0n", "\x1b[=1;46;0;0;0;0;99999999999n",
                              "\x1b[=1;+46;0;0;0;0;0n"})
        EXPECT_FALSE(parse_font_state(reply)) << reply + 1;
}

// Guards against a caller's size taken from anything but a position report
// in range: rows and columns 1 to 255 (the cursor was sent to 255;255).
TEST(Cterm, PositionReportGivesTheCallersRowAndColumn)
{
    const struct {
        const char* reply;
        int rows, columns;  // 0: not a position
    } cases[] = {
        {"\x1b[24;80R", 24, 80}, {"\x1b[25;80R", 25, 80}, {"\x1b[1;2R", 1, 2}, {"\x1b[255;255R", 255, 255},
        {"\x1b[60;132R", 60, 132}, {"\x1b[0;80R", 0, 0}, {"\x1b[256;80R", 0, 0}, {"\x1b[24;0R", 0, 0},
        {"\x1b[24;256R", 0, 0}, {"\x1b[-24;80R", 0, 0}, {"\x1b[24R", 0, 0}, {"\x1b[24;80;1R", 0, 0},
        {"\x1b[24;80c", 0, 0}, {"\x1b[?24;80R", 0, 0}, {"\x1b[2147483647;80R", 0, 0},
    };
    for (const auto& c : cases) {
        const auto position = position_of_report(c.reply);
        EXPECT_EQ(position ? position->row : 0, c.rows) << c.reply + 1;
        EXPECT_EQ(position ? position->column : 0, c.columns) << c.reply + 1;
    }
}

// Guards against a cell height the fonts do not come in, or a report of another kind taken as one.
TEST(Cterm, CellSizeReportGivesTheCellHeight)
{
    const struct {
        const char* reply;
        int height;  // 0: not taken
    } cases[] = {
        {"\x1b[=3;16;8n", 16}, {"\x1b[=3;14;8n", 14}, {"\x1b[=3;8;8n", 8}, {"\x1b[=3;12;8n", 0},
        {"\x1b[=3;16;9n", 0}, {"\x1b[=1;16;8n", 0}, {"\x1b[=3;16n", 0}, {"\x1b[3;16;8n", 0}, {"\x1b[=3;16;8R", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell_height_of_report(c.reply).value_or(0), c.height) << c.reply + 1;
}

// Guards against a font string the client cannot take: wrong framing or length.
TEST(Cterm, FontUploadAndSelection)
{
    uint8_t font[FONT_BYTES];
    for (std::size_t i = 0; i < FONT_BYTES; ++i)
        font[i] = static_cast<uint8_t>(i * 31);
    const std::string upload = cterm_font_upload(46, font, 16);
    ASSERT_EQ(upload.substr(0, 16), "\x1bPCTerm:Font:46:");
    ASSERT_EQ(upload.substr(upload.size() - 2), "\x1b\\");
    EXPECT_EQ(upload.size(), 16 + 4096 / 3 * 4 + 4 + 2);
    EXPECT_EQ(upload.substr(16, upload.size() - 18), base64(font, FONT_BYTES));
    EXPECT_EQ(cterm_font_select(46), "\x1b[0;46 D");
    EXPECT_EQ(cterm_restore(0), "\x1b]104\x1b\\\x1b[0;0 D");
    EXPECT_EQ(cterm_restore(5), "\x1b]104\x1b\\\x1b[0;5 D");
}

}  // namespace
