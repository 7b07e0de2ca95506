// Code page 437 as the VGA draws it: each of the 256 character codes maps to
// the Unicode character its standard glyph shows (1 is U+263A, 13 U+266A,
// 254 U+25A0), not to a control meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern const char32_t cp437_to_unicode[256];

// The code page 437 code whose glyph is this Unicode character, or -1.
// Both the glyph form and plain ASCII map; 0-31 only by their glyph forms.
int unicode_to_cp437(char32_t code_point);

// Append a code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Decode the UTF-8 character at the start of a text: its length in bytes,
// or 0 where no whole, well-formed character starts (overlong forms and
// surrogates included).
std::size_t decode_utf8(std::string_view text, char32_t& code_point);
