/*
 * Fits a snapshot of the whole screen to the caller's rows and has the shared frame encoder turn
 * the change between two snapshots into bytes. first_shown_row has to judge the whole screen, so
 * it comes before show_rows_from, which shifts the cells in place and loses the row left out.
 * Nothing is kept between calls.
 */
#include "bbs_frame.h"

#include <algorithm>
#include <cstring>

namespace {

// The cells of a row (1-25) that show anything: a glyph, or a background other than black.
int drawn_cells(const FrameSnapshot& snapshot, int row)
{
    int drawn = 0;
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        const uint8_t* cell = snapshot.cells + ((row - 1) * SCREEN_COLUMNS + column) * 2;
        const bool blank_glyph = cell[0] == 0 || cell[0] == ' ' || cell[0] == 0xFF;
        // Bits 4 to 6 are the background: a space with attribute 0x07 is not counted, one with
        // 0x17 is.
        if (!blank_glyph || (cell[1] & 0x70) != 0)
            ++drawn;
    }
    return drawn;
}

bool cursor_on(const FrameSnapshot& snapshot, int row) { return snapshot.cursor_shown && snapshot.cursor_row == row; }

// Whether leaving a row out hides nothing.
bool blank_row(const FrameSnapshot& snapshot, int row) { return drawn_cells(snapshot, row) == 0 && !cursor_on(snapshot, row); }

}  // namespace

void encode_bbs_frame(const FrameSnapshot& before, FrameSnapshot& after, BbsColours colours, Charset charset,
                      std::string& out)
{
    encode_frame_as(before, after, colours == BbsColours::PALETTE ? FrameEncoding::BBS_PALETTE : FrameEncoding::BBS_NEAREST,
                    false, out, charset);
}

int shown_caller_rows(int caller_rows) { return caller_rows == SCREEN_ROWS - 1 ? caller_rows : SCREEN_ROWS; }

int first_shown_row(const FrameSnapshot& whole, int rows)
{
    if (rows >= SCREEN_ROWS)
        return 1;
    if (blank_row(whole, 1))
        return 2;
    if (blank_row(whole, SCREEN_ROWS))
        return 1;
    // Neither row is blank here, so the cursor decides before the cell counts do; on equal counts
    // row 1 stays.
    if (cursor_on(whole, 1))
        return 1;
    if (cursor_on(whole, SCREEN_ROWS))
        return 2;
    return drawn_cells(whole, 1) < drawn_cells(whole, SCREEN_ROWS) ? 2 : 1;
}

void show_rows_from(FrameSnapshot& snapshot, int rows, int first)
{
    constexpr std::size_t ROW_BYTES = SCREEN_COLUMNS * 2;
    const int shown = std::min(rows, SCREEN_ROWS - (first - 1));
    // With `first` 2 source and target overlap, hence memmove.
    std::memmove(snapshot.cells, snapshot.cells + (first - 1) * ROW_BYTES, static_cast<std::size_t>(shown) * ROW_BYTES);
    // Without this the last row would keep its old cells under the shifted picture.
    std::memset(snapshot.cells + shown * ROW_BYTES, 0, SCREEN_BYTES - static_cast<std::size_t>(shown) * ROW_BYTES);
    const int cursor_row = snapshot.cursor_row - (first - 1);
    if (cursor_row < 1 || cursor_row > shown)
        snapshot.cursor_shown = false;
    // A cursor on row 1 with `first` 2 comes to 0: it is hidden above, and its row clamped to 1 to
    // stay in range.
    snapshot.cursor_row = static_cast<uint8_t>(std::clamp(cursor_row, 1, shown));
    snapshot.rows = rows;
}
