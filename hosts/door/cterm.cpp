// CTerm sequences: replies are matched as whole strings of decimal
// parameters; the font goes out as one DCS string.
#include "cterm.h"

#include "console.h"

#include <charconv>
#include <vector>

namespace {

constexpr unsigned MAX_PARAMETER = 65535;
constexpr int MAX_FONT_SLOT = 255;
constexpr unsigned MAX_SIZE = 255;  // the corner the cursor was sent to

// The decimal parameters of a reply ESC [ = p1 ; p2 ... final, if it is one.
std::optional<std::vector<int>> private_parameters(std::string_view reply, char final)
{
    // Four bytes are the prefix and the final alone; the empty rest then fails in from_chars, so a
    // list that is returned has at least one number.
    if (reply.size() < 4 || reply.substr(0, 3) != "\x1b[=" || reply.back() != final)
        return std::nullopt;
    std::string_view rest = reply.substr(3, reply.size() - 4);
    std::vector<int> numbers;
    while (true) {
        unsigned value = 0;  // unsigned: a sign is no parameter
        const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        // Digits too many for an unsigned fail in from_chars itself; the limit keeps the cast to
        // int below exact.
        if (failure != std::errc{} || value > MAX_PARAMETER)
            return std::nullopt;
        numbers.push_back(static_cast<int>(value));
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (rest.empty())
            return numbers;
        if (rest.front() != ';')
            return std::nullopt;
        // A trailing ';' leaves nothing for the next round, where from_chars fails, so "1;" is
        // refused as a whole.
        rest.remove_prefix(1);
    }
}

}  // namespace

bool is_cterm_attributes(std::string_view reply)
{
    const auto numbers = private_parameters(reply, 'c');
    static constexpr int cterm[5] = {67, 84, 101, 114, 109};
    // Numbers past the fifth, such as the version, are accepted unread, so any version matches.
    if (!numbers || numbers->size() < 5)
        return false;
    for (int i = 0; i < 5; ++i)
        if ((*numbers)[static_cast<std::size_t>(i)] != cterm[i])
            return false;
    return true;
}

std::optional<FontState> parse_font_state(std::string_view reply)
{
    const auto numbers = private_parameters(reply, 'n');
    // The cell size report ends in 'n' as well; the leading 1 and the count of seven keep the two
    // apart, and make n[1] to n[6] below valid to read.
    if (!numbers || numbers->size() != 7 || (*numbers)[0] != 1)
        return std::nullopt;
    // Slots are 0 to 255 (0 the client's own font, so never a free one);
    // a selection worked (0), failed (1) or was never asked for (99).
    const std::vector<int>& n = *numbers;
    const auto slot = [](int value) { return value >= 0 && value <= MAX_FONT_SLOT; };
    if (n[1] < 1 || !slot(n[1]) || (n[2] != 0 && n[2] != 1 && n[2] != 99))
        return std::nullopt;
    FontState state;
    state.first_free_slot = n[1];
    state.selection_result = n[2];
    // The selected fonts are n[3] to n[6], the last four of the seven; one out of range discards
    // the whole report.
    for (std::size_t i = 0; i < 4; ++i) {
        if (!slot(n[3 + i]))
            return std::nullopt;
        state.selected[i] = n[3 + i];
    }
    return state;
}

std::optional<CursorPosition> position_of_report(std::string_view reply)
{
    // The shortest report, ESC [ 1 ; 1 R, has six bytes.
    if (reply.size() < 6 || reply.substr(0, 2) != "\x1b[" || reply.back() != 'R')
        return std::nullopt;
    // Two bytes of prefix and the final go: ESC [24;80R has 8 bytes and leaves the 5 of "24;80".
    std::string_view rest = reply.substr(2, reply.size() - 3);
    int numbers[2] = {};
    for (int i = 0; i < 2; ++i) {
        unsigned value = 0;
        const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (failure != std::errc{} || value < 1 || value > MAX_SIZE)
            return std::nullopt;
        numbers[i] = static_cast<int>(value);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        // Only the first number must be followed by ';'. Whatever follows the second is caught
        // after the loop, so a third parameter makes the reply no report.
        if (i == 0 && (rest.empty() || rest.front() != ';'))
            return std::nullopt;
        if (i == 0)
            rest.remove_prefix(1);
    }
    if (!rest.empty())
        return std::nullopt;
    return CursorPosition{numbers[0], numbers[1]};
}

std::optional<int> cell_height_of_report(std::string_view reply)
{
    const auto numbers = private_parameters(reply, 'n');
    // Here the leading number is 3 and the width must be 8, as the fonts sent have 8-pixel rows; a
    // reply of 3;16;8 gives 16.
    if (!numbers || numbers->size() != 3 || (*numbers)[0] != 3 || (*numbers)[2] != 8)
        return std::nullopt;
    const int height = (*numbers)[1];
    return height == 16 || height == 14 || height == 8 ? std::optional<int>(height) : std::nullopt;
}

std::string cterm_font_upload(int slot, const uint8_t* font, int height)
{
    // `font` must hold 256 * height bytes, one byte a row: 3584 for a height of 14. The client
    // tells the height from that length alone, so a wrong one would load as another cell size.
    return "\x1bPCTerm:Font:" + std::to_string(slot) + ":" + base64(font, static_cast<std::size_t>(256 * height)) +
           "\x1b\\";
}

// Cells already on the screen keep their old font, which is why the door's font_changes clears its
// record of the shown picture after a selection, forcing a repaint.
std::string cterm_font_select(int slot) { return "\x1b[0;" + std::to_string(slot) + " D"; }

// OSC 104 without an index resets the whole palette. The door passes slot 0 when the client never
// reported its fonts.
std::string cterm_restore(int normal_font) { return "\x1b]104\x1b\\" + cterm_font_select(normal_font); }

