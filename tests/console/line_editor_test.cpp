#include "console.h"
#include "keyboard.h"
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Key ENTER{28, 13}, BACKSPACE{14, 8}, ESCAPE{1, 27}, CTRL_A{30, 1}, CTRL_D{32, 4}, CTRL_F{33, 6},
    CTRL_S{31, 19}, CTRL_Z{44, 26}, UP{72, 0}, F1{59, 0}, TAB{15, 9};

// One key per element: a Key, or a run of plain characters.
struct Typed {
    std::vector<Key> keys;
    Typed(Key key) : keys{key} {}
    Typed(const char* text)
    {
        for (const char* c = text; *c; ++c)
            keys.push_back({0, static_cast<uint8_t>(*c)});
    }
};

void type(ScriptedHost& host, const std::vector<Typed>& typed)
{
    for (const Typed& t : typed)
        host.script.insert(host.script.end(), t.keys.begin(), t.keys.end());
}

std::string row_text(int row, int first, int count)
{
    std::string text;
    for (int column = first; column < first + count; ++column)
        text += static_cast<char>(cell_at(column, row).character);
    return text;
}

}  // namespace

// Guards against the editing and recall keys giving a different line than
// the DOS line editor: each case is typed after the lines before it in the
// same run, so the template carries over.
TEST(LineEditor, KeysGiveLine)
{
    struct Case {
        std::vector<std::vector<Typed>> earlier_lines;
        std::vector<Typed> keys;
        std::string expected;
    };
    const Case cases[] = {
        {{}, {"hello", ENTER}, "hello"},
        {{}, {ENTER}, ""},
        {{}, {"abc", BACKSPACE, "d", ENTER}, "abd"},
        {{}, {"abc", CTRL_S, CTRL_S, ENTER}, "a"},
        {{}, {BACKSPACE, BACKSPACE, "x", ENTER}, "x"},
        {{}, {"abc", ESCAPE, "z", ENTER}, "z"},
        {{}, {"abc", CTRL_A, ENTER}, ""},
        {{}, {"a", UP, F1, TAB, CTRL_Z, "b", ENTER}, "ab"},
        {{}, {CTRL_F, CTRL_D, ENTER}, ""},                   // first line: nothing to recall
        {{}, {"hello", BACKSPACE, BACKSPACE, CTRL_F, ENTER}, "hello"},
        {{{"abcdef", ENTER}}, {"x", CTRL_F, ENTER}, "xbcdef"},
        {{{"abcdef", ENTER}}, {"x", CTRL_D, ENTER}, "xb"},
        {{{"abcdef", ENTER}}, {"hello", BACKSPACE, BACKSPACE, CTRL_F, ENTER}, "hellof"},
        {{{"abcdef", ENTER}}, {CTRL_F, ENTER}, "abcdef"},
        {{{"abcdef", ENTER}}, {CTRL_D, CTRL_D, "Z", CTRL_F, ENTER}, "abZdef"},
        {{{"abcdef", ENTER}, {"xy", ENTER}}, {CTRL_F, ENTER}, "xy"},
        {{{"abcdef", ENTER}}, {"abcdefgh", ESCAPE, CTRL_F, ENTER}, "abcdefgh"},
        // Spaces in the template are recalled like any character; only the line's end stops a recall.
        {{{"ab cd", ENTER}}, {CTRL_F, ENTER}, "ab cd"},
        {{{" lead", ENTER}}, {CTRL_F, ENTER}, " lead"},
        {{{"a b", ENTER}}, {CTRL_D, CTRL_D, CTRL_D, ENTER}, "a b"},
        {{{"two words", ENTER}}, {"one", CTRL_F, ENTER}, "one words"},
        {{{"ab  ", ENTER}}, {CTRL_F, "x", ENTER}, "ab  x"},
    };
    for (const Case& c : cases) {
        ScriptedHost& host = fresh_console();
        for (const auto& line : c.earlier_lines)
            type(host, line);
        type(host, c.keys);
        FieldString result;
        for (std::size_t i = 0; i <= c.earlier_lines.size(); ++i)
            result = read_line();
        EXPECT_EQ(std::string(result.view()), c.expected);
    }
}

// Guards against long lines overrunning the 126-character buffer or the
// 80-character answer, and against the echo not wrapping.
TEST(LineEditor, LongLineShows126Keeps80)
{
    ScriptedHost& host = fresh_console();
    set_cursor_pos(1, 5);
    host.type_text(std::string(130, 'q'));
    host.type({ENTER});
    FieldString result = read_line();
    EXPECT_EQ(result.length, 80);
    EXPECT_EQ(row_text(5, 1, 80), std::string(80, 'q'));
    EXPECT_EQ(row_text(6, 1, 47), std::string(46, 'q') + " ");
    EXPECT_EQ(display.cursor_column, 1);
    EXPECT_EQ(display.cursor_row, 7);
}

// Guards against the echo: typed characters in the text attribute, rubbed
// out characters leaving a blank, Enter moving to the next row.
TEST(LineEditor, EchoOnScreen)
{
    ScriptedHost& host = fresh_console();
    set_cursor_pos(37, 4);
    set_text_colour(11);
    type(host, {"zedx", BACKSPACE, ENTER});
    read_line();
    EXPECT_EQ(row_text(4, 37, 5), "zed  ");
    EXPECT_EQ(cell_at(37, 4).attribute, 0x0B);
    EXPECT_EQ(display.cursor_column, 1);
    EXPECT_EQ(display.cursor_row, 5);
}

// Guards against extended keys losing or leaking their scan codes.
TEST(Keyboard, ReadKeyAndScanCodes)
{
    ScriptedHost& host = fresh_console();
    host.type({UP, {30, 'a'}, {0, 0}});
    EXPECT_EQ(read_key(), 0);
    EXPECT_TRUE(key_pressed());
    EXPECT_EQ(read_key(), 72);
    EXPECT_EQ(read_scan_code(), 30);
    set_break_handling(false);
    EXPECT_EQ(read_key(), 3);  // Ctrl-Break with handling off is the key 3
    EXPECT_EQ(pending_scan_code, 0);

    host.type({UP, {0, 0}});
    EXPECT_EQ(read_scan_code(), 72);
    EXPECT_EQ(read_scan_code(), 0);

    // A scan code left pending by read_key never reaches the next line.
    host.type({F1});
    EXPECT_EQ(read_key(), 0);
    type(host, {"ok", ENTER});
    EXPECT_EQ(std::string(read_line().view()), "ok");
}

// Guards against Ctrl-Break with handling on not ending the program with
// "^C" and exit code 255.
TEST(KeyboardDeathTest, CtrlBreakEndsWith255)
{
    EXPECT_EXIT(
        {
            ScriptedHost& host = fresh_console();
            set_cursor_pos(10, 3);
            host.type_text("ab");
            host.type({{0, 0}});
            read_line();
        },
        testing::ExitedWithCode(255), "");
    ScriptedHost& host = fresh_console();
    set_cursor_pos(10, 3);
    press_ctrl_break();
    EXPECT_TRUE(break_flag);
    EXPECT_TRUE(key_pressed());
    host.script.clear();
}
