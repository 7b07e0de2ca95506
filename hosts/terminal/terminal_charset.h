// The character set a terminal is written in, and code page 437 in it.
//
// UTF8 writes each character as the Unicode character its VGA glyph shows.
// A terminal that is not UTF-8 gets one byte a cell: LATIN1 writes ASCII and
// the ISO-8859-1 letters code page 437 shares with it, the box lines in the
// DEC Special Graphics set (designated as G1, selected with SO, left with
// SI), and the closest readable stand-ins for the rest: the full block as a
// space in the foreground colour (exactly what the VGA shows) and the half
// blocks so too (the frames drawn with them stay whole), the shades as the
// DEC checkerboard, symbols as ASCII look-alikes.
// CP437 writes the code page's own bytes for a terminal set to it (PuTTY,
// the Linux console with a CP437 font, BBS clients), but the control codes
// 0-31 and 127, which a terminal would act on, as LATIN1's stand-ins.
#pragma once

#include <cstdint>
#include <string_view>

// CONSOLE_FONT is the Linux console's with the program's font loaded
// (linux_console.h): UTF-8, each character as U+F000 plus its byte.
enum class Charset { UTF8, LATIN1, CP437, CONSOLE_FONT };

// How one cell's character goes out in a one-byte character set.
struct NarrowGlyph {
    enum Set : uint8_t {
        TEXT,   // the byte as it is (ASCII, Latin-1 or code page 437)
        LINE,   // the byte in DEC Special Graphics (SO ... SI)
        SOLID,  // a space in the foreground colour
    } set;
    uint8_t byte;
};

// The one-byte form of a code page 437 character in LATIN1 or CP437.
NarrowGlyph narrow_glyph(uint8_t character, Charset charset);

// The character set named by DREL_CHARSET ("utf-8", "latin1", "cp437"),
// or `fallback` for none or an unknown name.
Charset charset_named(const char* name, Charset fallback);

// Whether a locale's codeset (nl_langinfo(CODESET)) is UTF-8.
bool codeset_is_utf8(std::string_view codeset);
