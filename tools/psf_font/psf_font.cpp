// Builds the 4096-byte code page 437 font from gzipped PSF1 8x16 console
// fonts: each glyph goes to the code whose standard glyph it shows, found
// through the font's Unicode table, or, for a font without one, through the
// code page its glyphs are laid out in (--layout 865). The first font gives
// every glyph it has; each later one replaces only the codes listed after it
// (--codes 143,155), and must have them. Every code must end up with a
// glyph. Writes the font both as a C++ source defining standard_font and as
// a raw .fnt file.
//
//   psf_font OUT.cpp OUT.fnt --font FONT.psf.gz [--layout 865]
//            [--font FONT.psf.gz [--layout 865] --codes N,N,...]...
#include "cp437.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Glyph = std::array<uint8_t, 16>;
using Font = std::array<std::optional<Glyph>, 256>;

struct Source {
    std::string path;
    bool layout_865 = false;
    std::vector<int> codes;  // empty: every glyph the font has
};

[[noreturn]] void fail(const std::string& name, const std::string& what)
{
    std::fprintf(stderr, "psf_font: %s: %s\n", name.c_str(), what.c_str());
    std::exit(1);
}

std::vector<uint8_t> read_gzip(const std::string& name)
{
    gzFile in = gzopen(name.c_str(), "rb");
    if (!in)
        fail(name, "cannot open");
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    int got;
    while ((got = gzread(in, chunk, sizeof chunk)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    gzclose(in);
    if (got < 0)
        fail(name, "cannot read");
    return data;
}

// The Unicode character of a glyph laid out in code page 865, which differs
// from code page 437 at three codes.
char32_t cp865_to_unicode(int code)
{
    switch (code) {
    case 155: return U'\x00F8';
    case 157: return U'\x00D8';
    case 175: return U'\x00A4';
    default: return cp437_to_unicode[code];
    }
}

// Every glyph of one PSF1 8x16 font at its code page 437 code, the first
// glyph that shows a code winning.
Font read_psf(const Source& source)
{
    const std::vector<uint8_t> psf = read_gzip(source.path);
    if (psf.size() < 4 || psf[0] != 0x36 || psf[1] != 0x04)
        fail(source.path, "not a PSF1 font");
    const unsigned mode = psf[2], height = psf[3];
    const std::size_t glyphs = (mode & 1) ? 512 : 256;
    const bool unicode_table = mode & 2;
    if (height != 16 || psf.size() < 4 + glyphs * height)
        fail(source.path, "not an 8x16 font");
    if (unicode_table == source.layout_865)
        fail(source.path, unicode_table ? "has a Unicode table: give no --layout"
                                        : "has no Unicode table: give its --layout");
    Font font;
    auto place = [&](std::size_t glyph, char32_t code_point) {
        const int code = unicode_to_cp437(code_point);
        if (code < 0 || font[code])
            return;
        Glyph& out = font[code].emplace();
        for (unsigned line = 0; line < 16; ++line)
            out[line] = psf[4 + glyph * height + line];
    };
    if (!unicode_table) {
        for (int code = 0; code < 256; ++code)
            place(code, cp865_to_unicode(code));
        return font;
    }
    std::size_t at = 4 + glyphs * height;
    for (std::size_t glyph = 0; glyph < glyphs && at + 1 < psf.size(); ++glyph) {
        bool in_sequence = false;
        for (; at + 1 < psf.size(); at += 2) {
            const unsigned value = psf[at] | (psf[at + 1] << 8);
            if (value == 0xFFFF) {
                at += 2;
                break;
            }
            if (value == 0xFFFE)
                in_sequence = true;  // combining sequences do not name a single glyph
            if (!in_sequence)
                place(glyph, value);
        }
    }
    return font;
}

std::vector<int> parse_codes(const std::string& list)
{
    std::vector<int> codes;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long code = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || code < 0 || code > 255)
            fail(list, "codes are numbers 0-255, separated by commas");
        codes.push_back(static_cast<int>(code));
    }
    return codes;
}

int usage()
{
    std::fprintf(stderr, "usage: psf_font OUT.cpp OUT.fnt --font FONT.psf.gz [--layout 865] "
                         "[--font FONT.psf.gz [--layout 865] --codes N,N,...]...\n");
    return 2;
}

void write_outputs(const std::array<uint8_t, 4096>& font, const std::vector<Source>& sources, const char* cpp_path,
                   const char* fnt_path)
{
    std::ofstream cpp(cpp_path);
    cpp << "// Generated from";
    for (const Source& source : sources)
        cpp << " " << source.path;
    cpp << ".\n#include \"console.h\"\n\n"
        << "const uint8_t standard_font[FONT_BYTES] = {\n";
    for (std::size_t i = 0; i < font.size(); ++i)
        cpp << static_cast<int>(font[i]) << ((i % 16 == 15) ? ",\n" : ",");
    cpp << "};\n";
    std::ofstream fnt(fnt_path, std::ios::binary);
    fnt.write(reinterpret_cast<const char*>(font.data()), font.size());
    if (!cpp || !fnt)
        fail(cpp ? fnt_path : cpp_path, "cannot write");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return usage();
    std::vector<Source> sources;
    for (int i = 3; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc || (flag != "--font" && sources.empty()))
            return usage();
        const std::string value = argv[i + 1];
        if (flag == "--font")
            sources.push_back({value, false, {}});
        else if (flag == "--layout" && value == "865")
            sources.back().layout_865 = true;
        else if (flag == "--codes")
            sources.back().codes = parse_codes(value);
        else
            return usage();
    }
    for (std::size_t i = 1; i < sources.size(); ++i)
        if (sources[i].codes.empty())
            fail(sources[i].path, "a later font gives only the --codes listed after it");

    Font placed;
    for (const Source& source : sources) {
        const Font font = read_psf(source);
        if (source.codes.empty()) {
            placed = font;
            continue;
        }
        for (int code : source.codes) {
            if (!font[code])
                fail(source.path, "has no glyph for code " + std::to_string(code));
            placed[code] = font[code];
        }
    }
    std::array<uint8_t, 4096> font{};
    for (int code = 0; code < 256; ++code) {
        if (!placed[code])
            fail(sources.front().path, "no font gives a glyph for code " + std::to_string(code));
        std::copy(placed[code]->begin(), placed[code]->end(), font.begin() + code * 16);
    }
    write_outputs(font, sources, argv[1], argv[2]);
    return 0;
}
