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

}  // namespace
