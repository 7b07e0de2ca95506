// Checks the built Broadway font against the standard VGA font it extends,
// and runs the font compiler on small drawings to see its errors point at
// the right line. A drawing here is a list of lines; a valid one draws every
// glyph from 32 to 126 blank, one heading and 16 rows each, so glyph N's
// heading is line 17 * (N - 32) + 1.
#include "process_scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read_bytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> glyph(const std::vector<uint8_t>& font, int code)
{
    return {font.begin() + code * 16, font.begin() + code * 16 + 16};
}

std::vector<std::string> blank_drawing()
{
    std::vector<std::string> lines;
    for (int code = 32; code <= 126; ++code) {
        lines.push_back("glyph " + std::to_string(code) + " '" + std::string(1, static_cast<char>(code)) + "'");
        for (int row = 0; row < 16; ++row)
            lines.push_back("........");
    }
    return lines;
}

struct Compiled {
    int status;
    std::string errors;
    std::vector<uint8_t> output;
};

Compiled compile(const std::vector<std::string>& lines, const std::string& standard = STANDARD_FNT)
{
    // Tests may run at once in separate processes: each gets files of its own.
    const std::string dir = process_scratch() + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(dir);
    const std::string source = dir + "drawing.font", out = dir + "drawing.fnt", errors = dir + "drawing.err";
    std::remove(out.c_str());
    std::ofstream text(source, std::ios::binary);
    for (const std::string& line : lines)
        text << line << '\n';
    text.close();
    const std::string command = std::string("'") + FONT_COMPILER + "' '" + source + "' '" + standard + "' '" + out +
                                "' 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    return {status, read_text(errors), read_bytes(out)};
}

// Guards against a font of the wrong size, which reqgen refuses to load.
TEST(BroadwayFont, IsOneFontImage)
{
    EXPECT_EQ(read_bytes(BROADWAY_FNT).size(), 4096u);
    ASSERT_EQ(read_bytes(STANDARD_FNT).size(), 4096u);
}

// Guards against the drawing leaking into codes that must keep the VGA shapes.
TEST(BroadwayFont, KeepsStandardGlyphsOutsideTheDrawnRange)
{
    const std::vector<uint8_t> font = read_bytes(BROADWAY_FNT), standard = read_bytes(STANDARD_FNT);
    ASSERT_EQ(font.size(), 4096u);
    ASSERT_EQ(standard.size(), 4096u);
    for (int code = 0; code < 256; ++code)
        if (code < 32 || code > 126) {
            EXPECT_EQ(glyph(font, code), glyph(standard, code)) << "code " << code;
        }
}

// Guards against letters, digits or signs left undrawn or left standard.
TEST(BroadwayFont, DrawsEveryPrintableCharacter)
{
    const std::vector<uint8_t> font = read_bytes(BROADWAY_FNT), standard = read_bytes(STANDARD_FNT);
    ASSERT_EQ(font.size(), 4096u);
    ASSERT_EQ(standard.size(), 4096u);
    const std::vector<uint8_t> blank(16, 0);
    EXPECT_EQ(glyph(font, 32), blank);
    for (int code = 33; code <= 126; ++code) {
        EXPECT_NE(glyph(font, code), blank) << "code " << code;
        EXPECT_NE(glyph(font, code), glyph(standard, code)) << "code " << code;
    }
}

// Guards against rows landing at the wrong code, the wrong row or mirrored.
TEST(FontCompiler, PlacesRowsLeftmostPixelInBitSeven)
{
    std::vector<std::string> lines = blank_drawing();
    const int heading = 17 * ('A' - 32);
    lines[heading + 1] = "#.......";
    lines[heading + 16] = "..##...#";
    const Compiled run = compile(lines);
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.output.size(), 4096u);
    const std::vector<uint8_t> standard = read_bytes(STANDARD_FNT);
    std::vector<uint8_t> expected(16, 0);
    expected[0] = 0x80;
    expected[15] = 0x31;
    EXPECT_EQ(glyph(run.output, 'A'), expected);
    EXPECT_EQ(glyph(run.output, 200), glyph(standard, 200));
}

// Guards against malformed drawings compiling silently or blaming the wrong line.
TEST(FontCompiler, ReportsMalformedDrawingsByLine)
{
    struct Case {
        std::size_t line;  // 1-based line to replace, 0 to drop glyph 126
        std::string replacement;
        std::string expected;
    };
    const Case cases[] = {
        {3, "#######", "drawing.font:3: a glyph row has 7 characters"},
        {5, "###x....", "drawing.font:5: a glyph row may hold only '#' and '.'"},
        {18, "glyph 33 'A'", "drawing.font:18: the quoted character is not the one of code 33"},
        {18, "glyph 32 ' '", "drawing.font:18: glyph 32 comes after glyph 32"},
        {18, "glyf 33 '!'", "drawing.font:18: expected a heading"},
        {18, "glyph 300 '!'", "drawing.font:18: the glyph code must be a number from 0 to 255"},
        {12, "glyph 33 '!'", "drawing.font:12: glyph 32 has 10 rows, expected 16"},
        {0, "", "glyph 126 is missing"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> lines = blank_drawing();
        if (test.line == 0)
            lines.resize(lines.size() - 17);
        else
            lines[test.line - 1] = test.replacement;
        const Compiled run = compile(lines);
        EXPECT_NE(run.status, 0) << test.expected;
        EXPECT_NE(run.errors.find(test.expected), std::string::npos) << run.errors;
        EXPECT_TRUE(run.output.empty()) << test.expected;
    }
}

// Guards against a short standard font giving a font with garbage glyphs.
TEST(FontCompiler, RefusesAShortStandardFont)
{
    const std::string short_font = process_scratch() + "/short.fnt";
    std::ofstream(short_font, std::ios::binary) << std::string(4095, '\0');
    const Compiled run = compile(blank_drawing(), short_font);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find("cannot read a 4096-byte standard font"), std::string::npos) << run.errors;
    EXPECT_TRUE(run.output.empty());
}

}  // namespace

// A standard font built with a code left empty or a glyph from the wrong
// place: psf_font must refuse a code no font gives, a replacement font that
// lacks a listed code, and a layout claim that contradicts the font's table.
TEST(PsfFont, RefusesFontsThatLeaveACodeWithoutItsGlyph)
{
    const std::string fonts = CONSOLE_FONTS;
    struct Case {
        const char* what;
        std::string sources;
        const char* message;
    };
    const Case cases[] = {
        {"code page 865 alone leaves cent, yen and the guillemet", "--font " + fonts + "/cp865-8x16.psf.gz --layout 865",
         "no font gives a glyph for code 155"},
        {"a replacement without the code (peseta)", "--font " + fonts + "/cp865-8x16.psf.gz --layout 865 --font " +
                                                         fonts + "/cp857-8x16.psf.gz --codes 143,158",
         "has no glyph for code 158"},
        {"a layout given for a font with a Unicode table", "--font " + fonts + "/cp857-8x16.psf.gz --layout 865",
         "has a Unicode table"},
        {"a font without a table and no layout", "--font " + fonts + "/cp865-8x16.psf.gz", "has no Unicode table"},
    };
    const std::string dir = std::filesystem::temp_directory_path() / ("psf_font_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = dir + "/log";
        const std::string command = std::string("'") + PSF_FONT + "' '" + dir + "/f.cpp' '" + dir + "/f.fnt' " +
                                    c.sources + " 2>'" + log + "'";
        EXPECT_NE(std::system(command.c_str()), 0);
        std::ifstream in(log);
        const std::string error((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}
