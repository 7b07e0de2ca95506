// What a door says to a CTerm client (SyncTERM and its kin) beyond ANSI-BBS:
// how the client is recognised, its font state report, and the sequences
// that load and select a screen font and give the client's palette and
// font back.
//
// A CTerm client answers the device-attributes request CSI c with
// CSI = 67;84;101;114;109;<version> c ("CTerm" in decimal). CSI = 1 n asks
// for the font state report CSI = 1 ; pF ; pR ; pS0 ; pS1 ; pS2 ; pS3 n:
// pF the first free loadable-font slot, pR the result of the last font
// selection (0 when it worked), pS0 to pS3 the fonts selected for the
// normal, bright, blink and bright-blink cells. DCS CTerm:Font:<slot>:<base64>
// ST loads a font into a slot, its cell height told by its length (4096
// bytes 8x16, 3584 8x14, 2048 8x8); CSI = 3 n asks for the cell size of
// the client's screen mode; CSI 0 ; <slot> SP D
// selects it for normal cells. A selection changes only cells drawn after it.
// Replies are taken only with every number in the range the protocol
// allows (font slots 0-255); any other reply counts as none.
#pragma once
#include "common/base64.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The device-attributes request and the font state query.
constexpr std::string_view DEVICE_ATTRIBUTES_REQUEST = "\x1b[c";
constexpr std::string_view FONT_STATE_QUERY = "\x1b[=1n";
// The caller's size: the cursor sent to the far corner (clients stop it at
// their last row and column), then a cursor position report asked for.
constexpr std::string_view SIZE_QUERY = "\x1b[255;255H\x1b[6n";

struct FontState {
    int first_free_slot = 0;
    int selection_result = 0;
    int selected[4] = {};
};

// Whether a device-attributes reply comes from a CTerm client.
bool is_cterm_attributes(std::string_view reply);

// The font state report in a reply, if it is one.
std::optional<FontState> parse_font_state(std::string_view reply);

// A cursor position report CSI row ; column R with both 1 to 255, if it is one.
struct CursorPosition {
    int row, column;
};
std::optional<CursorPosition> position_of_report(std::string_view reply);

// CTerm's cell size report CSI = 3 ; height ; width n: the height of a
// character cell in pixels (8, 14 or 16 taken), if it is one.
constexpr std::string_view CELL_SIZE_QUERY = "\x1b[=3n";
std::optional<int> cell_height_of_report(std::string_view reply);

// Load a 256-glyph font of 8-pixel rows (bit 7 the leftmost pixel), `height` rows a glyph, into a slot.
std::string cterm_font_upload(int slot, const uint8_t* font, int height);

// Select a font slot for the normal cells (slot 0: the client's code page 437).
std::string cterm_font_select(int slot);

// Give back the client's palette and the font it had for normal cells.
std::string cterm_restore(int normal_font);
