// Frames for a terminal: what the terminal shows of the model, and the
// bytes that take it from one frame to the next.
//
// A FrameSnapshot is one displayed frame: the 80x25 cells, the 16 text
// colours as 8-bit red, green, blue (the DAC entries of colour_palette_entry
// scaled from 6 bits), the cursor, the blink phase and the terminal's size.
// The screen sits centred in the terminal; a terminal smaller than 80x25
// shows the top-left part that fits and a notice on its last line.
// Terminal rows and columns here count from 0.
//
// encode_frame writes the bytes that turn a terminal showing `before` into
// one showing `after`: only the cells whose look changed, the changed
// palette entries (palette mode), the border around the screen when its
// colour changed, and the cursor; nothing at all when
// nothing visible changed. A snapshot that is not `valid` (nothing known of
// the terminal) or a change of size gives a full repaint.
#pragma once
#include "common/clock.h"
#include "console.h"
#include "raster.h"
#include "terminal_charset.h"

#include <cstdint>
#include <string>

enum class ColourMode {
    TRUECOLOR,    // SGR 38;2 / 48;2 with the model's colours
    COLOURS_256,  // SGR 38;5 / 48;5, nearest of the xterm colour cube and greys
    PALETTE_16,   // SGR 30-37/90-97, 40-47 and the 16 entries set by OSC 4
    PLAIN_16,     // SGR 30-37/90-97, 40-47: the nearest of the terminal's own 16 colours
    PLAIN_16_BOLD_BLINK,  // PLAIN_16 where bright is SGR 1 (foreground) and SGR 5 (background), as Eterm draws it
    CONSOLE_PALETTE,  // PALETTE_16 on the Linux console: the entries set by ESC ] P n rrggbb
};

struct FrameSnapshot {
    bool valid = false;
    int columns = SCREEN_COLUMNS;  // the terminal's size
    int rows = SCREEN_ROWS;
    uint8_t cells[SCREEN_BYTES] = {};
    uint8_t colours[16][3] = {};
    bool cursor_shown = false;
    uint8_t cursor_column = 1;  // 1-80
    uint8_t cursor_row = 1;     // 1-25
    bool blink_on = true;       // always true when no cell blinks
    bool blinking_cells = false;  // a shown cell has the blink bit
    // The terminal's pen after the frame, filled in by encode_frame.
    uint32_t pen_fg = 0;
    uint32_t pen_bg = 0;
    bool pen_blink = false;
    // The colours' values (16 foregrounds, 8 backgrounds) as encode_frame
    // last worked them out, kept until the colours or the way they are sent
    // change: the 256-colour search is dear.
    mutable int values_encoding = -1;
    mutable uint8_t valued_colours[16][3] = {};
    mutable uint32_t values[24] = {};
};

// Where the 80x25 screen lies in a terminal of a given size.
struct FrameLayout {
    int left, top;            // terminal position of cell (1, 1)
    int shown_columns, shown_rows;
    bool notice;              // the terminal is too small: notice on its last row
};

FrameLayout frame_layout(int columns, int rows);

// Copy the model into a snapshot for a frame and a terminal size.
void take_snapshot(const Display& state, int columns, int rows, int64_t frame, FrameSnapshot& snapshot);

// Whether two snapshots show the same thing (pen aside).
bool same_picture(const FrameSnapshot& a, const FrameSnapshot& b);

// Append the bytes from `before` to `after`; sets after's pen.
// `synchronized` brackets a non-empty frame with mode 2026. The cells
// around the screen (a terminal larger than 80x25) show the border, text
// colour 0, as the VGA does. `charset` is the terminal's (terminal_charset.h).
// A full repaint gives the cursor the PC's blinking shape (`cursor`): an
// underline (DECSCUSR 3), or a block (DECSCUSR 1) for a terminal whose
// underline does not show; KEPT leaves the terminal's own shape.
// A full block goes out as a space on its colour wherever the background
// can take that colour (a font's block can leave gaps between rows), except
// under the shown cursor, where the terminal draws its cursor over the glyph.
enum class CursorShape { KEPT, UNDERLINE, BLOCK };
void encode_frame(const FrameSnapshot& before, FrameSnapshot& after, ColourMode mode, bool synchronized,
                  std::string& out, Charset charset = Charset::UTF8, CursorShape cursor = CursorShape::UNDERLINE);

// What the bytes are for: a colour mode of a terminal, or one of the two
// ANSI-BBS flavours (door/bbs_frame.h): code page 437 bytes (or, with
// `charset` UTF-8, the glyphs as UTF-8), SGR 1 for bright and 5 for blink,
// no private modes but the cursor's visibility.
enum class FrameEncoding {
    TRUECOLOR,
    COLOURS_256,
    PALETTE_16,
    PLAIN_16,
    PLAIN_16_BOLD_BLINK,
    CONSOLE_PALETTE,
    BBS_NEAREST,
    BBS_PALETTE
};

// encode_frame for any encoding.
void encode_frame_as(const FrameSnapshot& before, FrameSnapshot& after, FrameEncoding encoding, bool synchronized,
                     std::string& out, Charset charset);

// The notice shown on the last row of a terminal smaller than 80x25.
std::string small_terminal_notice(int columns, int rows);
