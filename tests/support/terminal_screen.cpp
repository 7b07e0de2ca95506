// The terminal's screen from its bytes: the escape-sequence parser, the
// text cells, kitty's images and placements, sixel images.
#include "terminal_screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace {

// Numbers of a parameter list "1;2;;4" (empty ones as `empty`).
std::vector<int> numbers_of(std::string_view text, int empty = -1)
{
    // -1 marks a number without a digit yet, which tells an empty entry from a written 0. The loop
    // takes one step past the last character so that the end of the text closes a number just as a
    // separator does. "1;2;;4" gives 1, 2, `empty`, 4, and an empty text gives a list of one
    // `empty`, so the result has at least one entry.
    std::vector<int> numbers;
    long value = -1;
    for (std::size_t at = 0;; ++at) {
        if (at == text.size() || text[at] == ';' || text[at] == ':') {
            // The cap comes before the cast to int: 4294967296 comes out as 1073741824 instead of
            // wrapping round to 0.
            numbers.push_back(value < 0 ? empty : static_cast<int>(std::min(value, 1L << 30)));
            value = -1;
            if (at == text.size())
                break;
        } else if (text[at] >= '0' && text[at] <= '9') {
            // The first digit turns the -1 mark into 0 before it is added. A character that is
            // neither digit nor separator is passed over without ending the number.
            value = (value < 0 ? 0 : value) * 10 + (text[at] - '0');
        }
    }
    return numbers;
}

// A written 0 falls back like a missing or empty parameter, so a cursor movement by 0 moves by 1.
// Where 0 has a meaning of its own, as in the J and K sequences, csi reads the list directly
// instead.
int param(const std::vector<int>& params, std::size_t index, int fallback)
{
    return index < params.size() && params[index] > 0 ? params[index] : fallback;
}

// Appends to out, which may hold part of the data when the result is false.
bool base64_decode(std::string_view text, std::string& out)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    // bits collects six bits a character and count says how many of its low bits are still to be
    // written out. For "TW" (19, 22) bits is 19 * 64 + 22 = 1238 with count 12; the top eight
    // bits, 1238 >> 4 = 77, give 'M' and four bits stay for the next character. Older bits are
    // shifted out at the top and masked off, so bits needs no clearing.
    uint32_t bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = value(c);
        // Line breaks and blanks count as bad characters too, and data after a '=' is refused.
        if (v < 0 || padding > 0)
            return false;
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // Padding may be left out, but where there is some the text must be whole groups of four: "TQ"
    // and "TQ==" both give "M", while "TQ=" fails.
    return padding <= 2 && (padding == 0 || text.size() % 4 == 0);
}

// Expects a zlib stream, header and checksum included, and appends to out as it goes, so out may
// hold partial data when the result is false.
bool inflate_all(const std::string& in, std::string& out)
{
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    char buffer[65536];
    int result;
    // Each pass offers the whole buffer again and appends the part that inflate filled. Input that
    // stops short ends the loop as well: with nothing left to read, inflate returns an error code
    // instead of Z_OK.
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (result == Z_OK);
    inflateEnd(&stream);
    // Both halves are needed: the stream must have reached its own end, and no bytes may follow
    // it.
    return result == Z_STREAM_END && stream.avail_in == 0;
}

// DEC's HLS (hue 0 blue, 120 red, 240 green; lightness and saturation 0-100) as 8-bit RGB.
ScreenColour from_hls(int hue, int lightness, int saturation)
{
    // DEC's circle starts at blue, the usual one at red, so the hue is turned by 240 degrees: 120
    // becomes 360 % 360 = 0, red, and 240 becomes 480 % 360 = 120, green.
    const double h = std::fmod((hue + 240) % 360, 360.0) / 360.0;
    const double l = std::clamp(lightness, 0, 100) / 100.0, s = std::clamp(saturation, 0, 100) / 100.0;
    // The usual HSL conversion: the same curve is read at three points a third of the circle
    // apart. For hue 120, lightness 50, saturation 100, h is 0, q is 1 and p is 0; red is read at
    // 1/3 and gets q, green at 0 and gets p, blue at -1/3, wrapped to 2/3, and gets p, so the
    // colour is 255, 0, 0.
    auto channel = [&](double t) {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
        t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
        const double v = t < 1.0 / 6 ? p + (q - p) * 6 * t : t < 0.5 ? q : t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6 : p;
        return static_cast<uint8_t>(std::lround(v * 255));
    };
    return {channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3)};
}

// Adding 50 before the division rounds to the nearest value: 50 percent is 12800 / 100 = 128,
// where plain division would give 127.
uint8_t from_percent(int percent) { return static_cast<uint8_t>((std::clamp(percent, 0, 100) * 255 + 50) / 100); }

// The VT340's colour registers before an image sets them.
const ScreenColour VT340_COLOURS[16] = {
    {0, 0, 0},       {51, 51, 204},   {204, 36, 36},   {51, 204, 51},  {204, 51, 204}, {51, 204, 204},
    {204, 204, 51},  {135, 135, 135}, {66, 66, 66},    {84, 84, 153},  {153, 66, 66},  {84, 153, 84},
    {153, 84, 153},  {84, 153, 153},  {153, 153, 84},  {204, 204, 204}};

// The 256 colours of xterm for SGR 48;5 and the 16 of 40-47 and 100-107.
ScreenColour xterm_colour(int n)
{
    static const ScreenColour base[16] = {{0, 0, 0},     {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                          {0, 0, 238},   {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                          {127, 127, 127}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                          {92, 92, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // An empty parameter arrives from sgr as -1 and counts as colour 0.
    if (n < 16)
        return base[std::max(n, 0)];
    if (n < 232) {
        const int v[6] = {0, 95, 135, 175, 215, 255};
        // 16 to 231 form a 6x6x6 cube with blue changing fastest. 208 is 192 into it: 192 / 36 =
        // 5, 192 / 6 % 6 = 2 and 192 % 6 = 0, so 255, 135, 0.
        n -= 16;
        return {static_cast<uint8_t>(v[n / 36]), static_cast<uint8_t>(v[n / 6 % 6]), static_cast<uint8_t>(v[n % 6])};
    }
    // The greys run from 8 for colour 232 to 238 for colour 255 in steps of 10; a number above 255
    // is taken as 255.
    const auto grey = static_cast<uint8_t>(8 + (std::min(n, 255) - 232) * 10);
    return {grey, grey, grey};
}

}  // namespace

// Uses libpng's simplified reader, which turns the file's own pixel format into 8-bit RGBA. When
// the header is not readable the image stays untouched; when the pixels fail later, its size and
// buffer have already been replaced, so the content counts only if the result is true.
bool decode_png(std::string_view file, DecodedImage& image)
{
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size()))
        return false;
    // The format has to be set between the two calls: beginning the read fills in the file's own
    // format, and both PNG_IMAGE_SIZE and the finishing call go by the one that stands here.
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.assign(PNG_IMAGE_SIZE(png), 0);
    const bool read = png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return read;
}

// False means either that the file did not open or that its content did not decode; the caller
// cannot tell which.
bool read_png_file(const std::string& path, DecodedImage& image)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, got);
    std::fclose(file);
    return decode_png(bytes, image);
}

// The sixel layer has four bytes a pixel: the colour and a mark, 0 or 1, of whether a sixel image
// drew there. It is no alpha value. The saved cells start at the same size because private_mode
// swaps the two grids whole.
TerminalScreen::TerminalScreen(const ScreenGeometry& geometry)
    : geometry_(geometry),
      cells_(static_cast<std::size_t>(geometry.columns) * geometry.rows),
      saved_cells_(cells_),
      sixel_layer_(static_cast<std::size_t>(width()) * height() * 4, 0)
{
}

// First how often the mode was set, then how often it was reset. Requests are counted, so setting
// a mode twice in a row counts as two.
std::pair<int, int> TerminalScreen::mode_changes(int mode) const
{
    const auto found = mode_changes_.find(mode);
    return found == mode_changes_.end() ? std::pair{0, 0} : found->second;
}

// A mode without an entry counts as off. Looking it up with find keeps the query from adding one.
bool TerminalScreen::mode(int mode) const
{
    const auto found = modes_.find(mode);
    return found != modes_.end() && found->second;
}

// An erased cell holds character 0 and a printed blank holds a space; neither counts as written.
int TerminalScreen::written_cells() const
{
    return static_cast<int>(std::count_if(cells_.begin(), cells_.end(),
                                          [](const Cell& c) { return c.character != 0 && c.character != ' '; }));
}

// Starts at 3 to step through the fourth byte of each pixel, the mark that something was drawn
// there.
long TerminalScreen::sixel_pixels() const
{
    long count = 0;
    for (std::size_t at = 3; at < sixel_layer_.size(); at += 4)
        count += sixel_layer_[at] != 0;
    return count;
}

// Builds the picture from the back: cell backgrounds, sixel pixels over them, then kitty
// placements blended on top, whatever the sign of their z. Glyphs are not drawn, so text shows by
// its background alone. The result is three bytes a pixel, row by row.
std::vector<uint8_t> TerminalScreen::canvas() const
{
    const int w = width(), h = height();
    std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            const uint8_t* sixel = &sixel_layer_[at * 4];
            ScreenColour c;
            if (sixel[3]) {
                c = {sixel[0], sixel[1], sixel[2]};
            } else {
                const Cell& text = cell(y / geometry_.cell_height, x / geometry_.cell_width);
                c = text.default_background ? geometry_.default_background : text.background;
            }
            out[at * 3] = c.r;
            out[at * 3 + 1] = c.g;
            out[at * 3 + 2] = c.b;
        }
    std::vector<const KittyPlacement*> order;
    for (const KittyPlacement& p : placements_)
        order.push_back(&p);
    // Lower z is drawn first; with equal z the later put ends on top. The sort works on pointers,
    // so placements_ keeps its own order.
    std::stable_sort(order.begin(), order.end(), [](const KittyPlacement* a, const KittyPlacement* b) {
        return a->z != b->z ? a->z < b->z : a->order < b->order;
    });
    for (const KittyPlacement* p : order) {
        const auto found = images_.find(p->image);
        if (found == images_.end())
            continue;
        const DecodedImage& image = found->second;
        // The source rectangle is cut to the image, and a width or height of 0 reaches to its
        // edge. With an image 100 wide, x 80 and width 50 leave 20 columns.
        const int sx = std::clamp(p->source_x, 0, image.width), sy = std::clamp(p->source_y, 0, image.height);
        const int sw = p->source_width > 0 ? std::min(p->source_width, image.width - sx) : image.width - sx;
        const int sh = p->source_height > 0 ? std::min(p->source_height, image.height - sy) : image.height - sy;
        if (sw <= 0 || sh <= 0)
            continue;
        // Without columns and rows the source keeps its size. With both it is stretched to that
        // many cells; with one, the other side follows in proportion: a 200x100 source on 10
        // columns of 8 pixels becomes 80 wide and 100 * 80 / 200 = 40 high.
        int dw = sw, dh = sh;
        if (p->columns > 0 && p->rows > 0) {
            dw = p->columns * geometry_.cell_width;
            dh = p->rows * geometry_.cell_height;
        } else if (p->columns > 0) {
            dw = p->columns * geometry_.cell_width;
            dh = sh * dw / sw;
        } else if (p->rows > 0) {
            dh = p->rows * geometry_.cell_height;
            dw = sw * dh / sh;
        }
        const int left = p->left(geometry_), top = p->top(geometry_);
        // top is negative once a placement has scrolled partly off the screen. Starting at -top
        // skips the hidden lines and still counts y from the image's own top, so the visible part
        // shows the right lines.
        for (int y = std::max(0, -top); y < dh && top + y < h; ++y)
            for (int x = std::max(0, -left); x < dw && left + x < w; ++x) {
                // Takes the nearest source pixel without smoothing: drawn at half size, 100 pixels
                // on 50, x 10 reads source column 20.
                const uint8_t* src =
                    &image.rgba[(static_cast<std::size_t>(sy + y * sh / dh) * image.width + sx + x * sw / dw) * 4];
                uint8_t* to = &out[(static_cast<std::size_t>(top + y) * w + left + x) * 3];
                // Ordinary alpha blending, with 127 added for rounding: alpha 255 gives the source
                // colour, alpha 0 leaves the canvas as it was.
                for (int k = 0; k < 3; ++k)
                    to[k] = static_cast<uint8_t>((src[k] * src[3] + to[k] * (255 - src[3]) + 127) / 255);
            }
    }
    return out;
}

// Works byte by byte and keeps its state in members, so a sequence, a string or a UTF-8 character
// may be split between two calls at whatever point the reads happened to cut it.
void TerminalScreen::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        switch (state_) {
        case State::GROUND:
            ground(byte);
            break;
        case State::ESCAPE:
            if (byte == '[') {
                state_ = State::CSI;
                sequence_.clear();
            } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
                // These introducers open strings of free content, collected up to their
                // terminator. The kind is kept because the decision what to do with the string
                // falls at its end, and only 'P' and '_' strings are acted on.
                state_ = State::STRING;
                string_kind_ = static_cast<char>(byte);
                sequence_.clear();
            } else if (byte == '7') {
                saved_row_ = cursor_row_;
                saved_column_ = cursor_column_;
                state_ = State::GROUND;
            } else if (byte == '8') {
                cursor_row_ = saved_row_;
                cursor_column_ = saved_column_;
                state_ = State::GROUND;
            } else if (byte == 'D' || byte == 'E') {
                if (byte == 'E')
                    cursor_column_ = 0;
                line_feed();
                state_ = State::GROUND;
            } else if (byte == 'M') {
                cursor_row_ = std::max(cursor_row_ - 1, 0);
                state_ = State::GROUND;
            } else if (byte == 'c') {
                // A full reset replaces the whole object, so cells, images, placements and modes
                // start over. The observer belongs to the test and not to the terminal's state, so
                // it is carried across.
                auto observer = std::move(observer_);
                *this = TerminalScreen(geometry_);
                observer_ = std::move(observer);
            } else if (byte >= 0x20 && byte <= 0x2F) {
                // An intermediate (character set designations): its final byte follows.
            } else {
                state_ = State::GROUND;
            }
            break;
        case State::CSI:
            if (byte >= 0x40 && byte <= 0x7E) {
                // The final byte goes into the text as well, so csi is never called with an empty
                // body and can read the final from its end.
                sequence_ += static_cast<char>(byte);
                state_ = State::GROUND;
                csi(sequence_);
            } else if (byte == 0x1B) {
                // An escape drops the unfinished sequence and begins a new one.
                state_ = State::ESCAPE;
            } else {
                sequence_ += static_cast<char>(byte);
            }
            break;
        case State::STRING:
            if (byte == 0x1B) {
                // This may be the first half of the terminator ESC \, which the next byte decides.
                // A BEL ends a ']' string only; in the other kinds it is kept as content.
                state_ = State::STRING_ESCAPE;
            } else if (byte == 0x07 && string_kind_ == ']') {
                state_ = State::GROUND;
            } else {
                sequence_ += static_cast<char>(byte);
            }
            break;
        case State::STRING_ESCAPE:
            if (byte == '\\') {
                state_ = State::GROUND;
                // A sixel string has nothing but digits and semicolons before its first 'q'.
                // "0;1;0q..." passes, while a request such as "$q..." does not, because its first
                // other character is '$'.
                if (string_kind_ == 'P' && sequence_.find('q') != std::string::npos &&
                    sequence_.find_first_not_of("0123456789;") == sequence_.find('q'))
                    sixel(sequence_);
                else if (string_kind_ == '_' && !sequence_.empty() && sequence_[0] == 'G')
                    kitty(sequence_.substr(1));
            } else {
                // ESC inside a string ends it, unterminated; this ESC starts a sequence.
                if (string_kind_ == 'P' || string_kind_ == '_')
                    fault(std::string("a string (") + string_kind_ + ") cut by an escape");
                // The state is changed first because the nested call reads it: the byte is handled
                // as the one after an escape, so a '[' here opens a control sequence instead of
                // getting lost.
                state_ = State::ESCAPE;
                feed(std::string_view(reinterpret_cast<const char*>(&byte), 1));
            }
            break;
        }
    }
}

void TerminalScreen::ground(uint8_t byte)
{
    // utf8_left_ counts the continuation bytes still due, and each adds six bits. For E2 96 88 the
    // first byte leaves 2, then 2 * 64 + 0x16 = 0x96, then 0x96 * 64 + 8 = 0x2588, which is
    // printed.
    if (utf8_left_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            utf8_ = utf8_ << 6 | (byte & 0x3F);
            if (--utf8_left_ == 0)
                print(utf8_);
            return;
        }
        // A character cut short shows as one replacement character. The byte that cut it then goes
        // through the code below as usual, so an escape or a letter is not swallowed.
        utf8_left_ = 0;
        print(0xFFFD);
    }
    switch (byte) {
    case 0x1B:
        state_ = State::ESCAPE;
        return;
    case '\r':
        // Dropping the pending wrap matters after a full line: the return goes to the start of
        // that same row, and the line feed after it moves down one row, not two.
        cursor_column_ = 0;
        wrap_pending_ = false;
        return;
    case '\n':
    case 0x0B:
    case 0x0C:
        // The column stays as it is; going to the start of the next row takes a carriage return
        // too.
        line_feed();
        return;
    case '\b':
        cursor_column_ = std::max(cursor_column_ - 1, 0);
        wrap_pending_ = false;
        return;
    case '\t':
        // Tab stops lie at every eighth column: from 3 the cursor goes to 8, from 8 to 16, and at
        // the right edge it stops in the last column.
        cursor_column_ = std::min((cursor_column_ / 8 + 1) * 8, geometry_.columns - 1);
        return;
    default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F)
        return;
    if (byte < 0x80)
        print(byte);
    else if ((byte & 0xE0) == 0xC0)
        utf8_ = byte & 0x1F, utf8_left_ = 1;
    else if ((byte & 0xF0) == 0xE0)
        utf8_ = byte & 0x0F, utf8_left_ = 2;
    else if ((byte & 0xF8) == 0xF0)
        utf8_ = byte & 0x07, utf8_left_ = 3;
    else
        print(0xFFFD);
}

// The wrap is put off: a character in the last column leaves the cursor there, and the next one
// moves to a new row before it is drawn. So the bottom right cell can be filled without scrolling
// the screen. One character takes one cell, whatever its width would be.
void TerminalScreen::print(uint32_t character)
{
    if (wrap_pending_) {
        wrap_pending_ = false;
        cursor_column_ = 0;
        line_feed();
    }
    // Erasing first gives the cell the current background and clears sixel pixels under it. It
    // also resets the character, so that is stored afterwards.
    erase_cells(cursor_row_, cursor_column_, cursor_column_ + 1);
    cell(cursor_row_, cursor_column_).character = character;
    // With mode 7 off nothing is pending, and further characters overwrite the last column.
    if (cursor_column_ + 1 < geometry_.columns)
        ++cursor_column_;
    else if (mode(7))
        wrap_pending_ = true;
}

void TerminalScreen::line_feed()
{
    wrap_pending_ = false;
    if (cursor_row_ + 1 < geometry_.rows)
        ++cursor_row_;
    else
        scroll_up(1);
}

// Cells, sixel pixels and placements move together here, which keeps pictures lined up with the
// text around them. A count above the screen's height clears it and adds just that height to
// scrolled_.
void TerminalScreen::scroll_up(int lines)
{
    lines = std::min(lines, geometry_.rows);
    if (lines <= 0)
        return;
    scrolled_ += lines;
    const std::size_t row_cells = geometry_.columns;
    std::move(cells_.begin() + static_cast<std::ptrdiff_t>(row_cells * lines), cells_.end(), cells_.begin());
    // The rows that come in at the bottom take the current background, not the default one.
    for (std::size_t at = row_cells * (geometry_.rows - lines); at < cells_.size(); ++at)
        cells_[at] = Cell{0, background_, background_default_};
    const std::size_t row_pixels = static_cast<std::size_t>(width()) * geometry_.cell_height * 4;
    std::move(sixel_layer_.begin() + static_cast<std::ptrdiff_t>(row_pixels * lines), sixel_layer_.end(),
              sixel_layer_.begin());
    std::fill(sixel_layer_.end() - static_cast<std::ptrdiff_t>(row_pixels * lines), sixel_layer_.end(), 0);
    // Placements that leave at the top stay in the list with a negative row; canvas clips them.
    for (KittyPlacement& p : placements_)
        p.row -= lines;
}

// The end column is exclusive and the range is cut to the screen, so callers may pass a column
// past the edge. The row is not checked and must be on the screen.
void TerminalScreen::erase_cells(int row, int first_column, int end_column)
{
    for (int column = std::max(first_column, 0); column < std::min(end_column, geometry_.columns); ++column) {
        cell(row, column) = Cell{0, background_, background_default_};
        // xterm erases the sixel pixels under erased cells.
        for (int y = row * geometry_.cell_height; y < (row + 1) * geometry_.cell_height; ++y)
            std::memset(&sixel_layer_[(static_cast<std::size_t>(y) * width() + column * geometry_.cell_width) * 4], 0,
                        static_cast<std::size_t>(geometry_.cell_width) * 4);
    }
}

// Takes the body apart from both ends: the final byte, a private prefix, then intermediates before
// the final. "?25h" gives prefix '?', final 'h' and the parameter 25; "2 q" has a space as
// intermediate and is ignored.
void TerminalScreen::csi(const std::string& body)
{
    const char final = body.back();
    std::string_view text(body.data(), body.size() - 1);
    char prefix = 0;
    if (!text.empty() && (text[0] == '?' || text[0] == '>' || text[0] == '=' || text[0] == '<')) {
        prefix = text[0];
        text.remove_prefix(1);
    }
    std::string intermediates;
    while (!text.empty() && text.back() >= 0x20 && text.back() <= 0x2F) {
        intermediates.insert(intermediates.begin(), text.back());
        text.remove_suffix(1);
    }
    const std::vector<int> params = numbers_of(text);
    if (!intermediates.empty())
        return;  // DECSCUSR, DECRQM and the like: nothing on the screen
    if (prefix == '?') {
        // One sequence may name several modes, which are changed in the order given.
        if (final == 'h' || final == 'l')
            for (int mode : params)
                private_mode(mode, final == 'h');
        return;
    }
    if (prefix)
        return;
    const int n = param(params, 0, 1);
    wrap_pending_ = false;
    switch (final) {
    case 'H':
    case 'f':
        // Positions count from 1 on the wire and from 0 here: "5;10H" goes to row 4, column 9.
        // Missing numbers mean 1, so a bare "H" goes to the top left, and larger ones stop at the
        // edge.
        cursor_row_ = std::clamp(param(params, 0, 1), 1, geometry_.rows) - 1;
        cursor_column_ = std::clamp(param(params, 1, 1), 1, geometry_.columns) - 1;
        break;
    case 'A':
        cursor_row_ = std::max(cursor_row_ - n, 0);
        break;
    case 'B':
    case 'e':
        cursor_row_ = std::min(cursor_row_ + n, geometry_.rows - 1);
        break;
    case 'C':
    case 'a':
        cursor_column_ = std::min(cursor_column_ + n, geometry_.columns - 1);
        break;
    case 'D':
        cursor_column_ = std::max(cursor_column_ - n, 0);
        break;
    case 'E':
        cursor_row_ = std::min(cursor_row_ + n, geometry_.rows - 1);
        cursor_column_ = 0;
        break;
    case 'F':
        cursor_row_ = std::max(cursor_row_ - n, 0);
        cursor_column_ = 0;
        break;
    case 'G':
    case '`':
        cursor_column_ = std::clamp(n, 1, geometry_.columns) - 1;
        break;
    case 'd':
        cursor_row_ = std::clamp(n, 1, geometry_.rows) - 1;
        break;
    case 'J': {
        // Read without param, since 0 is a kind of its own here: from the cursor to the end. 1
        // erases from the start up to and including the cursor's cell, 2 and 3 the whole screen.
        // The cursor does not move.
        const int how = params.empty() || params[0] < 0 ? 0 : params[0];
        if (how == 0) {
            erase_cells(cursor_row_, cursor_column_, geometry_.columns);
            for (int row = cursor_row_ + 1; row < geometry_.rows; ++row)
                erase_cells(row, 0, geometry_.columns);
        } else if (how == 1) {
            for (int row = 0; row < cursor_row_; ++row)
                erase_cells(row, 0, geometry_.columns);
            erase_cells(cursor_row_, 0, cursor_column_ + 1);
        } else if (how == 2 || how == 3) {
            for (int row = 0; row < geometry_.rows; ++row)
                erase_cells(row, 0, geometry_.columns);
        }
        break;
    }
    case 'K': {
        const int how = params.empty() || params[0] < 0 ? 0 : params[0];
        if (how == 0)
            erase_cells(cursor_row_, cursor_column_, geometry_.columns);
        else if (how == 1)
            erase_cells(cursor_row_, 0, cursor_column_ + 1);
        else if (how == 2)
            erase_cells(cursor_row_, 0, geometry_.columns);
        break;
    }
    case 'X':
        erase_cells(cursor_row_, cursor_column_, cursor_column_ + n);
        break;
    case 'S':
        scroll_up(n);
        break;
    case 'm':
        sgr(params);
        break;
    case 'n':
        // The cursor report counts from 1 and is added to answers_, the text the terminal would
        // send back.
        if (param(params, 0, 0) == 6)
            answers_ += "\x1b[" + std::to_string(cursor_row_ + 1) + ";" + std::to_string(cursor_column_ + 1) + "R";
        break;
    case 's':
        // There is one slot for the saved cursor, shared with ESC 7 and ESC 8 and with mode 1049,
        // so whichever saves last overwrites the others.
        saved_row_ = cursor_row_;
        saved_column_ = cursor_column_;
        break;
    case 'u':
        cursor_row_ = saved_row_;
        cursor_column_ = saved_column_;
        break;
    default:
        break;  // queries, window operations, the scrolling region: nothing drawn
    }
}

// Keeps the background alone, as canvas draws no glyphs; codes for other attributes are passed
// over. A bare "m" arrives as a list of one -1, which counts as 0 and resets.
void TerminalScreen::sgr(const std::vector<int>& params)
{
    for (std::size_t k = 0; k < params.size(); ++k) {
        const int p = params[k] < 0 ? 0 : params[k];
        if (p == 0 || p == 49) {
            background_default_ = true;
        } else if (p >= 40 && p <= 47) {
            background_ = xterm_colour(p - 40);
            background_default_ = false;
        } else if (p >= 100 && p <= 107) {
            background_ = xterm_colour(p - 100 + 8);
            background_default_ = false;
        } else if ((p == 38 || p == 48) && k + 1 < params.size()) {
            // The foreground's 38 is parsed like 48 although its colour is dropped, because its
            // arguments must be skipped: in "38;5;44" the 44 would otherwise be taken for a
            // background colour.
            ScreenColour colour;
            if (params[k + 1] == 2 && k + 4 < params.size()) {
                colour = {static_cast<uint8_t>(params[k + 2]), static_cast<uint8_t>(params[k + 3]),
                          static_cast<uint8_t>(params[k + 4])};
                k += 4;
            } else if (params[k + 1] == 5 && k + 2 < params.size()) {
                colour = xterm_colour(params[k + 2]);
                k += 2;
            } else {
                continue;
            }
            if (p == 48) {
                background_ = colour;
                background_default_ = false;
            }
        }
    }
}

void TerminalScreen::private_mode(int number, bool set)
{
    auto& changes = mode_changes_[number];
    (set ? changes.first : changes.second)++;
    // Comparing with alternate_ makes a repeated set or reset do nothing here; a second swap would
    // bring the main screen's text back while the program still draws on the alternate one.
    if (number == 1049 && set != alternate_) {
        if (set) {
            saved_row_ = cursor_row_;
            saved_column_ = cursor_column_;
        }
        // The grids trade places, so the main text waits in saved_cells_. What comes in may be
        // left from an earlier visit, so it is erased on entry.
        std::swap(cells_, saved_cells_);
        alternate_ = set;
        if (set)
            for (int row = 0; row < geometry_.rows; ++row)
                erase_cells(row, 0, geometry_.columns);
        else {
            cursor_row_ = saved_row_;
            cursor_column_ = saved_column_;
        }
    }
    modes_[number] = set;
    // The end of a synchronized update is where a frame is complete, so an observer is told. The
    // mode is stored first, and the observer already sees it as off.
    if (number == 2026 && !set)
        emit(Event::SYNC_END);
}

// A sixel image: "P1;P2;P3q", then raster attributes, colours and sixels.
void TerminalScreen::sixel(const std::string& body)
{
    // Counts the images received, including one refused below for its size.
    ++sixel_images_;
    const std::size_t q = body.find('q');
    const std::vector<int> dcs = numbers_of(std::string_view(body).substr(0, q));
    const int aspect_code = dcs.empty() || dcs[0] < 0 ? 0 : dcs[0];
    // The first parameter sets how many pixel lines a sixel dot takes: 2 for 0, 1, 5 and 6, 5 for
    // 2, 3 for 3 and 4, and 1 from 7 up. Raster attributes in the image can replace it.
    int pixel_height = aspect_code >= 7 ? 1 : aspect_code == 2 ? 5 : aspect_code == 3 || aspect_code == 4 ? 3 : 2;
    const bool transparent = dcs.size() > 1 && dcs[1] == 1;

    // The registers start afresh for each image, with room for at least the 16 copied in. These
    // presets do not count as defined, so an image that relies on them, or on colours an earlier
    // image set, is reported.
    std::vector<ScreenColour> registers(std::max(geometry_.sixel_registers, 16));
    std::vector<bool> defined(registers.size(), false);
    std::copy(std::begin(VT340_COLOURS), std::end(VT340_COLOURS), registers.begin());
    // The image's pixels, grown as it is drawn: a register number + 1 a pixel, 0 none.
    int image_width = 0, image_height = 0, raster_width = 0, raster_height = 0;
    std::vector<std::vector<int>> lines;
    int x = 0, band = 0, current = 0;
    bool undefined_used = false, past_registers = false;
    auto put = [&](int column, int bits, int count) {
        for (int bit = 0; bit < 6; ++bit) {
            if (!(bits >> bit & 1))
                continue;
            for (int k = 0; k < pixel_height; ++k) {
                const std::size_t y = static_cast<std::size_t>(band) * 6 * pixel_height + bit * pixel_height + k;
                if (lines.size() <= y)
                    lines.resize(y + 1);
                std::vector<int>& line = lines[y];
                if (line.size() < static_cast<std::size_t>(column + count))
                    line.resize(column + count, 0);
                std::fill(line.begin() + column, line.begin() + column + count, current + 1);
                image_height = std::max(image_height, static_cast<int>(y) + 1);
            }
        }
        if (bits)
            image_width = std::max(image_width, column + count);
        if (!defined[current])
            undefined_used = true;
    };

    std::size_t at = q + 1;
    // This, numbers and the main loop advance the same position at. The cap keeps a long run of
    // digits within int, and -1 means that no digit stood there.
    auto number = [&] {
        long value = 0;
        bool any = false;
        while (at < body.size() && body[at] >= '0' && body[at] <= '9') {
            value = std::min(value * 10 + (body[at++] - '0'), 1L << 24);
            any = true;
        }
        return any ? static_cast<int>(value) : -1;
    };
    auto numbers = [&] {
        // The list has at least one entry, so the first number after a '#' can be read without a
        // check.
        std::vector<int> list{number()};
        while (at < body.size() && body[at] == ';') {
            ++at;
            list.push_back(number());
        }
        return list;
    };
    while (at < body.size()) {
        const char c = body[at++];
        if (c == '"') {
            const std::vector<int> raster = numbers();
            // The ratio of the first two numbers, rounded and at least 1, gives the lines a dot
            // takes: "1;1" gives 1, "10;2" gives 11 / 2 = 5.
            if (raster.size() >= 2 && raster[0] > 0 && raster[1] > 0)
                pixel_height = std::max(1, (raster[0] + raster[1] / 2) / raster[1]);
            raster_width = raster.size() > 2 ? std::max(raster[2], 0) : 0;
            raster_height = raster.size() > 3 ? std::max(raster[3], 0) : 0;
        } else if (c == '#') {
            const std::vector<int> colour = numbers();
            const int n = std::max(colour[0], 0);
            if (n >= static_cast<int>(registers.size())) {
                // A number past the end wraps round, so with 16 registers 17 draws with register
                // 1; the fault is noted once after the image.
                past_registers = true;
                current = n % static_cast<int>(registers.size());
            } else {
                current = n;
            }
            // With five numbers the register is defined as well as selected, with fewer it is just
            // selected. Pixels hold register numbers and get their colours at the end, so a later
            // definition also recolours what was drawn with that register before.
            if (colour.size() >= 5) {
                registers[current] = colour[1] == 1 ? from_hls(colour[2], colour[3], colour[4])
                                                    : ScreenColour{from_percent(colour[2]), from_percent(colour[3]),
                                                                   from_percent(colour[4])};
                defined[current] = true;
            }
        } else if (c == '!') {
            // "!12~" stands for twelve '~'; a missing count or 0 means 1. If no sixel follows, the
            // character is left for the main loop.
            const int count = std::max(number(), 1);
            if (at < body.size() && body[at] >= '?' && body[at] <= '~') {
                put(x, body[at] - '?', count);
                x += count;
                ++at;
            }
        } else if (c == '$') {
            // Back to the start of the same band, so that another colour can be laid over it.
            x = 0;
        } else if (c == '-') {
            x = 0;
            ++band;
            // The image reaches the new band's first line, drawn on or not.
            image_height = std::max(image_height, band * 6 * pixel_height + 1);
        } else if (c >= '?' && c <= '~') {
            put(x, c - '?', 1);
            ++x;
        }
    }
    if (undefined_used)
        fault("a sixel colour register used before it was set");
    if (past_registers)
        fault("a sixel colour register past the terminal's");

    // Raster sizes can enlarge the area beyond what was drawn but do not crop it.
    const int area_width = std::max(image_width, raster_width), area_height = std::max(image_height, raster_height);
    if ((geometry_.sixel_max_width > 0 && area_width > geometry_.sixel_max_width) ||
        (geometry_.sixel_max_height > 0 && area_height > geometry_.sixel_max_height)) {
        // A refused image draws nothing and leaves the cursor where it is, but observers still
        // hear of it.
        fault("a sixel image of " + std::to_string(area_width) + "x" + std::to_string(area_height) +
              ", larger than the terminal takes");
        emit(Event::SIXEL_IMAGE);
        return;
    }
    // Where it goes: the top-left with the screen still, or the cursor's cell, scrolling to fit.
    const bool at_home = mode(80);
    int left = 0, top = 0;
    if (at_home) {
        ++sixel_at_home_;
    } else {
        ++sixel_at_cursor_;
        // Part of a cell counts as a whole row: 100 pixels on cells of 16 take 115 / 16 = 7.
        const int rows_taken = std::max(1, (area_height + geometry_.cell_height - 1) / geometry_.cell_height);
        int origin_row = cursor_row_;
        // Past the bottom the screen scrolls up as the image is drawn; a taller one loses its top.
        if (const int overflow = origin_row + rows_taken - geometry_.rows; overflow > 0) {
            // On 24 rows with the cursor in row 22, an image of 5 rows overflows by 3, so the
            // screen scrolls by 3 and the image starts in row 19. One of 30 rows begun in row 0
            // starts in row -6, and the drawing loop skips the lines above the screen.
            scroll_up(overflow);
            origin_row -= overflow;
        }
        left = cursor_column_ * geometry_.cell_width;
        top = origin_row * geometry_.cell_height;
    }
    if (geometry_.sixel_clears_cells) {
        // erase_cells paints with the current pen, which is switched to the default background for
        // this and put back after. It also wipes sixel pixels, so it has to run before the image
        // is copied in.
        const ScreenColour pen = background_;
        const bool pen_default = background_default_;
        background_default_ = true;
        const int first_row = std::max(0, top / geometry_.cell_height);
        const int end_row = std::min(geometry_.rows, (top + area_height + geometry_.cell_height - 1) / geometry_.cell_height);
        for (int row = first_row; row < end_row; ++row)
            erase_cells(row, left / geometry_.cell_width, (left + area_width + geometry_.cell_width - 1) / geometry_.cell_width);
        background_ = pen;
        background_default_ = pen_default;
    }
    // Pixels the image left unset get register 0 as it stands at the image's end, unless the
    // second parameter asked for transparency.
    const ScreenColour background = registers[0];
    for (int y = std::max(0, -top); y < area_height && top + y < height(); ++y)
        for (int column = 0; column < area_width && left + column < width(); ++column) {
            // Lines never drawn and lines shorter than the area read as 0, unset.
            const std::vector<int>* line = y < static_cast<int>(lines.size()) ? &lines[y] : nullptr;
            const int value = line && column < static_cast<int>(line->size()) ? (*line)[column] : 0;
            if (value == 0 && transparent)
                continue;
            const ScreenColour c = value ? registers[value - 1] : background;
            uint8_t* to = &sixel_layer_[(static_cast<std::size_t>(top + y) * width() + left + column) * 4];
            to[0] = c.r;
            to[1] = c.g;
            to[2] = c.b;
            to[3] = 1;
        }
    if (!at_home) {
        // The row of the image's last pixel line: from top 32 with 40 lines on cells of 16, 71 /
        // 16 = 4. With mode 8452 the cursor stays in that row, to the right of the image;
        // otherwise it goes to the start of the next one, which scrolls once more at the bottom.
        // An image drawn at home leaves the cursor alone.
        const int last_row = std::clamp((top + std::max(area_height, 1) - 1) / geometry_.cell_height, 0, geometry_.rows - 1);
        if (mode(8452)) {
            cursor_row_ = last_row;
            cursor_column_ = std::min((left + area_width + geometry_.cell_width - 1) / geometry_.cell_width,
                                      geometry_.columns - 1);
        } else {
            cursor_row_ = last_row;
            cursor_column_ = 0;
            line_feed();
        }
    }
    emit(Event::SIXEL_IMAGE);
}

// A kitty graphics command: "keys;payload".
void TerminalScreen::kitty(const std::string& body)
{
    const std::size_t semicolon = body.find(';');
    const std::string key_text = body.substr(0, semicolon);
    const std::string payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
    std::map<char, std::string> keys;
    for (std::size_t at = 0; at < key_text.size();) {
        std::size_t end = key_text.find(',', at);
        if (end == std::string::npos)
            end = key_text.size();
        const std::string pair = key_text.substr(at, end - at);
        if (pair.size() >= 2 && pair[1] == '=')
            keys[pair[0]] = pair.substr(2);
        else if (!pair.empty())
            fault("a kitty key without a value: " + pair);
        at = end + 1;
    }
    // The count comes first because keys[...] inserts a missing key, and an empty 'a' would then
    // hide the default action in kitty_finish.
    const bool more = keys.count('m') && keys['m'] == "1";
    // Queries are left out of the count; every chunk of a split transmission adds to it.
    if (!keys.count('a') || keys['a'] != "q")
        ++kitty_commands_;
    if (payload.size() > 4096)
        fault("a kitty chunk of " + std::to_string(payload.size()) + " bytes");
    // While a transmission is open, what arrives is taken as its next chunk, whatever action it
    // names.
    if (pending_.active) {
        for (const auto& [key, value] : keys)
            if (key != 'm' && key != 'q')
                fault(std::string("a kitty chunk with key ") + key + " in the middle of a transmission");
        // Checked before the new chunk is added, so the rule covers the earlier chunks and the
        // last may have another length.
        if (pending_.payload.size() % 4 != 0)
            fault("a kitty chunk not a multiple of 4 bytes before the last");
        pending_.payload += payload;
        if (!more) {
            pending_.active = false;
            // The first chunk's keys govern the whole command. Keys and payload are copied out
            // because pending_ is cleared before the command is carried out.
            const auto first = pending_.keys;
            const std::string all = pending_.payload;
            pending_ = {};
            kitty_finish(first, all);
        }
        emit(Event::KITTY_COMMAND);
        return;
    }
    if (more) {
        pending_.active = true;
        pending_.keys = keys;
        pending_.payload = payload;
        emit(Event::KITTY_COMMAND);
        return;
    }
    kitty_finish(keys, payload);
    emit(Event::KITTY_COMMAND);
}

// Carries out one complete command. A transmission that fails at some step records a fault and
// returns before anything is stored, so an image already held under that id stays.
void TerminalScreen::kitty_finish(const std::map<char, std::string>& keys, const std::string& payload)
{
    auto get = [&](char key, const std::string& fallback) {
        const auto found = keys.find(key);
        return found == keys.end() ? fallback : found->second;
    };
    const std::string action = get('a', "t");
    if (action == "q")
        return;
    // A command without q=2 makes a terminal reply, and a program that does not expect that would
    // find the reply among its keys; such commands are counted.
    if (get('q', "0") != "2")
        ++answers_asked_;
    if (action == "d") {
        kitty_delete(keys);
        return;
    }
    const uint32_t id = static_cast<uint32_t>(std::stoul(get('i', "0")));
    if (action == "p") {
        if (!images_.count(id))
            fault("a kitty put of image " + std::to_string(id) + ", which is not there");
        else
            kitty_put(keys, id);
        return;
    }
    if (action != "t" && action != "T") {
        fault("a kitty action " + action);
        return;
    }
    if (get('t', "d") != "d") {
        fault("a kitty transmission other than direct");
        return;
    }
    std::string data;
    if (!base64_decode(payload, data)) {
        fault("a kitty payload that is no base64");
        return;
    }
    // The order mirrors the sender's: base64 comes off first, then the compression, and the pixel
    // format is read last.
    if (get('o', "") == "z") {
        std::string inflated;
        if (!inflate_all(data, inflated)) {
            fault("a kitty payload that does not inflate");
            return;
        }
        data = std::move(inflated);
    }
    DecodedImage image;
    const int format = std::stoi(get('f', "32"));
    if (format == 100) {
        if (!decode_png(data, image)) {
            fault("a kitty PNG that libpng does not read");
            return;
        }
    } else if (format == 24 || format == 32) {
        image.width = std::stoi(get('s', "0"));
        image.height = std::stoi(get('v', "0"));
        const std::size_t bytes = format / 8;
        // Raw pixels carry no size of their own, so the data must match s and v exactly: 10x2
        // pixels in format 24 need 3 * 10 * 2 = 60 bytes.
        if (image.width <= 0 || image.height <= 0 || data.size() != bytes * image.width * image.height) {
            fault("a kitty image of " + std::to_string(data.size()) + " bytes for " + get('s', "?") + "x" +
                  get('v', "?") + " pixels");
            return;
        }
        image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
        for (std::size_t p = 0; p < static_cast<std::size_t>(image.width) * image.height; ++p) {
            for (std::size_t k = 0; k < 3; ++k)
                image.rgba[p * 4 + k] = static_cast<uint8_t>(data[p * bytes + k]);
            // Format 24 has no alpha, so its pixels become opaque.
            image.rgba[p * 4 + 3] = format == 32 ? static_cast<uint8_t>(data[p * 4 + 3]) : 255;
        }
    } else {
        fault("a kitty format " + std::to_string(format));
        return;
    }
    // Has to come before the put, which looks the image up by its id to find its size.
    images_[id] = std::move(image);
    if (action == "T")
        kitty_put(keys, id);
}

// Fixes the image to the cursor's cell as it is now. Missing keys read as 0, which canvas takes as
// the whole source or its natural size.
void TerminalScreen::kitty_put(const std::map<char, std::string>& keys, uint32_t id)
{
    auto number = [&](char key) {
        const auto found = keys.find(key);
        return found == keys.end() ? 0 : std::stoi(found->second);
    };
    KittyPlacement p;
    p.image = id;
    p.placement = static_cast<uint32_t>(number('p'));
    p.column = cursor_column_;
    p.row = cursor_row_;
    p.x_offset = number('X');
    p.y_offset = number('Y');
    // The offset shifts the image inside its first cell and must be smaller than the cell. The
    // placement is made even when the fault is recorded.
    if (p.x_offset < 0 || p.x_offset >= geometry_.cell_width || p.y_offset < 0 || p.y_offset >= geometry_.cell_height)
        fault("a kitty offset past its cell: X=" + std::to_string(p.x_offset) + ",Y=" + std::to_string(p.y_offset));
    p.source_x = number('x');
    p.source_y = number('y');
    p.source_width = number('w');
    p.source_height = number('h');
    p.columns = number('c');
    p.rows = number('r');
    p.z = number('z');
    p.order = ++placement_order_;
    // The same image and placement ids: the placement moves.
    std::erase_if(placements_, [&](const KittyPlacement& q) { return q.image == id && q.placement == p.placement && p.placement != 0; });
    // Placement id 0 replaces nothing, so one image can stand in several places without ids. The
    // placement must be in the list before the line feeds below: if they scroll the screen,
    // scroll_up moves it along with the text.
    placements_.push_back(p);
    if (number('C') != 1) {
        const DecodedImage& image = images_.at(id);
        const int w = p.columns > 0 ? p.columns * geometry_.cell_width : image.width;
        const int h = p.rows > 0 ? p.rows * geometry_.cell_height : image.height;
        // The rows touched, offset included: offset 4 and height 40 on cells of 16 give 59 / 16 =
        // 3, so two line feeds bring the cursor to the image's last row. Its column is the one
        // right of the image, or the last. With C=1 the cursor stays.
        const int rows = (p.y_offset + h + geometry_.cell_height - 1) / geometry_.cell_height;
        cursor_column_ = std::min(p.column + (p.x_offset + w + geometry_.cell_width - 1) / geometry_.cell_width,
                                  geometry_.columns - 1);
        for (int k = 1; k < rows; ++k)
            line_feed();
    }
}

void TerminalScreen::kitty_delete(const std::map<char, std::string>& keys)
{
    const auto what_key = keys.find('d');
    const char what = what_key == keys.end() || what_key->second.empty() ? 'a' : what_key->second[0];
    // A capital letter asks to free image data as well as remove placements; a small one leaves
    // the images for a later put.
    const bool free = what >= 'A' && what <= 'Z';
    auto id_of = [&](char key) {
        const auto found = keys.find(key);
        return found == keys.end() ? 0u : static_cast<uint32_t>(std::stoul(found->second));
    };
    switch (what) {
    case 'a':
    case 'A':
        placements_.clear();
        break;
    case 'i':
    case 'I': {
        const uint32_t id = id_of('i'), placement = id_of('p');
        // Without a placement id, all placements of the image go.
        std::erase_if(placements_,
                      [&](const KittyPlacement& p) { return p.image == id && (placement == 0 || p.placement == placement); });
        break;
    }
    default:
        fault(std::string("a kitty delete of kind ") + what);
        return;
    }
    if (what == 'I')
        images_.erase(id_of('i'));
    else if (free)
        std::erase_if(images_, [&](const auto& entry) {
            return std::none_of(placements_.begin(), placements_.end(),
                                [&](const KittyPlacement& p) { return p.image == entry.first; });
        });
}
