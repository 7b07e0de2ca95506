// Reading .screen sources: what each layer puts in a cell, and errors that
// name the file and line of the fault. Sources are written to a fresh
// folder per case.
#include "crunch.h"
#include "screen_source.h"

#include "process_scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Write files into a fresh folder and give the folder.
fs::path write_sources(const std::map<std::string, std::string>& files)
{
    // The counter gives each call its own folder, so one source set does not see another's files;
    // clearing the folder first removes what an earlier run may have left.
    static int folder = 0;
    const fs::path dir = fs::path(process_scratch()) / ("sources_" + std::to_string(folder++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so the files are complete before the folder is returned.
    for (const auto& [name, text] : files)
        std::ofstream(dir / name, std::ios::binary) << text;
    return dir;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Column and row count from 1, so the test subtracts 1 from both; character and attribute are the
// two bytes expected in the canvas.
struct Cell {
    int column, row;
    uint8_t character, attribute;
};

struct LayoutCase {
    std::string what;
    std::map<std::string, std::string> files;  // "main.screen" is read
    std::vector<Cell> expected;                // cells of the raw canvas
};

const std::string legend = "legend\n  b 01 blue\n  w 0F white\n  k 17 grey on blue\n";

// Worked pixel case: two pixel rows make one text row. In column 3, 1 stands over 9; the brighter
// 9 is in front, so the lower half block DCh gets attribute 19h. Column 5 has 9 over '.', and the
// '.' takes background 1 from colour k (17h), giving the upper half block DFh in 19h. Column 4 has
// two dots and stays undrawn, which a raw canvas stores as a space in 07h.
const std::vector<LayoutCase> layout_cases = {
    {"characters take their colours; a space colour and cells past the bars are undrawn",
     {{"main.screen", legend + "characters\n|AB C|\n|☺|\ncolours\n|bw w|\n|k|\n"}},
     {{1, 1, 'A', 0x01}, {2, 1, 'B', 0x0F}, {3, 1, ' ', 0x07}, {4, 1, 'C', 0x0F}, {5, 1, ' ', 0x07}, {1, 2, 0x01, 0x17}}},
    {"a colour without a character is a space in that colour",
     {{"main.screen", legend + "characters\n|A|\ncolours\n|bkk|\n"}},
     {{1, 1, 'A', 0x01}, {2, 1, ' ', 0x17}, {3, 1, ' ', 0x17}}},
    {"pixel pairs: full block, brighter colour in front, '.' shows the cell's background",
     {{"main.screen", legend + "characters\n|    x|\ncolours\n|    k|\npixels\n|991.9.|\n|9.9...|\n"}},
     {{1, 1, 0xDB, 0x09}, {2, 1, 0xDF, 0x09}, {3, 1, 0xDC, 0x19}, {4, 1, ' ', 0x07}, {5, 1, 0xDF, 0x19},
      {6, 1, ' ', 0x07}}},
    {"two dark pixels: the higher colour number is in front", {{"main.screen", "pixels\n|24|\n|42|\n"}},
     {{1, 1, 0xDC, 0x24}, {2, 1, 0xDF, 0x24}}},
    {"text is placed last, with escapes and glyph forms",
     {{"main.screen", legend + "characters\n|abcdef|\ncolours\n|bbbbbb|\ntext\n  2 1 1E \"\\\"█\\\\\"\n"}},
     {{1, 1, 'a', 0x01}, {2, 1, '"', 0x1E}, {3, 1, 0xDB, 0x1E}, {4, 1, '\\', 0x1E}, {5, 1, 'e', 0x01}}},
    {"an include is the base: the legend carries over, letters replace cells, a character over a blank colour "
     "keeps the frame's colour",
     {{"frame.screen", legend + "characters\n|#####|\ncolours\n|kkkkk|\n"},
      {"main.screen", "include frame.screen\ncharacters\n| xy|\ncolours\n| w |\n"}},
     {{1, 1, '#', 0x17}, {2, 1, 'x', 0x0F}, {3, 1, 'y', 0x17}, {4, 1, '#', 0x17}}},
};

// A reader that puts the wrong character or attribute in a cell.
TEST(ReadScreen, LaysTheLayersOverEachOther)
{
    for (const LayoutCase& c : layout_cases) {
        SCOPED_TRACE(c.what);
        const auto canvas = raw_canvas(read_screen((write_sources(c.files) / "main.screen").string()));
        for (const Cell& cell : c.expected) {
            // Two bytes a cell and 160 a row, counted from 0: column 3 of row 1 is at 4, column 1
            // of row 2 at 160.
            const std::size_t at = static_cast<std::size_t>((cell.row - 1) * 160 + (cell.column - 1) * 2);
            EXPECT_EQ(canvas[at], cell.character) << "character at column " << cell.column;
            EXPECT_EQ(canvas[at + 1], cell.attribute) << "attribute at column " << cell.column;
        }
    }
}

// A canvas whose hidden rows 26-100 are not spaces in 07h.
TEST(ReadScreen, RawCanvasRowsBelowTheScreenAreSpacesInLightGrey)
{
    // Colour 4Eh is drawn down to row 25, the last visible one, so a colour carried on below it
    // would be caught.
    const auto canvas = raw_canvas(read_screen(
        (write_sources({{"main.screen", "legend\n z 4E\ncolours\n" + repeated("|zzz|\n", 25)}}) / "main.screen")
            .string()));
    // 4000 is 25 rows of 160 bytes, the offset of row 26.
    for (std::size_t i = 4000; i < CANVAS_BYTES; i += 2) {
        ASSERT_EQ(canvas[i], ' ');
        ASSERT_EQ(canvas[i + 1], 0x07);
    }
}

struct ErrorCase {
    std::string what;
    std::map<std::string, std::string> files;
    // True sends the screen on through crunchable_rows and crunch_rows, for faults such as a gap
    // inside a row, which a raw canvas accepts.
    bool crunched;
    std::string place;     // "file:line:" the message starts with
    std::string fragment;  // a part of the message
};

const std::vector<ErrorCase> error_cases = {
    {"unknown legend letter", {{"main.screen", legend + "colours\n|bwq|\n"}}, false, "main.screen:6:", "'q'"},
    {"a character with no code page 437 form", {{"main.screen", legend + "characters\n|ab€|\ncolours\n|bbb|\n"}}, false,
     "main.screen:6:", "no code page 437 form"},
    {"a row over 80 cells", {{"main.screen", "characters\n|" + std::string(81, 'x') + "|\n"}}, false,
     "main.screen:2:", "at most 80"},
    {"a pixel pair text mode cannot show", {{"main.screen", "pixels\n|9|\n|C|\n"}}, false, "main.screen:2:",
     "cannot be shown"},
    {"an undrawn cell in the middle of a row of a crunched screen",
     {{"main.screen", legend + "characters\n|a c|\ncolours\n|b b|\n"}}, true, "main.screen:8:", "undrawn"},
    {"a blinking cell in a crunched screen", {{"main.screen", "legend\n z 8F\ncolours\n|zz|\n"}}, true,
     "main.screen:4:", "blink"},
    {"a character without a colour", {{"main.screen", legend + "characters\n|a|\n"}}, false, "main.screen:6:",
     "no colour"},
    {"an error in an included file names that file",
     {{"frame.screen", "legend\n z 07\n\ncolours\n|zzy|\n"}, {"main.screen", "include frame.screen\n"}}, false,
     "frame.screen:5:", "'y'"},
    {"include after other sections", {{"main.screen", legend + "include frame.screen\n"}}, false, "main.screen:5:",
     "before everything"},
    {"text past column 80", {{"main.screen", "text\n 78 1 07 \"abcd\"\n"}}, false, "main.screen:2:", "column 80"},
    {"a 26th row", {{"main.screen", "characters\n" + repeated("|x|\n", 26)}}, false, "main.screen:27:", "rows"},
    {"a date that is not YYYYMMDD", {{"main.screen", "date 1995-06-11\n"}}, false, "main.screen:1:", "YYYYMMDD"},
    {"a date with month 13", {{"main.screen", "\ndate 19951311\n"}}, false, "main.screen:2:", "YYYYMMDD"},
    {"two dates in one file", {{"main.screen", "date 19950611\ndate 19950612\n"}}, false, "main.screen:2:", "twice"},
};

// A SAUCE date lost or taken from the wrong file: the screen's own date line
// wins over its include's, and an include's date carries over.
TEST(ReadScreen, DateLineOfTheScreenOrItsInclude)
{
    const fs::path dir = write_sources({{"frame.screen", "date 19950902\n"},
                                        {"own.screen", "include frame.screen\ndate 19950906\n"},
                                        {"main.screen", "include frame.screen\n"}});
    EXPECT_EQ(read_screen((dir / "own.screen").string()).date, "19950906");
    EXPECT_EQ(read_screen((dir / "main.screen").string()).date, "19950902");
}

// Bad input that is accepted, or an error that does not point at its line.
TEST(ReadScreen, ErrorsNameTheFileAndLine)
{
    for (const ErrorCase& c : error_cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = write_sources(c.files);
        try {
            const SourceScreen screen = read_screen((dir / "main.screen").string());
            // read_screen alone must refuse the other cases; these get further and may fail in
            // either crunching step.
            if (c.crunched)
                crunch_rows(crunchable_rows(screen));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // Joining the folder with 'main.screen:6:' gives the full path plus the position, the
            // exact start expected of the message.
            const std::string place = (dir / c.place).string();
            // substr cuts to what is there, so a message shorter than place fails the comparison
            // instead of throwing.
            EXPECT_EQ(message.substr(0, place.size()), place) << message;
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        }
    }
}

// A compiler that writes output for a bad source or exits with 0.
TEST(ScreenCompiler, WritesNothingForABadSourceAndBothOutputsForAGoodOne)
{
    const fs::path dir = write_sources({{"bad.screen", legend + "colours\n|bq|\n"},
                                        {"good.screen", legend + "characters\n|hi|\ncolours\n|bw|\n"}});
    const std::string compiler = SCREEN_COMPILER;
    const fs::path bin = dir / "out.bin", cpp = dir / "out.cpp";
    const std::string bad = compiler + " --crunched " + (dir / "bad.screen").string() + " --bin " + bin.string() +
                            " --cpp " + cpp.string() + " --name x 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
    // Both runs use the same output paths, so these checks must come before the good run creates
    // the files.
    EXPECT_FALSE(fs::exists(bin));
    EXPECT_FALSE(fs::exists(cpp));
    const std::string good = compiler + " --raw " + (dir / "good.screen").string() + " --bin " + bin.string() +
                             " --cpp " + cpp.string() + " --name x";
    EXPECT_EQ(std::system(good.c_str()), 0);
    // A raw .bin is the whole canvas with its hidden rows, whatever the source draws; here that is
    // two cells.
    EXPECT_EQ(fs::file_size(bin), CANVAS_BYTES);
    EXPECT_TRUE(fs::exists(cpp));
}

}  // namespace
