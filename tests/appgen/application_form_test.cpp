/*
 * Runs both form pages on scripted keys, then checks the screen cells, the stored answers and the
 * cursor. Each page gets a fresh console, its decoded picture and its whole key script before its
 * fill function runs. Letters follow box order, so a swapped or shifted box shows the wrong
 * letter.
 */
#include "application_form.h"
#include "appgen_screens.h"
#include "console.h"
#include "images.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Key ENTER{28, 13};

struct Entry {
    int column, row;
};

}  // namespace

// Guards against an answer read on the wrong box of its page, or echoed in
// another colour than light grey: one letter per answer, each must land on
// the first dot of its box.
TEST(ApplicationForm, AnswersLandOnTheirBoxes)
{
    struct Page {
        const CrunchedImage& image;
        void (*fill)();
        int first_field;
        std::vector<Entry> entries;
        // Column 1 of the row below the last box: row 16 gives 17, row 15 gives 16.
        Entry cursor_after;
    };
    const Page pages[] = {
        {first_page_image, fill_page_one, 1,
         {{61, 5}, {61, 6}, {61, 7}, {61, 8}, {61, 9}, {61, 10}, {61, 11}, {61, 12}, {61, 13}, {61, 14}, {48, 16}},
         {1, 17}},
        {second_page_image, fill_page_two, 12,
         {{48, 7}, {48, 8}, {48, 9}, {48, 10}, {48, 12}, {48, 13}, {48, 14}, {48, 15}},
         {1, 16}},
    };
    for (const Page& page : pages) {
        ScriptedHost& host = fresh_console();
        // Start 7 above end 0 hides the cursor, so the visibility check below needs it turned on
        // again.
        set_cursor_shape(7, 0);
        // Colour 9 differs from the 07h expected below, so an unchanged colour fails.
        set_text_colour(9);
        clear_screen();
        decode_image(page.image);
        for (std::size_t k = 0; k < page.entries.size(); ++k)
            host.type({{0, static_cast<uint8_t>('a' + k)}, ENTER});
        page.fill();
        for (std::size_t k = 0; k < page.entries.size(); ++k) {
            const Entry at = page.entries[k];
            // Page two continues the numbering: k = 0 is field 12, after fields 1-11.
            const int field = page.first_field + static_cast<int>(k);
            EXPECT_EQ(cell_at(at.column, at.row).character, 'a' + k) << "field " << field;
            EXPECT_EQ(cell_at(at.column, at.row).attribute, 0x07) << "field " << field;
            EXPECT_EQ(std::string(application_form.answers[field].view()), std::string(1, static_cast<char>('a' + k)));
        }
        EXPECT_TRUE(cursor_visible(display));
        EXPECT_EQ(text_attribute, 0x07);
        EXPECT_EQ(display.cursor_column, page.cursor_after.column);
        EXPECT_EQ(display.cursor_row, page.cursor_after.row);
    }
}
