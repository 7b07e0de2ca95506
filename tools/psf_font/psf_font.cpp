// Reads a gzipped PSF1 8x16 console font with a Unicode table and writes
// the 4096-byte code page 437 font: each glyph at the code whose standard
// glyph its Unicode table names, so the file's own glyph order does not
// matter. Writes it both as a C++ source defining standard_font and as a
// raw .fnt file.
#include "cp437.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const char* name)
{
    std::fprintf(stderr, "psf_font: %s: %s\n", name, what);
    std::exit(1);
}

std::vector<uint8_t> read_gzip(const char* name)
{
    gzFile in = gzopen(name, "rb");
    if (!in)
        fail("cannot open", name);
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    int got;
    while ((got = gzread(in, chunk, sizeof chunk)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    gzclose(in);
    if (got < 0)
        fail("cannot read", name);
    return data;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: psf_font FONT.psf.gz OUT.cpp OUT.fnt\n");
        return 2;
    }
    std::vector<uint8_t> psf = read_gzip(argv[1]);
    if (psf.size() < 4 || psf[0] != 0x36 || psf[1] != 0x04)
        fail("not a PSF1 font", argv[1]);
    const unsigned mode = psf[2], height = psf[3];
    const std::size_t glyphs = (mode & 1) ? 512 : 256;
    if (height != 16 || !(mode & 2) || psf.size() < 4 + glyphs * height)
        fail("not an 8x16 font with a Unicode table", argv[1]);

    std::array<uint8_t, 4096> font{};
    std::array<bool, 256> placed{};
    std::size_t at = 4 + glyphs * height;
    for (std::size_t glyph = 0; glyph < glyphs && at + 1 < psf.size(); ++glyph) {
        bool in_sequence = false;
        for (; at + 1 < psf.size(); at += 2) {
            unsigned value = psf[at] | (psf[at + 1] << 8);
            if (value == 0xFFFF) {
                at += 2;
                break;
            }
            if (value == 0xFFFE)
                in_sequence = true;  // combining sequences do not name a single glyph
            if (in_sequence)
                continue;
            int code = unicode_to_cp437(value);
            if (code < 0 || placed[code])
                continue;
            placed[code] = true;
            for (unsigned line = 0; line < 16; ++line)
                font[code * 16 + line] = psf[4 + glyph * height + line];
        }
    }
    for (int code = 1; code < 256; ++code)
        if (!placed[code] && code != 32 && code != 255)
            std::fprintf(stderr, "psf_font: no glyph for code %d (U+%04X)\n", code,
                         static_cast<unsigned>(cp437_to_unicode[code]));

    std::ofstream cpp(argv[2]);
    cpp << "// Generated from " << argv[1] << ".\n#include \"console.h\"\n\n"
        << "const uint8_t standard_font[FONT_BYTES] = {\n";
    for (std::size_t i = 0; i < font.size(); ++i)
        cpp << static_cast<int>(font[i]) << ((i % 16 == 15) ? ",\n" : ",");
    cpp << "};\n";
    std::ofstream fnt(argv[3], std::ios::binary);
    fnt.write(reinterpret_cast<const char*>(font.data()), font.size());
    return (cpp && fnt) ? 0 : 1;
}
