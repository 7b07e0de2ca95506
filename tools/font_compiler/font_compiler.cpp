// Compiles a font drawing into a 4096-byte screen font: 256 glyphs of 16
// bytes in code order, one byte per pixel row from the top, bit 7 the
// leftmost pixel. The drawing is a text file of glyphs, each a heading line
// `glyph N 'c'` (N the code, c the character it stands for, as code page 437
// shows it) followed by 16 rows of 8 characters, '#' lit and '.' dark.
// Glyphs come in rising code order and blank lines may separate them.
// Codes 32 to 126 must all be drawn; every code not drawn keeps the glyph of
// the standard font file given beside the drawing.
//
// Given two more file names, it also writes the font for 8x14 and 8x8
// character cells (3584 and 2048 bytes, as EGA modes and a BBS client's
// 80x28, 80x43 and 80x50 modes show), made from the 8x16 glyphs: the
// letters' rows (2 to 12) kept whole in 8x14, the blank top row and the
// two lowest rows merged into their neighbours; in 8x8 each pair of rows
// merged. Where one row of a pair holds the other (a hairline and the
// stroke it joins) the pair is both rows' pixels, so hairlines stay;
// where neither does (the two sides of a round letter's curve) it is the
// fuller row, so the letter's counter stays open. Shades and other patterns that repeat every two
// or four rows keep their first rows instead, so the pattern runs on
// unbroken from cell to cell.
#include "cp437.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int GLYPHS = 256;
constexpr int ROWS = 16;
constexpr int COLUMNS = 8;
constexpr int FIRST_REQUIRED = 32;
constexpr int LAST_REQUIRED = 126;
constexpr std::size_t MAX_ERRORS = 20;

using Font = std::array<uint8_t, GLYPHS * ROWS>;

// The rows of a 16-row glyph each row of a smaller cell is made from.
struct RowPair {
    int first, second;
};
constexpr RowPair ROWS_8X14[14] = {{0, 1},  {2, 2},  {3, 3},  {4, 4},  {5, 5},   {6, 6},   {7, 7},
                                   {8, 8},  {9, 9},  {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 15}};
constexpr RowPair ROWS_8X8[8] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}};

// Whether a glyph's rows repeat every `period` rows.
bool repeats_every(const uint8_t* glyph, int period)
{
    for (int row = period; row < ROWS; ++row)
        if (glyph[row] != glyph[row - period])
            return false;
    return true;
}

// One row for two: both rows' pixels where one holds the other, else the fuller (the lower on a tie).
uint8_t merged_row(uint8_t upper, uint8_t lower)
{
    const auto both = static_cast<uint8_t>(upper | lower);
    if (both == upper || both == lower)
        return both;
    return std::popcount(upper) > std::popcount(lower) ? upper : lower;
}

// The font for a smaller cell, one row of it from each pair of rows.
template <std::size_t HEIGHT>
std::vector<uint8_t> smaller_font(const Font& font, const RowPair (&rows)[HEIGHT])
{
    std::vector<uint8_t> out;
    for (int code = 0; code < GLYPHS; ++code) {
        const uint8_t* glyph = font.data() + code * ROWS;
        const bool pattern = repeats_every(glyph, 2) || repeats_every(glyph, 4);
        for (std::size_t row = 0; row < HEIGHT; ++row)
            out.push_back(pattern ? glyph[row] : merged_row(glyph[rows[row].first], glyph[rows[row].second]));
    }
    return out;
}

// Write bytes to a file; false with a message where that fails.
bool write_font(const char* name, const uint8_t* bytes, std::size_t count)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    out.close();
    if (!out)
        std::fprintf(stderr, "font_compiler: %s: cannot write\n", name);
    return static_cast<bool>(out);
}

struct Parse {
    Font font{};
    std::array<bool, GLYPHS> drawn{};
    std::vector<std::string> errors;
};

// Read a whole file as bytes; false if it cannot be opened.
bool read_file(const char* name, std::string& data)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    data = all.str();
    return true;
}

// Split text into lines without their line ends (LF or CR LF).
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Parse a heading line into its code; an error text if it is not one.
std::string parse_heading(const std::string& line, int& code)
{
    const std::string keyword = "glyph ";
    if (line.compare(0, keyword.size(), keyword) != 0)
        return "expected a heading `glyph N 'c'`";
    std::size_t at = keyword.size();
    std::size_t digits = 0;
    code = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 4) {
        code = code * 10 + (line[at++] - '0');
        ++digits;
    }
    if (digits == 0 || code >= GLYPHS)
        return "the glyph code must be a number from 0 to 255";
    if (line.compare(at, 2, " '") != 0)
        return "expected the character in quotes after the code";
    at += 2;
    char32_t shown = 0;
    const std::size_t length = decode_utf8(line.substr(at), shown);
    if (length == 0 || line.substr(at + length) != "'")
        return "expected one character in quotes after the code";
    if (unicode_to_cp437(shown) != code && cp437_to_unicode[code] != shown)
        return "the quoted character is not the one of code " + std::to_string(code);
    return "";
}

// Turn a row drawing into its byte; an error text if it is malformed.
std::string parse_row(const std::string& line, uint8_t& bits)
{
    if (line.size() != COLUMNS)
        return "a glyph row has " + std::to_string(line.size()) + " characters, expected 8 of '#' and '.'";
    bits = 0;
    for (int column = 0; column < COLUMNS; ++column) {
        if (line[column] == '#')
            bits |= 0x80 >> column;
        else if (line[column] != '.')
            return "a glyph row may hold only '#' and '.'";
    }
    return "";
}

// Note an error at a line of the drawing.
void report(Parse& parse, const char* name, std::size_t line, const std::string& what)
{
    parse.errors.push_back(std::string(name) + ":" + std::to_string(line) + ": " + what);
}

// Parse the drawing over the standard font.
Parse parse_drawing(const char* name, const std::string& text, const Font& standard)
{
    Parse parse;
    parse.font = standard;
    const std::vector<std::string> lines = split_lines(text);
    int last_code = -1;
    std::size_t at = 0;
    while (at < lines.size() && parse.errors.size() < MAX_ERRORS) {
        if (lines[at].find_first_not_of(" \t") == std::string::npos) {
            ++at;
            continue;
        }
        const std::size_t heading_line = at + 1;
        int code = 0;
        std::string error = parse_heading(lines[at], code);
        ++at;
        if (error.empty() && code <= last_code)
            error = "glyph " + std::to_string(code) + " comes after glyph " + std::to_string(last_code) +
                    "; glyphs go in rising code order, each once";
        if (!error.empty()) {
            report(parse, name, heading_line, error);
            while (at < lines.size() && lines[at].compare(0, 6, "glyph ") != 0)
                ++at;
            continue;
        }
        last_code = code;
        parse.drawn[code] = true;
        for (int row = 0; row < ROWS; ++row, ++at) {
            uint8_t bits = 0;
            if (at >= lines.size() || lines[at].compare(0, 6, "glyph ") == 0) {
                report(parse, name, at + 1, "glyph " + std::to_string(code) + " has " + std::to_string(row) +
                                                " rows, expected 16");
                break;
            }
            error = parse_row(lines[at], bits);
            if (!error.empty())
                report(parse, name, at + 1, error);
            parse.font[code * ROWS + row] = bits;
        }
    }
    for (int code = FIRST_REQUIRED; code <= LAST_REQUIRED && parse.errors.empty(); ++code)
        if (!parse.drawn[code])
            report(parse, name, lines.size(), "glyph " + std::to_string(code) + " is missing; codes 32 to 126 must all be drawn");
    return parse;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: font_compiler DRAWING.font STANDARD.fnt OUT.fnt [OUT-8x14.fnt OUT-8x8.fnt]\n");
        return 2;
    }
    std::string standard_bytes;
    if (!read_file(argv[2], standard_bytes) || standard_bytes.size() < GLYPHS * ROWS) {
        std::fprintf(stderr, "font_compiler: %s: cannot read a 4096-byte standard font\n", argv[2]);
        return 1;
    }
    Font standard{};
    for (std::size_t i = 0; i < standard.size(); ++i)
        standard[i] = static_cast<uint8_t>(standard_bytes[i]);

    std::string text;
    if (!read_file(argv[1], text)) {
        std::fprintf(stderr, "font_compiler: %s: cannot open\n", argv[1]);
        return 1;
    }
    const Parse parse = parse_drawing(argv[1], text, standard);
    for (const std::string& error : parse.errors)
        std::fprintf(stderr, "%s\n", error.c_str());
    if (!parse.errors.empty())
        return 1;

    if (!write_font(argv[3], parse.font.data(), parse.font.size()))
        return 1;
    if (argc == 6) {
        const std::vector<uint8_t> font14 = smaller_font(parse.font, ROWS_8X14);
        const std::vector<uint8_t> font8 = smaller_font(parse.font, ROWS_8X8);
        if (!write_font(argv[4], font14.data(), font14.size()) || !write_font(argv[5], font8.data(), font8.size()))
            return 1;
    }
    return 0;
}
