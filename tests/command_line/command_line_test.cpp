// The command line of both programs: options into LaunchOptions, the usage
// errors, --help and --version, and the help text built from the option table.
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Words begin after the program name, so an empty list is a bare start. The views point at string
// literals, which outlive the call.
CommandLine parse(std::vector<std::string_view> words, LaunchOptions defaults = {})
{
    return parse_command_line(words, defaults);
}

// Its name differs from the one HelpListsEveryOptionAndSection passes to help_text, which lets
// that test see that the usage line uses the passed name.
const ProgramHelp EXAMPLE = {"reqgen", "Take an art request.", "  Enter  end an answer\n",
                             "  drel.req  the request\n", "  0  a whole run\n"};

}  // namespace

// Guards against options being misread: the wrong field set, an argument
// taken from the wrong word, or a window option leaving the terminal chosen.
TEST(CommandLine, OptionsGiveLaunchOptions)
{
    struct Case {
        std::vector<std::string_view> words;
        // The settings before the words are read; a default of window stays on when no word
        // mentions it.
        LaunchOptions defaults;
        bool window, fullscreen, aspect;
        int scale;
    };
    // --scale and --fullscreen switch the window on by themselves, and scale stays 0 when none was
    // given. A repeated option takes its last value: --scale 2 then --scale=1 gives 1. A lone '--'
    // ends the options and is not an error when nothing follows.
    const Case cases[] = {
        {{}, {}, false, false, false, 0},
        {{}, {.window = true}, true, false, false, 0},
        {{"--window"}, {}, true, false, false, 0},
        {{"--scale", "3"}, {}, true, false, false, 3},
        {{"--scale=8"}, {}, true, false, false, 8},
        {{"--scale", "2", "--scale=1"}, {}, true, false, false, 1},
        {{"--fullscreen"}, {}, true, true, false, 0},
        {{"--aspect", "--window"}, {}, true, false, true, 0},
        {{"--window", "--fullscreen", "--aspect", "--scale", "4"}, {}, true, true, true, 4},
        {{"--"}, {}, false, false, false, 0},
        {{"--fullscreen", "--"}, {}, true, true, false, 0},
    };
    for (const Case& c : cases) {
        CommandLine line = parse(c.words, c.defaults);
        std::string what = c.words.empty() ? "(none)" : std::string(c.words[0]);
        ASSERT_EQ(line.action, CommandAction::RUN) << what << ": " << line.error;
        EXPECT_EQ(line.options.window, c.window) << what;
        EXPECT_EQ(line.options.fullscreen, c.fullscreen) << what;
        EXPECT_EQ(line.options.aspect, c.aspect) << what;
        EXPECT_EQ(line.options.scale, c.scale) << what;
    }
}

// Guards against the door options being misread or lost.
TEST(CommandLine, DoorOptionsGiveLaunchOptions)
{
    // Mixes both spellings, the argument as the next word and after '=', to show that either one
    // fills its field.
    CommandLine line = parse({"--door", "/bbs/node3/door32.sys", "--stdio", "--telnet", "--out=/bbs/out", "--idle", "3"});
    ASSERT_EQ(line.action, CommandAction::RUN) << line.error;
    EXPECT_EQ(line.options.door, "/bbs/node3/door32.sys");
    EXPECT_TRUE(line.options.stdio);
    EXPECT_TRUE(line.options.telnet);
    EXPECT_EQ(line.options.out, "/bbs/out");
    EXPECT_EQ(line.options.idle_minutes, 3);
    // A door alone shows the defaults: no output folder, 10 idle minutes, and a charset of ASK
    // until an option names one.
    const CommandLine plain = parse({"--door=door32.sys"});
    ASSERT_EQ(plain.action, CommandAction::RUN) << plain.error;
    EXPECT_FALSE(plain.options.stdio);
    EXPECT_EQ(plain.options.out, "");
    EXPECT_EQ(plain.options.idle_minutes, 10);
    EXPECT_EQ(plain.options.charset, CallerCharset::ASK);
    EXPECT_EQ(parse({"--door=d.sys", "--charset", "utf-8"}).options.charset, CallerCharset::UTF8);
    EXPECT_EQ(parse({"--door=d.sys", "--charset=cp437"}).options.charset, CallerCharset::CP437);
}

// Guards against a bad command line starting the program, or its message
// not naming what was wrong.
TEST(CommandLine, BadWordsAreUsageErrors)
{
    struct Case {
        std::vector<std::string_view> words;
        std::string message;
    };
    // Numbers are tried one step outside each range: 0 and 9 for scale, 0 and 1441 for idle, where
    // 1440 minutes is a day. An option that takes an argument claims the next word even when it
    // starts with a dash, so '--scale -1' is a bad number. After '--' even a known option is an
    // unexpected argument. The door-only options are refused without --door, while --window is
    // refused with it.
    const Case cases[] = {
        {{"--colour-me"}, "unknown option '--colour-me'"},
        {{"-w"}, "unexpected argument '-w'"},
        {{"file.txt"}, "unexpected argument 'file.txt'"},
        {{"--", "--window"}, "unexpected argument '--window'"},
        {{"--window", "--", "drel.req"}, "unexpected argument 'drel.req'"},
        {{"--", "--"}, "unexpected argument '--'"},
        {{"--window", "--nope"}, "unknown option '--nope'"},
        {{"--scale"}, "--scale needs an argument N"},
        {{"--scale", "0"}, "--scale takes a whole number from 1 to 8, not '0'"},
        {{"--scale", "9"}, "--scale takes a whole number from 1 to 8, not '9'"},
        {{"--scale=2x"}, "--scale takes a whole number from 1 to 8, not '2x'"},
        {{"--scale="}, "--scale takes a whole number from 1 to 8, not ''"},
        {{"--scale", "-1"}, "--scale takes a whole number from 1 to 8, not '-1'"},
        {{"--window=yes"}, "--window takes no argument"},
        {{"--help=me"}, "unknown option '--help=me'"},
        {{"--door"}, "--door needs an argument FILE"},
        {{"--door="}, "--door and --out need a path, not an empty word"},
        {{"--stdio"}, "--stdio, --telnet, --out, --idle and --charset go with --door FILE"},
        {{"--idle", "5"}, "--stdio, --telnet, --out, --idle and --charset go with --door FILE"},
        {{"--door", "d.sys", "--telnet"}, "--telnet goes with --stdio (a drop file's socket is always telnet)"},
        {{"--door", "d.sys", "--idle", "0"}, "--idle takes a number of minutes from 1 to 1440, not '0'"},
        {{"--door", "d.sys", "--idle=1441"}, "--idle takes a number of minutes from 1 to 1440, not '1441'"},
        {{"--door", "d.sys", "--window"}, "a door shows the caller's terminal, not a window"},
        {{"--charset", "utf-8"}, "--stdio, --telnet, --out, --idle and --charset go with --door FILE"},
        {{"--door", "d.sys", "--charset", "latin1"}, "--charset takes cp437 or utf-8, not 'latin1'"},
        {{"--door", "d.sys", "--charset="}, "--charset takes cp437 or utf-8, not ''"},
    };
    for (const Case& c : cases) {
        CommandLine line = parse(c.words);
        EXPECT_EQ(line.action, CommandAction::USAGE_ERROR) << c.message;
        // The whole text is compared, so a change of wording in the parser has to be made here
        // too.
        EXPECT_EQ(line.error, c.message);
    }
}

// Guards against --help or --version being lost behind other options, or
// a bad word after them being reported instead.
TEST(CommandLine, HelpAndVersionEndTheParse)
{
    EXPECT_EQ(parse({"--help"}).action, CommandAction::HELP);
    // The parse stops at --version, so --nope does not count; in the next line --nope comes first
    // and its error wins.
    EXPECT_EQ(parse({"--window", "--version", "--nope"}).action, CommandAction::VERSION);
    EXPECT_EQ(parse({"--nope", "--help"}).action, CommandAction::USAGE_ERROR);
}

// Guards against an option in the table missing from --help, or the help
// losing a section the program gives.
TEST(CommandLine, HelpListsEveryOptionAndSection)
{
    std::string text = help_text(EXAMPLE, "reqgen-window");
    EXPECT_TRUE(text.starts_with("Usage: reqgen-window [OPTION]...\nTake an art request.\n"));
    // Walking option_table() covers a new row without a change here; the two leading spaces ask
    // for a listing line rather than a mention in running text.
    for (const OptionRow& row : option_table())
        EXPECT_NE(text.find("  --" + std::string(row.name)), std::string::npos) << row.name;
    // The space after N, --help and --version makes sure the word ends there. The sections from
    // EXAMPLE must appear unchanged.
    for (const char* part : {"  --scale N ", "  --help ", "  --version ", "  Enter  end an answer\n",
                             "  drel.req  the request\n", "  0  a whole run\n", "DREL_COLOUR",
                             "truecolor, 256, palette or 16", "reqgen(6)"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // The number comes from a macro, so a new release needs no edit here.
    EXPECT_EQ(version_text("appgen"), "appgen (drel) " + std::string(DREL_TEST_VERSION) + "\n");
}
