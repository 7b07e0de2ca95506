// The command line of both programs: a table of options, each row a name,
// an optional argument, a help line and the change it makes to the launch
// options. Parsing gives a plain LaunchOptions struct, or help, version or a
// one-line usage error; nothing here touches the screen.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The character set a door's caller is sent and read in: asked of the client at start, or set by the sysop.
enum class CallerCharset { ASK, CP437, UTF8 };

struct LaunchOptions {
    bool window = false;      // the SDL2 window instead of the terminal
    int scale = 0;            // the window's whole scale factor; 0: the largest that fits
    bool fullscreen = false;  // the window starts full screen
    bool aspect = false;      // the window shows the picture in the 4:3 shape of a CRT
    // A BBS door (door.h): the drop file (empty: no door), the caller on
    // stdin and stdout, raw telnet there, the output folder (empty: the
    // current one), the minutes an idle caller may stay and the caller's
    // character set.
    std::string_view door = {};
    bool stdio = false;
    bool telnet = false;
    std::string_view out = {};
    int idle_minutes = 10;
    CallerCharset charset = CallerCharset::ASK;
};

// What a program tells about itself in --help.
struct ProgramHelp {
    std::string_view name;
    std::string_view summary;  // one line
    std::string_view keys;     // lines indented by two spaces
    std::string_view files;
    std::string_view exit_codes;
};

// One option: "--name" or "--name ARG" / "--name=ARG"; apply returns an
// error text, empty when the value is good.
struct OptionRow {
    std::string_view name;
    std::string_view argument;  // empty: a flag without an argument
    std::string_view help;
    std::string (*apply)(LaunchOptions& options, std::string_view value);
};

enum class CommandAction { RUN, HELP, VERSION, USAGE_ERROR };

struct CommandLine {
    CommandAction action = CommandAction::RUN;
    LaunchOptions options;
    std::string error;  // the one-line message of a usage error
};

// The options both programs take.
std::span<const OptionRow> option_table();

// Read the arguments after the program name.
CommandLine parse_command_line(std::span<const std::string_view> arguments, LaunchOptions defaults);

// The whole --help text of a program started under a name.
std::string help_text(const ProgramHelp& program, std::string_view invoked_as);

// The --version text.
std::string version_text(std::string_view invoked_as);

// A text as it can go to stderr: control bytes (escape sequences, NUL, C1
// controls) and bytes that are no UTF-8 as \xHH, a backslash as \\.
std::string escaped_for_stderr(std::string_view text);

// Parse argv; print help or the version and exit 0, or a usage error on
// stderr and exit 2; otherwise the options to launch with.
LaunchOptions read_command_line(int argc, char** argv, const ProgramHelp& program, LaunchOptions defaults);
