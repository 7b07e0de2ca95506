// The screen source reader. A source is read line by line into its layers
// (legend, characters, colours, pixels, text), then the layers are laid over
// the included screen, if any, in that order: characters with their colours,
// the half-block pixels, the text overlay. Every cell remembers the line that
// last set it.
#include "screen_source.h"

#include "cp437.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace {

// One row of a layer: its code points and the line it was on.
struct LayerRow {
    // Cells stay code points because colours and pixels rows are matched against legend letters
    // and digits; only glyphs of a characters row are converted to code page 437, when
    // apply_layers lays them down.
    std::vector<char32_t> cells;
    int line = 0;
};

// Column and row count from 1. The text is already converted, one byte per cell, and
// text_placement has checked that it ends by column 80, so apply_layers writes it without another
// range check.
struct TextPlacement {
    int column = 0, row = 0;
    uint8_t attribute = 0;
    std::vector<uint8_t> text;
    int line = 0;
};

struct LegendEntry {
    uint8_t attribute = 0;
    int file = -1;
    int line = 0;
};

// The layers of one source file before they are laid over the base.
struct SourceFile {
    // A row's index in its vector is its place on the screen. Blank lines and '#' lines add no
    // row, so the index cannot give the source line and each LayerRow carries its own.
    std::vector<LayerRow> characters, colours, pixels;
    std::vector<TextPlacement> texts;
};

// One Reader serves a file and its whole include chain. The legend carries over from an included
// file to the one that includes it, where a letter defined again replaces the inherited entry. The
// depth counts the files being read at the moment, not all files read so far.
struct Reader {
    SourceScreen screen;
    std::map<char32_t, LegendEntry> legend;
    int depth = 0;
};

constexpr int MAX_INCLUDE_DEPTH = 8;

// Because this never returns, callers use it as a guard: the code after a failed check may
// dereference an iterator or an optional, and a switch case may end with it instead of a break.
[[noreturn]] void fail(const std::string& file, int line, const std::string& message)
{
    throw SourceError(file + ":" + std::to_string(line) + ": " + message);
}

// Decode UTF-8 into code points; false for a malformed sequence.
bool decode_utf8(std::string_view text, std::vector<char32_t>& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        char32_t code;
        // The leading :: is needed: a plain call would find only the two-argument function of this
        // namespace. A length of 0 must end the loop, since i would no longer advance.
        const std::size_t length = ::decode_utf8(text.substr(i), code);
        if (length == 0)
            return false;
        out.push_back(code);
        i += length;
    }
    return true;
}

// Describe a code point for a message: the character and its U+ number.
std::string describe(char32_t code)
{
    // The longest result for a 32-bit value is "U+" and eight hex digits, 11 bytes with the
    // terminator. Control characters are named by number alone, so that they do not reach the
    // terminal.
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
    if (code >= 0x20 && code != 0x7F) {
        std::string glyph;
        append_utf8(glyph, code);
        return "'" + glyph + "' (" + number + ")";
    }
    return number;
}

// Convert a code point to its code page 437 code, failing with the line.
uint8_t cp437_code(char32_t code, const std::string& file, int line, int column)
{
    const int c = unicode_to_cp437(code);
    if (c < 0)
        fail(file, line, "column " + std::to_string(column) + ": " + describe(code) + " has no code page 437 form");
    return static_cast<uint8_t>(c);
}

// Strips spaces and tabs only and returns a view into the caller's text, so the result is valid
// only as long as that text is. Blank input gives an empty view.
std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Takes a code point so that pixel cells and attribute digits share one parser. Both cases of
// letter are accepted, and -1 marks anything else.
int hex_digit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Parse two hex digits as an attribute.
std::optional<uint8_t> hex_attribute(std::string_view text)
{
    if (text.size() != 2 || hex_digit(static_cast<unsigned char>(text[0])) < 0 ||
        hex_digit(static_cast<unsigned char>(text[1])) < 0)
        return std::nullopt;
    return static_cast<uint8_t>(hex_digit(static_cast<unsigned char>(text[0])) * 16 +
                                hex_digit(static_cast<unsigned char>(text[1])));
}

// Take the cells between the first and the last bar of a layer line.
LayerRow layer_row(std::string_view line, const std::string& file, int number, int max_cells)
{
    const std::string_view body = trim(line);
    if (body.empty() || body.front() != '|')
        fail(file, number, "a layer row starts with '|'");
    // The last bar closes the row, so bars before it are ordinary cells and whatever follows it is
    // ignored. In "|a|b|" the last bar is at 4, and substr(1, 3) gives the three cells a, | and b.
    // A lone bar is found at 0 and rejected. "||" is a valid row of no cells, which keeps its
    // place in the layer but changes nothing.
    const auto last = body.rfind('|');
    if (last == 0)
        fail(file, number, "a layer row ends with '|'");
    LayerRow row;
    row.line = number;
    if (!decode_utf8(body.substr(1, last - 1), row.cells))
        fail(file, number, "not UTF-8");
    // The limit counts code points, one per cell, so the length in bytes may be larger.
    if (static_cast<int>(row.cells.size()) > max_cells)
        fail(file, number, "row of " + std::to_string(row.cells.size()) + " cells: a row holds at most " +
                               std::to_string(max_cells));
    return row;
}

// Parse `column row attribute "text"` of the text overlay.
TextPlacement text_placement(std::string_view line, const std::string& file, int number)
{
    TextPlacement placement;
    placement.line = number;
    // Only the part before the first quote is split into fields, so spaces inside the text do not
    // matter. Reading a fourth field must fail; if it succeeds, there is something between the
    // attribute and the quote.
    std::string head(line.substr(0, line.find('"')));
    std::istringstream fields(head);
    std::string attribute, extra;
    if (line.find('"') == std::string_view::npos || !(fields >> placement.column >> placement.row >> attribute) ||
        (fields >> extra))
        fail(file, number, "a text line is: column row attribute \"text\"");
    if (placement.column < 1 || placement.column > SOURCE_COLUMNS || placement.row < 1 || placement.row > SOURCE_ROWS)
        fail(file, number, "text placed outside columns 1-80, rows 1-25");
    const auto value = hex_attribute(attribute);
    if (!value)
        fail(file, number, "the attribute '" + attribute + "' is not two hex digits");
    placement.attribute = *value;

    std::string_view rest = line.substr(line.find('"') + 1);
    std::string text;
    bool closed = false;
    std::size_t i = 0;
    for (; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
            text += rest[++i];
        } else if (rest[i] == '"') {
            closed = true;
            break;
        } else {
            text += rest[i];
        }
    }
    if (!closed)
        fail(file, number, "the text has no closing '\"'");
    if (!trim(rest.substr(i + 1)).empty())
        fail(file, number, "something follows the closing '\"'");
    std::vector<char32_t> codes;
    if (!decode_utf8(text, codes))
        fail(file, number, "not UTF-8");
    // Column 76 with five characters gives 75 + 5 = 80 and fits; a sixth gives 81 and fails. The
    // count must be of code points, after the escapes are undone, because each becomes one cell.
    if (placement.column - 1 + static_cast<int>(codes.size()) > SOURCE_COLUMNS)
        fail(file, number, "the text runs past column 80");
    for (std::size_t k = 0; k < codes.size(); ++k)
        placement.text.push_back(cp437_code(codes[k], file, number, placement.column + static_cast<int>(k)));
    return placement;
}

// The result -1 stands both for a transparent '.' and for a character that is no colour;
// apply_layers tells them apart by looking at the character again.
int colour_of_pixel(char32_t c) { return c == '.' ? -1 : hex_digit(c); }

void read_into(Reader& reader, const std::string& path, int include_line_of_parent, const std::string& parent);

// Lay one file's layers over the screen built so far.
void apply_layers(Reader& reader, const SourceFile& source, int file)
{
    SourceScreen& screen = reader.screen;
    // Holding a reference into the file list is sound here because no file is added while layers
    // are applied; includes are read before this call.
    const std::string& name = screen.files[file];

    // The longer of the two layers sets the number of rows. Where the other has no row, or a
    // shorter one, its cells count as spaces.
    const std::size_t rows = std::max(source.characters.size(), source.colours.size());
    for (std::size_t r = 0; r < rows; ++r) {
        const LayerRow* characters = r < source.characters.size() ? &source.characters[r] : nullptr;
        const LayerRow* colours = r < source.colours.size() ? &source.colours[r] : nullptr;
        for (int c = 0; c < SOURCE_COLUMNS; ++c) {
            const auto index = static_cast<std::size_t>(c);
            const char32_t letter = colours && index < colours->cells.size() ? colours->cells[index] : U' ';
            const bool has_character = characters && index < characters->cells.size();
            const char32_t glyph = has_character ? characters->cells[index] : U' ';
            SourceCell& cell = screen.at(c + 1, static_cast<int>(r) + 1);
            // A colour letter draws the cell outright, with a space where the characters row has
            // no cell. A glyph without a letter replaces only the character. A space in both
            // layers leaves the cell as the included screen had it, so erasing something below
            // takes a colour letter.
            if (letter != U' ') {
                const auto entry = reader.legend.find(letter);
                if (entry == reader.legend.end())
                    fail(name, colours->line, "column " + std::to_string(c + 1) + ": " + describe(letter) +
                                                  " is not in the legend");
                cell.character = has_character ? cp437_code(glyph, name, characters->line, c + 1) : ' ';
                cell.attribute = entry->second.attribute;
                cell.drawn = true;
                cell.file = file;
                // A cell with a colour letter is traced to its colours row, even if its glyph came
                // from a characters row on another line.
                cell.line = colours->line;
            } else if (glyph != U' ') {
                // A character over an undrawn colour cell keeps the colour of the screen below.
                const uint8_t code = cp437_code(glyph, name, characters->line, c + 1);
                if (!cell.drawn)
                    fail(name, characters->line, "column " + std::to_string(c + 1) + ": " + describe(glyph) +
                                                     " has no colour (its colours cell is a space)");
                cell.character = code;
                cell.file = file;
                cell.line = characters->line;
            }
        }
    }

    // Each pair of pixel rows makes one text row: rows 0 and 1 go to screen row 1, rows 2 and 3 to
    // row 2. With an odd number of rows, the missing lower row counts as transparent.
    for (std::size_t top = 0; top < source.pixels.size(); top += 2) {
        const LayerRow& upper = source.pixels[top];
        const LayerRow* lower = top + 1 < source.pixels.size() ? &source.pixels[top + 1] : nullptr;
        const int row = static_cast<int>(top / 2) + 1;
        for (int c = 0; c < SOURCE_COLUMNS; ++c) {
            const auto index = static_cast<std::size_t>(c);
            const char32_t up = index < upper.cells.size() ? upper.cells[index] : U'.';
            const char32_t down = lower && index < lower->cells.size() ? lower->cells[index] : U'.';
            const int a = colour_of_pixel(up), b = colour_of_pixel(down);
            if (a == -1 && up != U'.')
                fail(name, upper.line, "column " + std::to_string(c + 1) + ": " + describe(up) +
                                           " is not a pixel colour (0-F or '.')");
            // A bad lower pixel implies that the lower row exists, since a missing row yields '.',
            // so the pointer can be used here.
            if (b == -1 && down != U'.')
                fail(name, lower->line, "column " + std::to_string(c + 1) + ": " + describe(down) +
                                            " is not a pixel colour (0-F or '.')");
            if (a < 0 && b < 0)
                continue;
            SourceCell& cell = screen.at(c + 1, row);
            // A cell with only one colour to show keeps the background of what lies below, or
            // black if nothing is drawn there. The mask drops the blink bit.
            const int below = cell.drawn ? (cell.attribute >> 4) & 7 : 0;
            int front, back;
            uint8_t character;
            // Equal pixels fill the cell with the full block, 219, in the foreground colour. This
            // case comes first so that two equal bright colours work: they need no background.
            if (a == b) {
                front = a, back = below, character = 219;
            } else if (a < 0 || b < 0) {
                // The transparent pixel is -1, so max picks the visible one. Its half block is 223
                // for the upper half and 220 for the lower.
                front = std::max(a, b), back = below, character = a >= 0 ? 223 : 220;
            } else {
                // A background holds only colours 0-7, while a foreground holds 0-15, so the
                // higher number goes in front. For 1 over E, front is 14, back is 1, the character
                // is 220 because the front colour is the lower pixel, and the attribute is 1Eh.
                // For 9 over C, back is 9 and the cell is refused; it would otherwise set
                // attribute bit 7, which is blinking.
                front = std::max(a, b), back = std::min(a, b), character = front == a ? 223 : 220;
                if (back > 7)
                    fail(name, upper.line, "column " + std::to_string(c + 1) + ": pixels " + static_cast<char>(up) +
                                               " over " + static_cast<char>(down) +
                                               " cannot be shown in text mode (two bright colours)");
            }
            cell.character = character;
            cell.attribute = static_cast<uint8_t>(back << 4 | front);
            cell.drawn = true;
            cell.file = file;
            cell.line = upper.line;
        }
    }

    // Text goes on last and replaces character and attribute alike, spaces included. Where two
    // text lines overlap, the later one wins.
    for (const TextPlacement& text : source.texts) {
        for (std::size_t k = 0; k < text.text.size(); ++k) {
            SourceCell& cell = screen.at(text.column + static_cast<int>(k), text.row);
            cell.character = text.text[k];
            cell.attribute = text.attribute;
            cell.drawn = true;
            cell.file = file;
            cell.line = text.line;
        }
    }
}

// Check the `date YYYYMMDD` of a screen: eight digits, a real month and day.
std::string sauce_date(std::string_view text, const std::string& file, int line)
{
    // The digit test comes first so that stoi sees only digits. Text that fails it leaves month
    // and day at 0, which the range check below rejects with the same message.
    const bool digits = text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int month = digits ? std::stoi(std::string(text.substr(4, 2))) : 0;
    const int day = digits ? std::stoi(std::string(text.substr(6, 2))) : 0;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        fail(file, line, "a date is YYYYMMDD, such as 19950611");
    return std::string(text);
}

// Read one source file into the reader, its include first.
void read_into(Reader& reader, const std::string& path, int include_line, const std::string& parent)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Only the file given to read_screen has no parent. For an included file, the error points
        // at the include line instead.
        if (parent.empty())
            throw SourceError(path + ": cannot open");
        fail(parent, include_line, "cannot open the included screen " + path);
    }
    // The first file counts as depth 1, so a chain of eight files is accepted and a ninth fails.
    // This is what ends a screen that includes itself.
    if (++reader.depth > MAX_INCLUDE_DEPTH)
        fail(parent, include_line, "includes nested too deep (a screen including itself?)");

    // The index is taken before any include adds its own file, so the first file read is always
    // number 0. Cells store this index, which stays valid as the list grows.
    const int file = static_cast<int>(reader.screen.files.size());
    reader.screen.files.push_back(path);
    const std::string name = path;

    enum class Section { none, legend, characters, colours, pixels, text };
    Section section = Section::none;
    SourceFile source;
    // Holds only this file's letters, with their lines. A repeat within one file is an error,
    // while redefining a letter from an included file is allowed, so the shared legend cannot be
    // used for this check.
    std::map<char32_t, int> own_legend;
    bool seen_anything = false;
    bool own_date = false;
    std::string line;
    int number = 0;

    while (std::getline(in, line)) {
        ++number;
        // The file is opened in binary mode, so the carriage return of a CRLF line end is still
        // there and has to be removed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string_view body = trim(line);
        if (body.empty())
            continue;

        // Legend entries are tried before the '#' test and the keywords, so '#' can itself be a
        // legend letter. Keywords are not taken for entries, because an entry needs a blank right
        // after its first character. A line that does not parse as an entry goes on to the tests
        // below.
        if (section == Section::legend && body.front() != '|') {
            std::vector<char32_t> codes;
            if (!decode_utf8(body, codes))
                fail(name, number, "not UTF-8");
            std::size_t letter_bytes = 0;
            // Step over the continuation bytes of the first character, so that the remainder
            // starts at the next one. For a two-byte letter followed by " 1F border", letter_bytes
            // ends at 1 and the remainder starts at the blank.
            while (letter_bytes + 1 < body.size() && (static_cast<unsigned char>(body[letter_bytes + 1]) & 0xC0) == 0x80)
                ++letter_bytes;
            const std::string_view after = body.substr(letter_bytes + 1);
            // The shortest entry has four characters: a letter, a blank and two digits. Testing
            // the count first also guarantees that the remainder is not empty when its front is
            // read.
            if (codes.size() >= 4 && (after.front() == ' ' || after.front() == '\t')) {
                std::string_view rest = trim(after);
                const auto value = hex_attribute(rest.substr(0, std::min<std::size_t>(2, rest.find_first_of(" \t"))));
                if (value) {
                    const char32_t letter = codes[0];
                    if (letter == U' ' || letter == U'|' || letter < 0x20)
                        fail(name, number, "a legend letter cannot be a space, '|' or a control character");
                    if (own_legend.count(letter))
                        fail(name, number, describe(letter) + " is already in the legend (line " +
                                               std::to_string(own_legend[letter]) + ")");
                    own_legend[letter] = number;
                    reader.legend[letter] = {*value, file, number};
                    continue;
                }
            }
        }
        if (body.front() == '#')
            continue;

        const bool layer_line = body.front() == '|';
        if (!layer_line) {
            const auto space = body.find_first_of(" \t");
            const std::string_view keyword = body.substr(0, space);
            const std::string_view argument = space == std::string_view::npos ? std::string_view{} : trim(body.substr(space));
            // Switches section on a keyword. A layer may have its keyword only once after it has
            // rows, since more rows would continue the old ones; legend and text pass no layer and
            // may be reopened.
            auto start = [&](Section next, std::vector<LayerRow>* layer) {
                if (!argument.empty())
                    fail(name, number, std::string(keyword) + " stands alone on its line");
                if (layer && !layer->empty())
                    fail(name, number, std::string(keyword) + " is given twice");
                section = next;
                seen_anything = true;
            };
            if (keyword == "include") {
                // An include sets this flag too, so a file can have only one. A date line does not
                // set it and may stand before the include.
                if (seen_anything)
                    fail(name, number, "include comes before everything else");
                if (argument.empty())
                    fail(name, number, "include names a screen file");
                // The name is relative to the directory of the including file, not to the working
                // directory; an absolute path replaces that directory.
                const auto included = std::filesystem::path(path).parent_path() / std::string(argument);
                // The included file's layers are applied before this call returns, which makes it
                // the base that this file's layers are laid over.
                read_into(reader, included.string(), number, name);
                seen_anything = true;
                continue;
            }
            if (keyword == "date") {
                if (own_date)
                    fail(name, number, "date is given twice");
                // The whole include chain shares one date, and the date line read last stays. A
                // file without its own takes that of the file it includes.
                reader.screen.date = sauce_date(argument, name, number);
                own_date = true;
                continue;
            }
            if (keyword == "legend") {
                start(Section::legend, nullptr);
                continue;
            }
            if (keyword == "characters") {
                start(Section::characters, &source.characters);
                continue;
            }
            if (keyword == "colours") {
                start(Section::colours, &source.colours);
                continue;
            }
            if (keyword == "pixels") {
                start(Section::pixels, &source.pixels);
                continue;
            }
            if (keyword == "text") {
                start(Section::text, nullptr);
                continue;
            }
        }

        // What arrives here is a layer row, a text line or an unknown word; the section decides
        // which of them is acceptable.
        switch (section) {
        case Section::characters:
        case Section::colours:
        case Section::pixels: {
            auto& layer = section == Section::characters ? source.characters
                          : section == Section::colours  ? source.colours
                                                         : source.pixels;
            // Two pixel rows share a text row, so that layer may be twice as tall.
            const std::size_t max_rows = section == Section::pixels ? 2 * SOURCE_ROWS : SOURCE_ROWS;
            if (!layer_line)
                fail(name, number, "a layer row starts with '|'");
            if (layer.size() == max_rows)
                fail(name, number, "more than " + std::to_string(max_rows) + " rows");
            layer.push_back(layer_row(line, name, number, SOURCE_COLUMNS));
            break;
        }
        case Section::text:
            source.texts.push_back(text_placement(body, name, number));
            break;
        case Section::legend:
            fail(name, number, "a legend line is: letter, two hex digits, description");
        case Section::none:
            fail(name, number, "expected include, date, legend, characters, colours, pixels or text");
        }
    }
    // Layers wait for the end of the file, so the order of its sections does not matter: a legend
    // may follow the colours that use it.
    apply_layers(reader, source, file);
    --reader.depth;
}

}  // namespace

SourceScreen read_screen(const std::string& path)
{
    Reader reader;
    read_into(reader, path, 0, "");
    return reader.screen;
}

std::array<uint8_t, CANVAS_BYTES> raw_canvas(const SourceScreen& screen)
{
    std::array<uint8_t, CANVAS_BYTES> canvas;
    // The array starts uninitialised, so all of it is filled first. Undrawn cells, and the part of
    // the canvas beyond the screen's cells, keep the space in 07h.
    for (std::size_t i = 0; i < CANVAS_BYTES; i += 2) {
        canvas[i] = ' ';
        canvas[i + 1] = 0x07;
    }
    for (std::size_t i = 0; i < screen.cells.size(); ++i) {
        if (screen.cells[i].drawn) {
            canvas[i * 2] = screen.cells[i].character;
            canvas[i * 2 + 1] = screen.cells[i].attribute;
        }
    }
    return canvas;
}

std::string cell_error(const SourceScreen& screen, const SourceCell& cell, const std::string& message)
{
    // A cell that no layer has set has no file; the message then names the first one, which is the
    // file given to read_screen.
    const std::string file = cell.file >= 0 ? screen.files[cell.file] : screen.files.front();
    return file + ":" + std::to_string(cell.line) + ": " + message;
}

std::vector<std::vector<ScreenCell>> crunchable_rows(const SourceScreen& screen)
{
    std::vector<std::vector<ScreenCell>> rows;
    for (int row = 1; row <= SOURCE_ROWS; ++row) {
        // The row ends at its last drawn cell. A drawn space counts, so trailing spaces with a
        // colour are kept.
        int length = 0;
        for (int column = 1; column <= SOURCE_COLUMNS; ++column)
            if (screen.at(column, row).drawn)
                length = column;
        std::vector<ScreenCell> cells;
        for (int column = 1; column <= length; ++column) {
            const SourceCell& cell = screen.at(column, row);
            const std::string where = "column " + std::to_string(column) + ", row " + std::to_string(row);
            if (!cell.drawn) {
                // An undrawn cell has no source line of its own, so the error points at the next
                // drawn cell. The search always stops, because the cell at the row's length is
                // drawn.
                int next = column;
                while (!screen.at(next, row).drawn)
                    ++next;
                throw SourceError(cell_error(screen, screen.at(next, row),
                                             where + " is undrawn in the middle of the row: a crunched screen can "
                                                     "leave only the end of a row undrawn"));
            }
            if (cell.attribute & 0x80)
                throw SourceError(cell_error(screen, cell, where + " blinks: a crunched screen has no blinking cells"));
            cells.push_back({cell.character, cell.attribute});
        }
        rows.push_back(std::move(cells));
    }
    // Only empty rows at the bottom are dropped. Those between drawn rows must stay, because a
    // row's position in the list is its position on the screen.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}
