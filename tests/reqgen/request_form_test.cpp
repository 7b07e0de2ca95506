#include "console.h"
#include "host.h"
#include "keyboard.h"
#include "reqgen_screens.h"
#include "request_form.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

constexpr Key UP{72, 0}, DOWN{80, 0}, LEFT{75, 0}, RIGHT{77, 0}, TAB{15, 9}, ESCAPE{1, 27}, LETTER{16, 'q'},
    ENTER{28, 13}, BREAK{0, 0};

struct Cell {
    int column, row;
};

// The marker places of options 1 to 8.
constexpr Cell MARKER_PLACES[9] = {{0, 0}, {6, 14}, {6, 15}, {6, 16}, {6, 17}, {21, 14}, {21, 15}, {21, 16}, {21, 17}};

// Put the form up as the run does, with the colour the typed answers leave.
ScriptedHost& form_on_screen()
{
    ScriptedHost& host = fresh_console();
    show_image(form_image);
    set_text_colour(11);
    return host;
}

// Print the cells a Ctrl-Break during the selector leaves, for the death test.
void print_selector_cells()
{
    std::fprintf(stderr, "old marker %02X/%02X, then %c%c, new marker %02X\n", cell_at(6, 14).character,
                 cell_at(6, 14).attribute, cell_at(7, 14).character, cell_at(8, 14).character,
                 cell_at(6, 15).character);
}

}  // namespace

// Guards against the selector's moves, wraps and erasing: every option the
// marker left keeps character 254 in black, only the chosen one is light
// cyan, the first Enter never confirms, and the cursor stays hidden.
TEST(RequestForm, SelectorMovesAndErasesTheMarker)
{
    struct Case {
        std::vector<Key> keys;
        int chosen;
        std::vector<int> left_behind;  // options whose marker was erased
    };
    const Case cases[] = {
        {{ENTER, ENTER}, 1, {}},
        {{DOWN, ENTER}, 2, {1}},
        {{UP, ENTER}, 8, {1}},
        {{DOWN, DOWN, DOWN, DOWN, ENTER}, 5, {1, 2, 3, 4}},
        {{DOWN, DOWN, DOWN, DOWN, UP, ENTER}, 4, {1, 2, 3, 5}},
        {{UP, DOWN, ENTER}, 1, {8}},
        {{DOWN, UP, ENTER}, 1, {2}},
        {{LEFT, RIGHT, TAB, ESCAPE, LETTER, ENTER}, 1, {}},
    };
    for (const Case& c : cases) {
        ScriptedHost& host = form_on_screen();
        host.script = c.keys;
        EXPECT_EQ(select_art_type(), c.chosen);
        for (int option = 1; option <= 8; ++option) {
            const ScreenCell cell = cell_at(MARKER_PLACES[option].column, MARKER_PLACES[option].row);
            const bool erased = std::find(c.left_behind.begin(), c.left_behind.end(), option) != c.left_behind.end();
            if (option == c.chosen) {
                EXPECT_EQ(cell.character, 254) << "option " << option;
                EXPECT_EQ(cell.attribute, 0x0B) << "option " << option;
            } else if (erased) {
                EXPECT_EQ(cell.character, 254) << "option " << option;
                EXPECT_EQ(cell.attribute, 0x00) << "option " << option;
            } else {
                EXPECT_EQ(cell.character, ' ') << "option " << option;
            }
        }
        EXPECT_FALSE(cursor_visible(display));
        EXPECT_EQ(text_attribute & 0x0F, 11);
    }
}

// Guards against the break check running in read_scan_code: a Ctrl-Break
// during the selector is only a key there, and ends the program at the
// next marker move, after the old marker was erased.
TEST(RequestFormDeathTest, CtrlBreakInTheSelectorEndsAtTheNextMove)
{
    struct Case {
        std::vector<Key> keys;
        int exit_code;
        const char* stderr_pattern;
    };
    const Case cases[] = {
        {{BREAK}, 0, "still waiting, break pending"},
        {{BREAK, DOWN}, 255, "old marker FE/00, then \\^C, new marker 20"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                ScriptedHost& host = form_on_screen();
                host.script = c.keys;
                add_exit_hook(print_selector_cells);
                try {
                    select_art_type();
                } catch (const std::runtime_error&) {  // the script ran out of keys
                    std::fprintf(stderr, "still waiting, %s\n", break_flag ? "break pending" : "no break");
                    std::exit(0);
                }
            },
            testing::ExitedWithCode(c.exit_code), c.stderr_pattern);
    }
}

// Guards against an entry placed on the wrong box or typed in the wrong
// colour: one letter per answer, each must land on the first dot of its box.
TEST(RequestForm, AnswersLandOnTheirBoxes)
{
    const struct {
        Cell at;
        char letter;
    } entries[] = {{{37, 4}, 'a'},  {{37, 7}, 'b'},  {{37, 10}, 'c'}, {{37, 13}, 'd'}, {{37, 16}, 'e'}, {{37, 19}, 'f'},
                   {{37, 20}, 'g'}, {{37, 21}, 'h'}, {{28, 19}, 'j'}, {{4, 21}, 'k'}};
    ScriptedHost& host = fresh_console();
    show_image(form_image);
    for (int k = 0; k < 8; ++k)
        host.type({{0, static_cast<uint8_t>(entries[k].letter)}, ENTER});
    host.type({DOWN, ENTER});
    for (int k = 8; k < 10; ++k)
        host.type({{0, static_cast<uint8_t>(entries[k].letter)}, ENTER});
    fill_request_form();

    for (const auto& entry : entries) {
        EXPECT_EQ(cell_at(entry.at.column, entry.at.row).character, entry.letter) << entry.letter;
        EXPECT_EQ(cell_at(entry.at.column, entry.at.row).attribute, 0x0B) << entry.letter;
    }
    EXPECT_EQ(std::string(request_form.answers[9].view()), "25+ line ansi");
    EXPECT_EQ(std::string(request_form.answers[11].view()), "k");
    EXPECT_TRUE(cursor_visible(display));
    EXPECT_EQ(display.cursor_column, 1);
    EXPECT_EQ(display.cursor_row, 22);
}
