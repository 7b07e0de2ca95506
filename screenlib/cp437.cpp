// The code page 437 table, its inverse (the 256 pairs sorted by code point,
// searched by binary search) and the UTF-8 encoder and decoder beside it.
#include "cp437.h"

#include <algorithm>
#include <array>
#include <utility>

// Translates between character codes, Unicode code points and UTF-8 bytes. The table is indexed by
// code and is the only source of the mapping: the reverse lookup is sorted out of it on first use,
// so an edited entry changes both directions. The UTF-8 pair does not consult the table, so a
// decoded code point may still have no code here.
const char32_t cp437_to_unicode[256] = {
    U'\x0000', U'\x263A', U'\x263B', U'\x2665', U'\x2666', U'\x2663', U'\x2660', U'\x2022',
    U'\x25D8', U'\x25CB', U'\x25D9', U'\x2642', U'\x2640', U'\x266A', U'\x266B', U'\x263C',
    U'\x25BA', U'\x25C4', U'\x2195', U'\x203C', U'\x00B6', U'\x00A7', U'\x25AC', U'\x21A8',
    U'\x2191', U'\x2193', U'\x2192', U'\x2190', U'\x221F', U'\x2194', U'\x25B2', U'\x25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\x0027',
    U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7',
    U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G',
    U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W',
    U'X', U'Y', U'Z', U'[', U'\x005C', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g',
    U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w',
    U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\x2302',
    U'\x00C7', U'\x00FC', U'\x00E9', U'\x00E2', U'\x00E4', U'\x00E0', U'\x00E5', U'\x00E7',
    U'\x00EA', U'\x00EB', U'\x00E8', U'\x00EF', U'\x00EE', U'\x00EC', U'\x00C4', U'\x00C5',
    U'\x00C9', U'\x00E6', U'\x00C6', U'\x00F4', U'\x00F6', U'\x00F2', U'\x00FB', U'\x00F9',
    U'\x00FF', U'\x00D6', U'\x00DC', U'\x00A2', U'\x00A3', U'\x00A5', U'\x20A7', U'\x0192',
    U'\x00E1', U'\x00ED', U'\x00F3', U'\x00FA', U'\x00F1', U'\x00D1', U'\x00AA', U'\x00BA',
    U'\x00BF', U'\x2310', U'\x00AC', U'\x00BD', U'\x00BC', U'\x00A1', U'\x00AB', U'\x00BB',
    U'\x2591', U'\x2592', U'\x2593', U'\x2502', U'\x2524', U'\x2561', U'\x2562', U'\x2556',
    U'\x2555', U'\x2563', U'\x2551', U'\x2557', U'\x255D', U'\x255C', U'\x255B', U'\x2510',
    U'\x2514', U'\x2534', U'\x252C', U'\x251C', U'\x2500', U'\x253C', U'\x255E', U'\x255F',
    U'\x255A', U'\x2554', U'\x2569', U'\x2566', U'\x2560', U'\x2550', U'\x256C', U'\x2567',
    U'\x2568', U'\x2564', U'\x2565', U'\x2559', U'\x2558', U'\x2552', U'\x2553', U'\x256B',
    U'\x256A', U'\x2518', U'\x250C', U'\x2588', U'\x2584', U'\x258C', U'\x2590', U'\x2580',
    U'\x03B1', U'\x00DF', U'\x0393', U'\x03C0', U'\x03A3', U'\x03C3', U'\x00B5', U'\x03C4',
    U'\x03A6', U'\x0398', U'\x03A9', U'\x03B4', U'\x221E', U'\x03C6', U'\x03B5', U'\x2229',
    U'\x2261', U'\x00B1', U'\x2265', U'\x2264', U'\x2320', U'\x2321', U'\x00F7', U'\x2248',
    U'\x00B0', U'\x2219', U'\x00B7', U'\x221A', U'\x207F', U'\x00B2', U'\x25A0', U'\x00A0',
};

namespace {

// (code point, code) pairs sorted by code point, for the reverse lookup.
std::array<std::pair<char32_t, uint8_t>, 256> sorted_by_code_point()
{
    std::array<std::pair<char32_t, uint8_t>, 256> pairs{};
    for (int code = 0; code < 256; ++code)
        pairs[static_cast<std::size_t>(code)] = {cp437_to_unicode[code], static_cast<uint8_t>(code)};
    // Pairs compare by code point first and by code second, the same order the binary search
    // relies on.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace

int unicode_to_cp437(char32_t code_point)
{
    // Built once, on the first call, and kept for later lookups.
    static const auto pairs = sorted_by_code_point();
    // Code 0 makes the key the smallest possible pair for its code point, so the search cannot
    // step past a match: {U+00E9, 0} lands on {U+00E9, 0x82}.
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair<char32_t, uint8_t>{code_point, 0});
    // A code point absent from the table lands on the next larger one, or on the end: U+0100 stops
    // at U+0192, so equality must be checked.
    if (it == pairs.end() || it->first != code_point)
        return -1;
    return it->second;
}

// The range of the value alone picks the length, one to four bytes; surrogates are not filtered
// here.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+263A splits into 2, 0x18 and 0x3A, giving E2 98 BA.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t decode_utf8(std::string_view text, char32_t& code_point)
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The high bits of the lead byte give the length; a stray continuation byte (0x80 to 0xBF) or
    // a lead from 0xF8 up gives 0.
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || text.size() < length)
        return 0;
    // The shift leaves the lead's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
    // One byte is taken whole, since 0x3F would turn 'A' (0x41) into 1.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length, the least value that needs that many bytes: C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    // Stored only on success; after a return of 0 the caller's variable is unchanged.
    code_point = code;
    return length;
}
