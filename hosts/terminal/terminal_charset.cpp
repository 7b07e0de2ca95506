// Code page 437 in one-byte terminal character sets: a stand-in table for
// what Latin-1 lacks, over the Unicode forms of cp437.h.
#include "terminal_charset.h"

#include "cp437.h"

#include <cctype>
#include <iterator>
#include <string>

namespace {

constexpr NarrowGlyph text(char byte) { return {NarrowGlyph::TEXT, static_cast<uint8_t>(byte)}; }
constexpr NarrowGlyph line(char byte) { return {NarrowGlyph::LINE, static_cast<uint8_t>(byte)}; }

// Stand-ins for the glyphs of the control codes 0-31: look-alikes in ASCII
// or DEC Special Graphics (` diamond, ~ bullet, m corner).
constexpr NarrowGlyph control_stand_ins[32] = {
    text(' '), text('o'), text('o'), text('v'), line('`'), text('*'), text('*'), line('~'),
    text('#'), text('o'), text('#'), text('o'), text('+'), text('d'), text('d'), text('*'),
    text('>'), text('<'), text('|'), text('!'), text('P'), text('S'), text('_'), text('|'),
    text('^'), text('v'), text('>'), text('<'), line('m'), text('-'), text('^'), text('v'),
};

// DEC Special Graphics for the box characters 0xB3-0xDA, one entry a
// character in code page order; double lines as single ones.
constexpr struct BoxLine {
    uint8_t character;
    char line;  // its DEC Special Graphics letter
} box_lines[] = {
    {0xB3, 'x'},  // │
    {0xB4, 'u'},  // ┤
    {0xB5, 'u'},  // ╡
    {0xB6, 'u'},  // ╢
    {0xB7, 'k'},  // ╖
    {0xB8, 'k'},  // ╕
    {0xB9, 'u'},  // ╣
    {0xBA, 'x'},  // ║
    {0xBB, 'k'},  // ╗
    {0xBC, 'j'},  // ╝
    {0xBD, 'j'},  // ╜
    {0xBE, 'j'},  // ╛
    {0xBF, 'k'},  // ┐
    {0xC0, 'm'},  // └
    {0xC1, 'v'},  // ┴
    {0xC2, 'w'},  // ┬
    {0xC3, 't'},  // ├
    {0xC4, 'q'},  // ─
    {0xC5, 'n'},  // ┼
    {0xC6, 't'},  // ╞
    {0xC7, 't'},  // ╟
    {0xC8, 'm'},  // ╚
    {0xC9, 'l'},  // ╔
    {0xCA, 'v'},  // ╩
    {0xCB, 'w'},  // ╦
    {0xCC, 't'},  // ╠
    {0xCD, 'q'},  // ═
    {0xCE, 'n'},  // ╬
    {0xCF, 'v'},  // ╧
    {0xD0, 'v'},  // ╨
    {0xD1, 'w'},  // ╤
    {0xD2, 'w'},  // ╥
    {0xD3, 'm'},  // ╙
    {0xD4, 'm'},  // ╘
    {0xD5, 'l'},  // ╒
    {0xD6, 'l'},  // ╓
    {0xD7, 'n'},  // ╫
    {0xD8, 'n'},  // ╪
    {0xD9, 'j'},  // ┘
    {0xDA, 'l'},  // ┌
};

constexpr bool box_lines_in_order()
{
    for (size_t n = 0; n < std::size(box_lines); ++n)
        if (box_lines[n].character != 0xB3 + n)
            return false;
    return std::size(box_lines) == 0xDA - 0xB3 + 1;
}
static_assert(box_lines_in_order(), "one box line a character, 0xB3 to 0xDA in order");

// Stand-ins for the Greek letters and symbols 0xE0-0xFF that Latin-1 lacks
// (0 where Latin-1 has the character); { pi, z >=, y <=, ` diamond in DEC.
constexpr char symbol_stand_ins[32] = {
    'a', 0,   'G', '{', 'E', 's', 0,   't', 'O', 'O', 'O', 'd', '8', 'o', 'e', 'n',
    '=', 0,   'z', 'y', '|', '|', 0,   '~', 0,   '\xB7', 0, 'v', 'n', 0,   '`', 0,
};

// A character set's name in lower case without '-' and '_': "UTF-8" is "utf8".
std::string folded_name(std::string_view name)
{
    std::string folded;
    for (char c : name)
        if (c != '-' && c != '_')
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

NarrowGlyph stand_in(uint8_t character)
{
    if (character < 32)
        return control_stand_ins[character];
    if (character >= 0xB3 && character <= 0xDA)
        return line(box_lines[character - 0xB3].line);
    if (character >= 0xDB && character <= 0xDF)
        return {NarrowGlyph::SOLID, ' '};  // full and half blocks: frames of blocks stay whole
    if (character >= 0xB0 && character <= 0xB2)
        return line('a');  // shades: the checkerboard
    if (character >= 0xE0 && symbol_stand_ins[character - 0xE0] != '\0') {
        const char c = symbol_stand_ins[character - 0xE0];
        return c == '{' || c == 'z' || c == 'y' || c == '`' ? line(c) : text(c);
    }
    switch (character) {
    case 0x7F: return text('^');
    case 0x9E: return text('P');
    case 0x9F: return text('f');
    case 0xA9: return text('-');
    default: return text('?');
    }
}

}  // namespace

NarrowGlyph narrow_glyph(uint8_t character, Charset charset)
{
    if (charset == Charset::CP437)
        return character >= 32 && character != 0x7F ? text(static_cast<char>(character)) : stand_in(character);
    const char32_t code_point = cp437_to_unicode[character];
    if ((code_point >= 0x20 && code_point < 0x7F) || (code_point >= 0xA0 && code_point <= 0xFF))
        return text(static_cast<char>(code_point));
    return stand_in(character);
}

Charset charset_named(const char* name, Charset fallback)
{
    if (!name)
        return fallback;
    const std::string folded = folded_name(name);
    if (folded == "utf8")
        return Charset::UTF8;
    if (folded == "latin1" || folded == "iso88591")
        return Charset::LATIN1;
    if (folded == "cp437" || folded == "ibm437")
        return Charset::CP437;
    return fallback;
}

bool codeset_is_utf8(std::string_view codeset)
{
    return folded_name(codeset) == "utf8";
}
