// Code page 437 in one-byte terminal character sets: the box lines, the
// Latin-1 letters and the stand-ins, and that nothing sent is a control.
#include "terminal/terminal_charset.h"

#include <gtest/gtest.h>

namespace {

// Every character goes out as a byte the terminal prints, never one it acts on (C0, DEL, C1).
TEST(TerminalCharset, NoCharacterBecomesAControl)
{
    for (Charset charset : {Charset::LATIN1, Charset::CP437})
        for (int c = 0; c < 256; ++c) {
            const NarrowGlyph glyph = narrow_glyph(static_cast<uint8_t>(c), charset);
            EXPECT_GE(glyph.byte, 0x20) << c;
            EXPECT_NE(glyph.byte, 0x7F) << c;
            if (charset == Charset::LATIN1 || glyph.set == NarrowGlyph::LINE) {
                EXPECT_FALSE(glyph.byte >= 0x80 && glyph.byte < 0xA0) << c;
            }
            if (glyph.set == NarrowGlyph::LINE) {
                EXPECT_TRUE(glyph.byte >= 0x5F && glyph.byte <= 0x7E) << c << " is no DEC Special Graphics character";
            }
        }
}

// The characters a frame and a label are made of land on the right glyph.
TEST(TerminalCharset, FramesAndLettersKeepTheirShape)
{
    struct Case {
        uint8_t cp437;
        Charset charset;
        NarrowGlyph::Set set;
        uint8_t byte;
    } cases[] = {
        {0xC9, Charset::LATIN1, NarrowGlyph::LINE, 'l'},   // double top-left corner
        {0xBB, Charset::LATIN1, NarrowGlyph::LINE, 'k'},
        {0xC8, Charset::LATIN1, NarrowGlyph::LINE, 'm'},
        {0xBC, Charset::LATIN1, NarrowGlyph::LINE, 'j'},
        {0xCD, Charset::LATIN1, NarrowGlyph::LINE, 'q'},   // double horizontal
        {0xB3, Charset::LATIN1, NarrowGlyph::LINE, 'x'},
        {0xC3, Charset::LATIN1, NarrowGlyph::LINE, 't'},
        {0xB4, Charset::LATIN1, NarrowGlyph::LINE, 'u'},
        {0xC2, Charset::LATIN1, NarrowGlyph::LINE, 'w'},
        {0xC1, Charset::LATIN1, NarrowGlyph::LINE, 'v'},
        {0xCE, Charset::LATIN1, NarrowGlyph::LINE, 'n'},
        {0xDA, Charset::LATIN1, NarrowGlyph::LINE, 'l'},
        {0xD9, Charset::LATIN1, NarrowGlyph::LINE, 'j'},
        {0x82, Charset::LATIN1, NarrowGlyph::TEXT, 0xE9},  // e acute
        {0x8E, Charset::LATIN1, NarrowGlyph::TEXT, 0xC4},  // A umlaut
        {0xE1, Charset::LATIN1, NarrowGlyph::TEXT, 0xDF},  // sharp s
        {0xF8, Charset::LATIN1, NarrowGlyph::TEXT, 0xB0},  // degree
        {'A', Charset::LATIN1, NarrowGlyph::TEXT, 'A'},
        {0xDB, Charset::LATIN1, NarrowGlyph::SOLID, ' '},  // full block: a space in the foreground colour
        {0xB1, Charset::LATIN1, NarrowGlyph::LINE, 'a'},   // medium shade: the checkerboard
        {0xDF, Charset::LATIN1, NarrowGlyph::SOLID, ' '},  // upper half block: frames of them stay whole
        {0xDD, Charset::LATIN1, NarrowGlyph::SOLID, ' '},
        {0xE3, Charset::LATIN1, NarrowGlyph::LINE, '{'},   // pi
        {0xF3, Charset::LATIN1, NarrowGlyph::LINE, 'y'},   // less or equal
        {0xE0, Charset::LATIN1, NarrowGlyph::TEXT, 'a'},   // alpha
        {0x10, Charset::LATIN1, NarrowGlyph::TEXT, '>'},
        {0x14, Charset::LATIN1, NarrowGlyph::TEXT, 0xB6},  // pilcrow is Latin-1
        {0xDB, Charset::CP437, NarrowGlyph::TEXT, 0xDB},   // raw code page 437
        {0xC9, Charset::CP437, NarrowGlyph::TEXT, 0xC9},
        {0x14, Charset::CP437, NarrowGlyph::TEXT, 'P'},    // a control code is never sent raw
        {0x07, Charset::CP437, NarrowGlyph::LINE, '~'},
        {0x04, Charset::LATIN1, NarrowGlyph::LINE, '`'},   // diamond: the DEC diamond
        {0xFE, Charset::LATIN1, NarrowGlyph::LINE, '`'},   // black square: the DEC diamond
        {0xFF, Charset::LATIN1, NarrowGlyph::TEXT, 0xA0},  // no-break space is Latin-1
        {0xFA, Charset::LATIN1, NarrowGlyph::TEXT, 0xB7},  // middle dot is Latin-1
        {0xF9, Charset::LATIN1, NarrowGlyph::TEXT, 0xB7},  // bullet operator: the middle dot
        {0xFE, Charset::CP437, NarrowGlyph::TEXT, 0xFE},
        {0xFF, Charset::CP437, NarrowGlyph::TEXT, 0xFF},
    };
    for (const Case& c : cases) {
        const NarrowGlyph glyph = narrow_glyph(c.cp437, c.charset);
        EXPECT_EQ(glyph.set, c.set) << int{c.cp437};
        EXPECT_EQ(glyph.byte, c.byte) << int{c.cp437};
    }
}

// Every box character 0xB3-0xDA in the DEC Special Graphics letter of its
// shape, double lines as single ones: j ┘, k ┐, l ┌, m └, n ┼, q ─, t ├,
// u ┤, v ┴, w ┬, x │.
TEST(TerminalCharset, EveryBoxLineHasTheLetterOfItsShape)
{
    const struct {
        uint8_t cp437;
        char letter;
    } lines[] = {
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
    for (const auto& line : lines) {
        const NarrowGlyph glyph = narrow_glyph(line.cp437, Charset::LATIN1);
        EXPECT_EQ(glyph.set, NarrowGlyph::LINE) << int{line.cp437};
        EXPECT_EQ(glyph.byte, static_cast<uint8_t>(line.letter)) << int{line.cp437};
    }
}

// DREL_CHARSET's names and the locale codesets.
TEST(TerminalCharset, NamesAndCodesets)
{
    EXPECT_EQ(charset_named("UTF-8", Charset::LATIN1), Charset::UTF8);
    EXPECT_EQ(charset_named("latin1", Charset::UTF8), Charset::LATIN1);
    EXPECT_EQ(charset_named("ISO_8859-1", Charset::UTF8), Charset::LATIN1);
    EXPECT_EQ(charset_named("cp437", Charset::UTF8), Charset::CP437);
    EXPECT_EQ(charset_named("koi8-r", Charset::UTF8), Charset::UTF8);
    EXPECT_EQ(charset_named(nullptr, Charset::LATIN1), Charset::LATIN1);
    EXPECT_TRUE(codeset_is_utf8("UTF-8"));
    EXPECT_TRUE(codeset_is_utf8("utf8"));
    EXPECT_FALSE(codeset_is_utf8("ANSI_X3.4-1968"));
    EXPECT_FALSE(codeset_is_utf8("ISO-8859-1"));
}

}  // namespace
