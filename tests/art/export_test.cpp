// The exporter's three files for one compiled appgen stream and one reqgen
// canvas: the .bin is the screen the program shows, the .ans replayed on a
// real terminal emulator (libvterm, code page 437 read as its glyphs) gives
// the same cells and colours, and the .png is the rasterizer's picture.
#include "console.h"
#include "png_file.h"
#include "cp437.h"
#include "raster.h"
#include "stream_checks.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replay an ANSI file on an 80x25 terminal and give its cells in the screen
// buffer's layout; the text bytes are taken as code page 437 glyphs.
std::vector<uint8_t> replay_ansi(const std::vector<uint8_t>& file)
{
    // The drawable text ends at a byte 26 followed by a SAUCE record or a comment block; a 26
    // without either is kept as a glyph. The bound i + 8 keeps both comparisons inside the file.
    std::size_t end = file.size();
    for (std::size_t i = 0; i + 8 <= file.size(); ++i)
        if (file[i] == 26 && (std::string(file.begin() + i + 1, file.begin() + i + 8) == "SAUCE00" ||
                              std::string(file.begin() + i + 1, file.begin() + i + 6) == "COMNT")) {
            end = i;
            break;
        }
    std::string utf8;
    // The terminal reads UTF-8: colour sequences and line ends pass unchanged, and other bytes
    // become glyphs, including control codes that the terminal would otherwise obey.
    for (std::size_t i = 0; i < end; ++i) {
        const uint8_t b = file[i];
        if (b == 27) {
            // Copies up to the closing 'm' and leaves i on it for the outer ++i to step past. This
            // relies on colour sequences being the only escapes: one with another final letter
            // would take the text after it along, unconverted.
            while (i < end && file[i] != 'm')
                utf8 += static_cast<char>(file[i++]);
            utf8 += 'm';
        } else if (b == '\r' || b == '\n') {
            utf8 += static_cast<char>(b);
        } else {
            append_utf8(utf8, cp437_to_unicode[b]);
        }
    }
    VTerm* vt = vterm_new(SCREEN_ROWS, SCREEN_COLUMNS);
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    // With this on, bold over colours 0-7 is reported as 8-15, the form the conversion below
    // expects for bright foregrounds.
    vterm_state_set_bold_highbright(state, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, utf8.data(), utf8.size());

    std::vector<uint8_t> cells(SCREEN_BYTES);
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, {row, column}, &cell);
            const int character = cell.chars[0] == 0 ? ' ' : unicode_to_cp437(cell.chars[0]);
            auto index = [](const VTermColor& colour, int fallback) {
                return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : fallback;
            };
            // A colour that is not indexed, such as the terminal's default, becomes 7 in front or
            // 0 behind: light grey on black, attribute 07h.
            const int ansi_fg = index(cell.fg, 7), ansi_bg = index(cell.bg, 0);
            // ANSI counts red as 1 and blue as 4, the PC the other way round, so bits 0 and 2
            // change places while green and brightness stay. ANSI 9, bright red, becomes 8 | 4 =
            // 12.
            auto pc = [](int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8); };
            cells[(row * 80 + column) * 2] = static_cast<uint8_t>(character);
            // Background brightness is masked off because bit 7 of the attribute means blink here.
            // ANSI white 15 on blue 4 gives 15 | 1 << 4 = 1Fh.
            cells[(row * 80 + column) * 2 + 1] =
                static_cast<uint8_t>(pc(ansi_fg) | (pc(ansi_bg) & 7) << 4 | (cell.attrs.blink ? 0x80 : 0));
        }
    }
    vterm_free(vt);
    return cells;
}

struct ExportCase {
    const char* what;
    std::string source_flag;  // --stream or --canvas
    std::string source;
    std::string screen;  // its .screen source, for the SAUCE date
    std::string date;
};

// An exporter whose files show something else than the program shows.
TEST(ScreenExport, BinAnsAndPngShowTheProgramsScreen)
{
    const fs::path compiled = COMPILED_SCREENS;
    const fs::path screens = ART_SCREENS;
    const ExportCase cases[] = {{"an appgen stream", "--stream", (compiled / "first-page.stream").string(),
                                 (screens / "first-page.screen").string(), "19950905"},
                                {"a reqgen canvas", "--canvas", (compiled / "form.canvas").string(),
                                 (screens / "form.screen").string(), "19950412"}};
    const fs::path dir = fs::temp_directory_path() / ("export_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string command = std::string(SCREEN_EXPORT) + " --font " + STANDARD_FNT + " " + c.source_flag + " " +
                                    c.source + " --bin " + (dir / "s.bin").string() + " --ans " +
                                    (dir / "s.ans").string() + " --title s --author morvask --group 'drel productions' --source " +
                                    c.screen + " --comment 'Licensed under CC BY 4.0:' --comment 'https://x.example/'" +
                                    " --png " + (dir / "s.png").string();
        ASSERT_EQ(std::system(command.c_str()), 0);

        const std::vector<uint8_t> source = read_bytes(c.source);
        // A stream has to be decoded; a canvas already holds cells, and its first SCREEN_BYTES are
        // the visible rows.
        const std::vector<uint8_t> shown =
            c.source_flag == "--stream" ? decode_on_cleared_screen(source, 0x07)
                                        : std::vector<uint8_t>(source.begin(), source.begin() + SCREEN_BYTES);
        const std::vector<uint8_t> bin = read_bytes(dir / "s.bin");
        ASSERT_EQ(first_difference(bin, shown), "");

        const std::vector<uint8_t> ans = read_bytes(dir / "s.ans");
        ASSERT_GE(ans.size(), 128u);
        const uint8_t* sauce = ans.data() + ans.size() - 128;
        EXPECT_EQ(std::string(sauce, sauce + 7), "SAUCE00");
        // The comment block before the record: "COMNT" and two 64-character lines, counted in the record.
        constexpr int COMMENT_BLOCK = 5 + 2 * 64;
        // 129 is the record plus the end-of-file mark; with the 133-byte comment block the file
        // needs 262 bytes before the negative offsets below are in range.
        ASSERT_GE(ans.size(), 129u + COMMENT_BLOCK);
        EXPECT_EQ(sauce[104], 2);
        const std::string comments(sauce - COMMENT_BLOCK, sauce);
        EXPECT_EQ(comments, "COMNT" + std::string("Licensed under CC BY 4.0:") + std::string(64 - 25, ' ') +
                                "https://x.example/" + std::string(64 - 18, ' '));
        EXPECT_EQ(sauce[-COMMENT_BLOCK - 1], 26) << "the end-of-file mark before the comment block";
        // Little-endian length of the art alone: a 1262-byte file must store 1262 - 129 - 133 =
        // 1000.
        EXPECT_EQ(sauce[90] | sauce[91] << 8 | sauce[92] << 16 | sauce[93] << 24,
                  static_cast<int>(ans.size()) - 129 - COMMENT_BLOCK);
        EXPECT_EQ(sauce[96] | sauce[97] << 8, 80);
        EXPECT_EQ(std::string(sauce + 42, sauce + 82), std::string("morvask             drel productions    "));
        EXPECT_EQ(std::string(sauce + 82, sauce + 90), c.date) << "the date line of the source";
        const std::vector<uint8_t> replayed = replay_ansi(ans);
        for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
            // Codes 0, 32 and 255 look empty, and on black without blink their foreground cannot
            // be seen, so such cells need only come back as a space on black. Over a colour or
            // with blink set, both bytes must match.
            const bool blank = (shown[i] == ' ' || shown[i] == 0 || shown[i] == 255) && (shown[i + 1] & 0xF0) == 0;
            SCOPED_TRACE("cell " + std::to_string(i / 2 % 80 + 1) + ", " + std::to_string(i / 160 + 1));
            if (blank) {
                ASSERT_EQ(replayed[i], ' ');
                ASSERT_EQ(replayed[i + 1] & 0xF0, 0);
            } else {
                ASSERT_EQ(replayed[i], shown[i]);
                ASSERT_EQ(replayed[i + 1], shown[i + 1]);
            }
        }

        static Display state;
        std::memcpy(state.screen_buffer, shown.data(), SCREEN_BYTES);
        std::memcpy(state.dac, standard_palette.data(), PALETTE_BYTES);
        const std::vector<uint8_t> font = read_bytes(STANDARD_FNT);
        std::memcpy(state.font, font.data(), FONT_BYTES);
        // A start line after the end line means no cursor on VGA, so the expected picture has
        // none.
        state.cursor_start = 7;
        state.cursor_end = 0;
        std::vector<uint8_t> expected(RASTER_BYTES);
        rasterize(state, {true, false}, std::span<uint8_t, RASTER_BYTES>(expected.data(), RASTER_BYTES));
        const RgbImage png = read_rgb_png((dir / "s.png").string());
        // 80 columns of 9 pixels and 25 rows of 16. An unreadable PNG comes back as 0 by 0 and
        // fails here.
        EXPECT_EQ(png.width, 720u);
        EXPECT_EQ(png.height, 400u);
        EXPECT_TRUE(png.rgb == expected);
    }
    fs::remove_all(dir);
}

}  // namespace
