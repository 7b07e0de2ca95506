#include "console.h"
#include "font_loader.h"
#include "run_program.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// A scratch folder, the current directory, holding a font file of the given bytes.
struct FontFolder : WorkingFolder {
    explicit FontFolder(const std::string& font) { write("broadway.fnt", font); }
};

std::string numbered_font(std::size_t size)
{
    std::string font(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        font[i] = static_cast<char>(i * 7 + 1);
    return font;
}

}  // namespace

// Guards against the loader taking more or less than glyphs 0-127, and
// text mode 3 not bringing the standard font back.
TEST(FontLoader, LoadsFirstHalfOnly)
{
    for (std::size_t size : {std::size_t{4096}, std::size_t{5000}}) {
        fresh_console();
        const std::string font = numbered_font(size);
        FontFolder folder(font);
        load_font_file();
        EXPECT_EQ(0, std::memcmp(display.font, font.data(), 2048)) << size;
        EXPECT_EQ(0, std::memcmp(display.font + 2048, standard_font + 2048, 2048)) << size;
        set_text_mode_3();
        EXPECT_EQ(0, std::memcmp(display.font, standard_font, FONT_BYTES));
    }
}

// Guards against a short or missing font loading part of itself or not
// stopping with the right error.
TEST(FontLoaderDeathTest, ShortOrMissingFontStops)
{
    struct Case {
        std::size_t size;  // 0 with `missing` for no file
        bool missing;
        int error;
    };
    for (Case c : {Case{4095, false, 100}, Case{0, false, 100}, Case{0, true, 2}}) {
        // The folder is this process's: the child's exit would leave its own behind.
        fresh_console();
        FontFolder folder(numbered_font(c.size));
        if (c.missing)
            std::filesystem::remove("broadway.fnt");
        EXPECT_EXIT(
            {
                load_font_file();
                std::exit(0);
            },
            testing::ExitedWithCode(c.error), "");
    }
}
