// A caller with 24 rows (SyncTERM's default, its status line taking the
// 25th) and one with 25, each a scripted client that tells its size in a
// cursor position report and keeps its own grid on libvterm: the whole
// reqgen run must never scroll it, and the title, the marquee, the form
// with the typed handle and its cursor, and the closing screen must be in
// their cells, one row up where row 1 is left out.
#include "door_caller.h"
#include "../terminal/virtual_terminal.h"
#include "client_view.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace door_test;

const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";
const std::string DOWN = "\x1b[B";

// The caller's grid, fed with everything the door sent.
class CallerGrid {
public:
    CallerGrid(Caller& caller, int rows) : caller_(caller), terminal_(80, rows) { cterm.rows = rows; }

    // The text of cells of a row (1-based), as ASCII; '?' for any other glyph.
    std::string text(int row, int column, std::size_t length)
    {
        take();
        std::string out;
        for (int c = column; c < column + static_cast<int>(length); ++c) {
            const uint32_t glyph = terminal_.cell(row - 1, c - 1).chars[0];
            out += glyph == 0 ? ' ' : glyph < 0x80 ? static_cast<char>(glyph) : '?';
        }
        return out;
    }
    // Pump until a text shows at a place; false after 10 s.
    bool wait_for(int row, int column, const std::string& wanted)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (text(row, column, wanted.size()) != wanted) {
            if (Clock::now() > deadline)
                return false;
            caller_.pump(20);
        }
        return true;
    }
    uint32_t glyph(int row, int column)
    {
        take();
        return terminal_.cell(row - 1, column - 1).chars[0];
    }
    VTermPos cursor()
    {
        take();
        VTermPos position{};
        vterm_state_get_cursorpos(terminal_.state, &position);
        return position;
    }
    bool cursor_visible() { return take(), terminal_.cursor_visible; }
    std::string screen()
    {
        std::string out;
        for (int r = 1; r <= cterm.rows; ++r)
            out += text(r, 1, 80) + "\n";
        return out;
    }

    CtermCursor cterm;

private:
    // Feed what came since the last look: the BBS's negotiation left out, 255s undoubled.
    void take()
    {
        std::string bytes;
        std::size_t i = fed_ == 0 && caller_.received.starts_with(NEGOTIATION) ? NEGOTIATION.size() : fed_;
        for (; i < caller_.received.size(); ++i) {
            if (static_cast<uint8_t>(caller_.received[i]) == 255 && i + 1 == caller_.received.size())
                break;  // the pair's second byte is still to come
            bytes += caller_.received[i];
            if (static_cast<uint8_t>(caller_.received[i]) == 255)
                ++i;
        }
        fed_ = i;
        terminal_.feed(as_client_sees(bytes));
        cterm.feed(bytes);
    }

    Caller& caller_;
    VirtualTerminal terminal_;
    std::size_t fed_ = 0;
};

}  // namespace

// Guards against a 25th row written to a 24-row caller (the picture
// scrolls up, the marquee lands on row 24, later frames draw against a
// shifted screen), against the 24-row layout losing the marquee or the
// cursor's row, and against a 25-row caller not getting all 25.
TEST(DoorRows, CallersOf24And25RowsNeverScroll)
{
    for (const int rows : {24, 25}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        const fs::path folder = fs::temp_directory_path() / ("drel-rows-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        {
            Bbs bbs(folder, 1, 30, {REQGEN, "--door", "{drop}"});
            Caller caller(bbs.port(), Client::CTERM, rows);
            CallerGrid grid(caller, rows);
            // The title and its blank row 1 are left out for 24 rows: all is one row up.
            const int up = rows == 24 ? 1 : 0;
            ASSERT_TRUE(grid.wait_for(19 - up, 15, "r e q u e s t  g e n e r a t o r")) << grid.screen();
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (grid.text(rows, 1, 80).find("p r e s s") == std::string::npos && Clock::now() < deadline)
                caller.pump(20);
            EXPECT_NE(grid.text(rows, 1, 80).find("p r e s s"), std::string::npos) << "no marquee on the last row\n"
                                                                                    << grid.screen();
            EXPECT_EQ(grid.glyph(2 - up, 23), 0x2584u) << "the logo's top on the title's row 2\n" << grid.screen();

            // The form draws rows 1 and 25: the bottom one, with fewer cells drawn, is left out.
            caller.type("x", 100);
            ASSERT_TRUE(grid.wait_for(3, 36, "handle:")) << grid.screen();
            caller.pump(1500);
            caller.type("zed", 100);
            ASSERT_TRUE(grid.wait_for(4, 36, "[zed.")) << grid.screen();
            const struct {
                int column, row;
                const char* text;
            } labels[] = {{36, 3, "handle:"}, {36, 6, "bbs you are requesting art for:"}, {36, 9, "sysop of bbs:"},
                          {3, 13, "type of art:"}, {9, 14, "logo (25)"}, {3, 19, "how much will you pay: [$...]"}};
            for (const auto& label : labels)
                EXPECT_EQ(grid.text(label.row, label.column, std::strlen(label.text)), label.text) << grid.screen();
            for (int column = 1; column <= 31; ++column)
                EXPECT_EQ(grid.glyph(1, column), 0x2584u) << "the form's top row, column " << column;
            EXPECT_EQ(grid.cursor().row, 3) << "the cursor after the typed handle";
            EXPECT_EQ(grid.cursor().col, 39);
            EXPECT_TRUE(grid.cursor_visible());

            caller.type("\r\r\r\r\r\r\r\r" + DOWN + DOWN + "\r" + "20\r\r", 120);
            ASSERT_TRUE(grid.wait_for(19 - up, 15, "r e q u e s t  g e n e r a t o r")) << grid.screen();
            ASSERT_TRUE(grid.wait_for(21 - up, 1, grid.text(21 - up, 1, 80))) << grid.screen();
            EXPECT_NE(grid.screen().find("drel.req"), std::string::npos) << grid.screen();
            caller.pump(1500);
            caller.type("xx", 1500);
            ASSERT_TRUE(caller.pump_until_closed(15000));
            ASSERT_TRUE(bbs.wait_ended(2));
            EXPECT_EQ(bbs.exit_code(1), 0);
            EXPECT_FALSE(grid.cterm.scrolled) << "the caller's screen scrolled";
            EXPECT_EQ(read_file(bbs.node(1) / "drel.req").substr(0, 13), "handle: zed\r\n");
        }
        fs::remove_all(folder);
    }
}
