// What the host takes on the Linux console, from the probe and the
// environment: its palette by ESC ] P (given back by ESC ] R), the
// program's font where the console is in UTF-8, and no alternate screen;
// a pty is never taken for a console.
#include "terminal/linux_console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Case {
    const char* name;
    int probe_column;         // where "é" left the cursor
    const char* colour, *charset;  // DREL_COLOUR, DREL_CHARSET
    ColourMode mode;
    const char* give_back;
    Charset expected_charset;
};

const Case CASES[] = {
    {"UTF-8 console", 2, "", "", ColourMode::CONSOLE_PALETTE, "\x1b]R", Charset::CONSOLE_FONT},
    {"asked for the palette", 2, "palette", "", ColourMode::CONSOLE_PALETTE, "\x1b]R", Charset::CONSOLE_FONT},
    {"asked for 24-bit colour", 2, "truecolor", "", ColourMode::TRUECOLOR, "", Charset::CONSOLE_FONT},
    {"asked for its 16 colours", 2, "16", "", ColourMode::PLAIN_16, "", Charset::CONSOLE_FONT},
    {"asked for its own font", 2, "", "utf-8", ColourMode::CONSOLE_PALETTE, "\x1b]R", Charset::UTF8},
    {"a console not in UTF-8", 3, "", "", ColourMode::CONSOLE_PALETTE, "\x1b]R", Charset::LATIN1},
};

TEST(LinuxConsoleChoice, PaletteFontAndScreen)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TerminalFacts facts;
        facts.device_answered = true;
        facts.probe_column = c.probe_column;
        TerminalEnvironment environment;
        environment.term = "linux";
        environment.colour_choice = c.colour;
        environment.charset_choice = c.charset;
        TerminalChoices choices = choose_for_terminal(facts, environment);
        choose_for_linux_console(facts, environment, choices);
        EXPECT_EQ(choices.kind, TerminalKind::LINUX_CONSOLE);
        EXPECT_EQ(choices.mode, c.mode);
        EXPECT_EQ(choices.palette_give_back, c.give_back);
        EXPECT_EQ(choices.charset, c.expected_charset);
        EXPECT_FALSE(choices.alternate_screen);
        EXPECT_EQ(choices.cursor_style, -1);
        EXPECT_EQ(choices.pc_cursor, CursorShape::KEPT);
    }
}

TEST(LinuxConsoleChoice, PseudoTerminalIsNoConsole)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    LinuxConsoleFont font;
    EXPECT_FALSE(font.open(slave));
    EXPECT_FALSE(font.opened());
    ::close(slave);
    ::close(master);
}

}  // namespace
