// The screen exporter: shows a compiled screen as the program would and
// writes it as a 4000-byte screen dump (.bin), an ANSI file in code page 437
// with a SAUCE record (.ans), an XBin file with the palette and the font the
// screen is shown with and a SAUCE record (.xb), and a 720x400 VGA picture
// (.png).
//
//   screen_export --font STANDARD.fnt [--program-font FONT.fnt]
//                 (--canvas CANVAS.bin | --stream STREAM.bin)
//                 [--bin OUT.bin] [--png OUT.png] [--ans OUT.ans] [--xb OUT.xb]
//                 [--title TITLE --author AUTHOR --group GROUP --source NAME.screen
//                  [--comment LINE]...]
//   screen_export --font-sheet FONT.fnt --png OUT.png
//
// A canvas is shown by its first 4000 bytes; a stream is decoded with
// uncrunch_image onto a screen cleared to spaces in 07h, as appgen does. A
// program font replaces glyphs 0-127 of the standard font, as reqgen's font
// loader does. Blinking cells are drawn in their visible phase. The SAUCE
// records (.ans and .xb) take their date from the screen source's `date`
// line, so the same sources always give the same bytes; each --comment is
// a line of the SAUCE comment block (the art's licence), up to 64 characters.
#include "console.h"
#include "images.h"
#include "raster.h"
#include "screen_source.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: screen_export --font STANDARD.fnt [--program-font FONT.fnt] "
                         "(--canvas FILE | --stream FILE) [--bin OUT] [--png OUT] [--ans OUT] [--xb OUT]\n"
                         "                     [--title TITLE --author AUTHOR --group GROUP --source NAME.screen\n"
                         "                      [--comment LINE]...]\n"
                         "       screen_export --font-sheet FONT.fnt --png OUT.png\n");
    return 2;
}

[[noreturn]] void fail(const std::string& path, const char* what)
{
    std::fprintf(stderr, "screen_export: %s: %s\n", path.c_str(), what);
    std::exit(1);
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path, "cannot open");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        fail(path, "cannot write");
}

// Read a 4096-byte font file into the display's font, all or its first half.
void load_font(Display& state, const std::string& path, std::size_t glyphs)
{
    const std::vector<uint8_t> font = read_file(path);
    if (font.size() < FONT_BYTES)
        fail(path, "a font file holds 4096 bytes");
    std::memcpy(state.font, font.data(), glyphs * 16);
}

void write_png(const std::string& path, const Display& state)
{
    std::vector<uint8_t> rgb(RASTER_BYTES);
    rasterize(state, {true, false}, std::span<uint8_t, RASTER_BYTES>(rgb.data(), RASTER_BYTES));
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        fail(path, "cannot write");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png)))
        fail(path, "cannot write the PNG");
    png_init_io(png, out);
    png_set_IHDR(png, info, RASTER_WIDTH, RASTER_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < RASTER_HEIGHT; ++y)
        png_write_row(png, rgb.data() + std::size_t{3} * RASTER_WIDTH * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0)
        fail(path, "cannot write");
}

// The ANSI colour number of a PC colour number (blue and red bits swap).
int ansi_colour(int colour) { return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2); }

// Whether a cell shows nothing but a black background.
bool blank(uint8_t character, uint8_t attribute)
{
    return (character == ' ' || character == 0 || character == 255) && (attribute & 0xF0) == 0;
}

// Append a fixed-width SAUCE text field, padded with spaces.
void sauce_field(std::vector<uint8_t>& out, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
}

void append_u16(std::vector<uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Code the screen as ANSI: SGR colours, code page 437 bytes, one line per
// row. Trailing blanks are left out; a row of 80 cells relies on the wrap, and
// the row after it starts with a cell so that viewers that wrap at once and
// terminals that wrap on the next character agree. Control characters an ANSI
// viewer acts on are written as spaces.
std::vector<uint8_t> ansi_file(const Display& state)
{
    std::vector<uint8_t> out;
    auto text = [&](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
    text("\x1b[0m");
    int current = 0x07;
    bool previous_full = false;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        const uint8_t* cells = state.screen_buffer + row * 160;
        int length = SCREEN_COLUMNS;
        while (length > 0 && blank(cells[(length - 1) * 2], cells[(length - 1) * 2 + 1]))
            --length;
        if (previous_full && length == 0)
            length = 1;
        for (int column = 0; column < length; ++column) {
            uint8_t character = cells[column * 2];
            const uint8_t attribute = cells[column * 2 + 1];
            if (attribute != current) {
                std::string sgr = "\x1b[0";
                if (attribute & 0x08)
                    sgr += ";1";
                if (attribute & 0x80)
                    sgr += ";5";
                sgr += ";3" + std::to_string(ansi_colour(attribute & 7)) + ";4" +
                       std::to_string(ansi_colour((attribute >> 4) & 7)) + "m";
                text(sgr);
                current = attribute;
            }
            if (character == 0 || character == 7 || character == 8 || character == 9 || character == 10 ||
                character == 12 || character == 13 || character == 26 || character == 27)
                character = ' ';
            out.push_back(character);
        }
        previous_full = length == SCREEN_COLUMNS;
        if (!previous_full && row + 1 < SCREEN_ROWS)
            text("\r\n");
    }
    text("\x1b[0m");

    return out;
}

// What a SAUCE record says about the art besides its kind.
struct SauceInfo {
    std::string title, author, group, date;
    std::vector<std::string> comments;  // the comment block's lines
};

constexpr std::size_t SAUCE_COMMENT_WIDTH = 64;
constexpr std::size_t SAUCE_MAX_COMMENTS = 255;

// Append the end-of-file mark, the comment block (if any) and a SAUCE
// record for the data before them: data type and file type, the four type
// fields, the flags and the font name.
void append_sauce(std::vector<uint8_t>& out, const SauceInfo& info, uint8_t data_type, uint8_t file_type,
                  const std::array<unsigned, 4>& type_info, uint8_t flags, const std::string& font_name)
{
    const std::size_t file_size = out.size();
    out.push_back(26);
    if (!info.comments.empty()) {
        const std::string comment_id = "COMNT";
        out.insert(out.end(), comment_id.begin(), comment_id.end());
        for (const std::string& line : info.comments)
            sauce_field(out, line, SAUCE_COMMENT_WIDTH);
    }
    const std::string id = "SAUCE00";
    out.insert(out.end(), id.begin(), id.end());
    sauce_field(out, info.title, 35);
    sauce_field(out, info.author, 20);
    sauce_field(out, info.group, 20);
    sauce_field(out, info.date, 8);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(file_size >> (8 * i)));
    out.push_back(data_type);
    out.push_back(file_type);
    for (unsigned value : type_info)
        append_u16(out, value);
    out.push_back(static_cast<uint8_t>(info.comments.size()));
    out.push_back(flags);
    std::string font = font_name;
    font.resize(22, '\0');
    out.insert(out.end(), font.begin(), font.end());
}

// The ANSI file with its SAUCE record: character data, ANSi, 80x25, blinking
// (not iCE colours), 9-pixel letter spacing, the VGA font.
std::vector<uint8_t> ansi_file_with_sauce(const Display& state, const SauceInfo& info)
{
    std::vector<uint8_t> out = ansi_file(state);
    append_sauce(out, info, 1, 1, {SCREEN_COLUMNS, SCREEN_ROWS, 0, 0}, 0x04, "IBM VGA");
    return out;
}

// The XBin file: an 80x25 header with a 16-line font, the 16 text colours as
// 6-bit levels, all 256 glyphs the screen is shown with, the cells
// uncompressed (attribute bit 7 blinks), then its SAUCE record.
std::vector<uint8_t> xbin_file(const Display& state, const SauceInfo& info)
{
    std::vector<uint8_t> out = {'X', 'B', 'I', 'N', 26};
    append_u16(out, SCREEN_COLUMNS);
    append_u16(out, SCREEN_ROWS);
    out.push_back(16);
    out.push_back(0x01 | 0x02);  // a palette and a font follow
    for (int colour = 0; colour < 16; ++colour)
        for (int level = 0; level < 3; ++level)
            out.push_back(state.dac[colour_palette_entry[colour] * 3 + level] & 63);
    out.insert(out.end(), state.font, state.font + FONT_BYTES);
    out.insert(out.end(), state.screen_buffer, state.screen_buffer + SCREEN_BYTES);
    append_sauce(out, info, 6, 0, {0, 0, 0, 0}, 0, "");
    return out;
}

// Lay out all 256 glyphs of a font as a 16 by 16 table with hex labels.
void font_sheet(Display& state)
{
    std::memset(state.screen_buffer, 0, SCREEN_BYTES);
    auto put = [&](int column, int row, uint8_t character, uint8_t attribute) {
        state.screen_buffer[(row - 1) * 160 + (column - 1) * 2] = character;
        state.screen_buffer[(row - 1) * 160 + (column - 1) * 2 + 1] = attribute;
    };
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        put(8 + i * 4, 3, static_cast<uint8_t>(digits[i]), 0x08);
        put(3, 5 + i, static_cast<uint8_t>(digits[i]), 0x08);
        put(4, 5 + i, '0', 0x08);
    }
    for (int code = 0; code < 256; ++code)
        put(8 + (code % 16) * 4, 5 + code / 16, static_cast<uint8_t>(code), 0x1F);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string font, program_font, canvas, stream, bin, ans, xb, png, sheet, source;
    SauceInfo sauce;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--font") font = value;
        else if (arg == "--program-font") program_font = value;
        else if (arg == "--canvas") canvas = value;
        else if (arg == "--stream") stream = value;
        else if (arg == "--bin") bin = value;
        else if (arg == "--ans") ans = value;
        else if (arg == "--png") png = value;
        else if (arg == "--xb") xb = value;
        else if (arg == "--title") sauce.title = value;
        else if (arg == "--author") sauce.author = value;
        else if (arg == "--group") sauce.group = value;
        else if (arg == "--source") source = value;
        else if (arg == "--comment") sauce.comments.push_back(value);
        else if (arg == "--font-sheet") sheet = value;
        else return usage();
    }

    static Display state;
    std::memcpy(state.dac, standard_palette.data(), PALETTE_BYTES);
    state.cursor_start = 7;
    state.cursor_end = 0;

    if (!sheet.empty()) {
        if (png.empty())
            return usage();
        load_font(state, sheet, 256);
        font_sheet(state);
        write_png(png, state);
        return 0;
    }

    if (font.empty() || canvas.empty() == stream.empty())
        return usage();
    if (!ans.empty() || !xb.empty()) {
        if (sauce.title.empty() || sauce.author.empty() || sauce.group.empty() || source.empty())
            return usage();
        try {
            sauce.date = read_screen(source).date;
        } catch (const SourceError& error) {
            fail(source, error.what());
        }
        if (sauce.date.empty())
            fail(source, "has no date line: the SAUCE date comes from it");
        if (sauce.comments.size() > SAUCE_MAX_COMMENTS)
            fail(source, "a SAUCE record holds at most 255 comment lines");
        for (const std::string& line : sauce.comments)
            if (line.size() > SAUCE_COMMENT_WIDTH)
                fail(line, "a SAUCE comment line holds at most 64 characters");
    }
    load_font(state, font, 256);
    if (!program_font.empty())
        load_font(state, program_font, 128);
    if (!canvas.empty()) {
        const std::vector<uint8_t> bytes = read_file(canvas);
        if (bytes.size() < SCREEN_BYTES)
            fail(canvas, "a canvas holds at least 4000 bytes");
        std::memcpy(state.screen_buffer, bytes.data(), SCREEN_BYTES);
    } else {
        const std::vector<uint8_t> bytes = read_file(stream);
        if (bytes.size() > 65535)
            fail(stream, "a crunched stream holds at most 65535 bytes");
        // The decoder writes the model's screen buffer, cleared as appgen clears it.
        for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
            display.screen_buffer[i] = ' ';
            display.screen_buffer[i + 1] = 0x07;
        }
        uncrunch_image(bytes.data(), display.screen_buffer, static_cast<uint16_t>(bytes.size()));
        std::memcpy(state.screen_buffer, display.screen_buffer, SCREEN_BYTES);
    }

    if (!bin.empty())
        write_file(bin, std::vector<uint8_t>(state.screen_buffer, state.screen_buffer + SCREEN_BYTES));
    if (!ans.empty())
        write_file(ans, ansi_file_with_sauce(state, sauce));
    if (!xb.empty())
        write_file(xb, xbin_file(state, sauce));
    if (!png.empty())
        write_png(png, state);
    return 0;
}
