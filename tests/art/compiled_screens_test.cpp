// The screens compiled into both programs, checked against their sources:
// each appgen stream decodes to exactly its source's cells and keeps the
// stream rules; each reqgen canvas is its source laid out on 100 rows.
#include "appgen_screens.h"
#include "crunch.h"
#include "reqgen_screens.h"
#include "screen_source.h"
#include "stream_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Crunched {
    const char* name;
    const CrunchedImage& image;
};

const Crunched appgen_screens[] = {
    {"sound-selection", sound_selection_image}, {"music-selection", music_selection_image},
    {"marquee-screen", marquee_screen_image},   {"first-page", first_page_image},
    {"second-page", second_page_image},         {"upload", upload_image},
    {"credits", credits_image},
};

struct Raw {
    const char* name;
    const uint8_t* canvas;
};

const Raw reqgen_screens[] = {{"title", title_image}, {"form", form_image}, {"closing", closing_image}};

SourceScreen source(const std::string& name) { return read_screen(std::string(ART_SCREENS) + "/" + name + ".screen"); }

// A compiled stream that draws something else than its source, or breaks a
// stream rule appgen relies on.
TEST(CompiledScreens, AppgenStreamsDecodeToTheirSources)
{
    for (const Crunched& screen : appgen_screens) {
        SCOPED_TRACE(screen.name);
        const std::vector<uint8_t> stream(screen.image.stream, screen.image.stream + screen.image.length);
        EXPECT_EQ(stream_problems(stream), "");
        const auto canvas = raw_canvas(source(screen.name));
        EXPECT_EQ(first_difference(decode_on_cleared_screen(stream, 0x07),
                                   std::vector<uint8_t>(canvas.begin(), canvas.begin() + 4000)),
                  "");
        EXPECT_TRUE(stream == crunch_rows(crunchable_rows(source(screen.name)))) << "built from an older source";
    }
}

// A compiled canvas that differs from its source or is not 100 rows.
TEST(CompiledScreens, ReqgenCanvasesAreTheirSources)
{
    for (const Raw& screen : reqgen_screens) {
        SCOPED_TRACE(screen.name);
        const auto canvas = raw_canvas(source(screen.name));
        EXPECT_EQ(first_difference(std::vector<uint8_t>(screen.canvas, screen.canvas + CANVAS_BYTES),
                                   std::vector<uint8_t>(canvas.begin(), canvas.end())),
                  "");
    }
}

// Guards against the logo spilling out of its place: on the framed screens
// it keeps to columns 1-41 of rows 3-18, the two columns before the box and
// the rows above and below it blank; on the marquee screen to columns 21-61
// of rows 2-17, blank beside, above and below it.
TEST(CompiledScreens, LogoKeepsToItsColumns)
{
    struct Blank {
        int first_column, last_column, first_row, last_row;  // 1-based, inclusive
    };
    const std::vector<Blank> framed = {{42, 43, 1, 19}, {1, 43, 1, 2}, {1, 43, 19, 19}};
    const std::vector<Blank> marquee = {{1, 20, 1, 18}, {62, 80, 1, 18}, {1, 80, 1, 1}, {1, 80, 18, 18}};
    const struct {
        const char* name;
        const std::vector<Blank>& blanks;
    } screens[] = {{"app-frame", framed},  {"sound-selection", framed}, {"music-selection", framed},
                   {"first-page", framed}, {"second-page", framed},     {"upload", framed},
                   {"marquee-screen", marquee}};
    for (const auto& screen : screens) {
        std::vector<uint8_t> cells;
        for (const Crunched& crunched : appgen_screens)
            if (std::string(crunched.name) == screen.name)
                cells = decode_on_cleared_screen(
                    std::vector<uint8_t>(crunched.image.stream, crunched.image.stream + crunched.image.length), 0x07);
        if (cells.empty()) {
            const auto canvas = raw_canvas(source(screen.name));
            cells.assign(canvas.begin(), canvas.begin() + 4000);
        }
        for (const Blank& blank : screen.blanks)
            for (int row = blank.first_row; row <= blank.last_row; ++row)
                for (int column = blank.first_column; column <= blank.last_column; ++column) {
                    const uint8_t character = cells[((row - 1) * 80 + column - 1) * 2];
                    const uint8_t attribute = cells[((row - 1) * 80 + column - 1) * 2 + 1];
                    EXPECT_TRUE((character == ' ' || character == 0 || character == 0xFF) && (attribute & 0x70) == 0)
                        << screen.name << ": character " << int{character} << " in attribute " << int{attribute}
                        << " at column " << column << ", row " << row;
                }
    }
}

}  // namespace
