// The option table and its parser. Arguments are read left to right: a row's
// argument is the next word or follows "=", a later option overrides an
// earlier one, and the first bad word stops the parse with its message.
// "--" ends the options; the programs take no other arguments after it.
#include "command_line.h"

#include "cp437.h"

#include "data_files.h"
#include "whole_number.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef DREL_VERSION
#error "DREL_VERSION must give the programs' version"
#endif

namespace {

// The check and its error message both follow this bound, but the help text in the option table
// spells out "1 to 8" by itself, so change them together.
constexpr int MAX_SCALE = 8;
constexpr int MAX_IDLE_MINUTES = 24 * 60;

// Set a flag of the window and choose the window.
template <bool LaunchOptions::*flag>
std::string set_window_flag(LaunchOptions& options, std::string_view)
{
    options.window = true;
    // For --window itself this is the same field as the line above, so one setter serves both that
    // option and the flags that imply it.
    options.*flag = true;
    return {};
}

// Take the window's whole scale factor and choose the window.
std::string set_scale(LaunchOptions& options, std::string_view value)
{
    // The number goes into a local first, so a refused value changes neither the scale nor the
    // window flag.
    int scale = 0;
    if (!read_whole_number(value, 1, MAX_SCALE, scale))
        return "--scale takes a whole number from 1 to " + std::to_string(MAX_SCALE) + ", not '" +
               std::string(value) + "'";
    options.window = true;
    options.scale = scale;
    return {};
}

// Set a door flag.
template <bool LaunchOptions::*flag>
std::string set_door_flag(LaunchOptions& options, std::string_view)
{
    options.*flag = true;
    return {};
}

// Take a door option's path (argv outlives the options).
template <std::string_view LaunchOptions::*path>
std::string set_door_path(LaunchOptions& options, std::string_view value)
{
    // An empty path is how door_options_problem tells that --door or --out was not given, so
    // "--door=" has to stop here instead of passing for no option at all.
    if (value.empty())
        return "--door and --out need a path, not an empty word";
    options.*path = value;
    return {};
}

// Take the minutes an idle caller may stay.
std::string set_idle(LaunchOptions& options, std::string_view value)
{
    int minutes = 0;
    if (!read_whole_number(value, 1, MAX_IDLE_MINUTES, minutes))
        return "--idle takes a number of minutes from 1 to " + std::to_string(MAX_IDLE_MINUTES) + ", not '" +
               std::string(value) + "'";
    options.idle_minutes = minutes;
    return {};
}

// Take the caller's character set.
std::string set_charset(LaunchOptions& options, std::string_view value)
{
    if (value == "cp437")
        options.charset = CallerCharset::CP437;
    else if (value == "utf-8" || value == "utf8")
        options.charset = CallerCharset::UTF8;
    else
        return "--charset takes cp437 or utf-8, not '" + std::string(value) + "'";
    return {};
}

// What is wrong with the door options together, or empty.
std::string door_options_problem(const LaunchOptions& options, const LaunchOptions& defaults)
{
    // Nothing records which options were seen: a flag or path counts as given when it is set, the
    // idle time and character set when they differ from the defaults.
    const bool door_option_given = options.stdio || options.telnet || !options.out.empty() ||
                                   options.idle_minutes != defaults.idle_minutes ||
                                   options.charset != defaults.charset;
    // This test comes before the one for --stdio, so --telnet alone is answered with the need for
    // --door.
    if (options.door.empty() && door_option_given)
        return "--stdio, --telnet, --out, --idle and --charset go with --door FILE";
    if (options.telnet && !options.stdio)
        return "--telnet goes with --stdio (a drop file's socket is always telnet)";
    // --scale, --fullscreen and --aspect set the window flag too, so each of them is refused
    // beside --door just as --window is.
    if (!options.door.empty() && options.window)
        return "a door shows the caller's terminal, not a window";
    return {};
}

// The parser and the help text both read this table, and the help lists the rows in this order.
// Names stand without their dashes. An empty second column marks a flag: the parser then refuses a
// value, otherwise it insists on one.
constexpr OptionRow OPTIONS[] = {
    {"window", "", "show the program in a VGA window instead of the terminal",
     set_window_flag<&LaunchOptions::window>},
    {"scale", "N", "window: scale by N, 1 to 8 (default: the largest that fits)",
     set_scale},
    {"fullscreen", "", "window: start full screen (Alt+Enter toggles it)", set_window_flag<&LaunchOptions::fullscreen>},
    {"aspect", "", "window: show the picture in the 4:3 shape of a CRT", set_window_flag<&LaunchOptions::aspect>},
    {"door", "FILE", "run as a BBS door for a DOOR32.SYS or DOOR.SYS caller",
     set_door_path<&LaunchOptions::door>},
    {"stdio", "", "door: the caller is on stdin and stdout",
     set_door_flag<&LaunchOptions::stdio>},
    {"telnet", "", "door: with --stdio, the stream is raw telnet", set_door_flag<&LaunchOptions::telnet>},
    {"out", "DIR", "door: each caller's file in DIR, a name of its own",
     set_door_path<&LaunchOptions::out>},
    {"idle", "MINUTES", "door: drop a caller idle this long (default 10)", set_idle},
    {"charset", "SET", "door: the caller's cp437 or utf-8 (default: asked)", set_charset},
};

// The options that end the parse with an action of their own.
struct ActionRow {
    std::string_view name;
    std::string_view help;
    CommandAction action;
};

constexpr ActionRow ACTIONS[] = {
    {"help", "print this help and exit", CommandAction::HELP},
    {"version", "print the version and exit", CommandAction::VERSION},
};

// Only the full name matches, so "--full" does not stand for --fullscreen. The pointer goes into
// the static table and stays valid; null means there is no such option.
const OptionRow* find_option(std::string_view name)
{
    for (const OptionRow& row : OPTIONS)
        if (row.name == name)
            return &row;
    return nullptr;
}

const ActionRow* find_action(std::string_view name)
{
    for (const ActionRow& row : ACTIONS)
        if (row.name == name)
            return &row;
    return nullptr;
}

// The options read so far are dropped: the result carries fresh ones, and only its action and
// message are of use.
CommandLine usage_error(std::string message)
{
    return {CommandAction::USAGE_ERROR, {}, std::move(message)};
}

// One help line: the option and its argument in a column, then the help.
std::string help_line(std::string_view name, std::string_view argument, std::string_view help)
{
    std::string option = "  --" + std::string(name);
    if (!argument.empty())
        option += " " + std::string(argument);
    // The help starts at column 20, or two spaces after a longer option. "  --scale N" has 11
    // characters and is padded to 20; one of 19 would get 21 and push its help one column right.
    // The size only grows, so no name is cut.
    option.resize(std::max<std::size_t>(option.size() + 2, 20), ' ');
    return option + std::string(help) + "\n";
}

std::string program_name(const char* argv0, std::string_view fallback)
{
    if (argv0 == nullptr || *argv0 == '\0')
        return std::string(fallback);
    std::string_view path = argv0;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole word is kept;
    // "/usr/games/x" gives "x".
    return std::string(path.substr(path.rfind('/') + 1));
}

}  // namespace

std::span<const OptionRow> option_table() { return OPTIONS; }

// Setters write into a copy of the defaults, so whatever no word mentions keeps its default.
// Nothing is printed and the process does not exit here; read_command_line acts on the returned
// action.
CommandLine parse_command_line(std::span<const std::string_view> arguments, LaunchOptions defaults)
{
    CommandLine result{CommandAction::RUN, defaults, {}};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        if (word == "--") {
            if (i + 1 < arguments.size())
                return usage_error("unexpected argument '" + std::string(arguments[i + 1]) + "'");
            break;
        }
        if (!word.starts_with("--"))
            return usage_error("unexpected argument '" + std::string(word) + "'");
        std::string_view name = word.substr(2), value;
        bool has_value = false;
        // Only the first "=" splits the word, so "--out=a=b" gives the path "a=b". has_value keeps
        // "--window=" apart from "--window", as the value is empty in both.
        if (auto equals = name.find('='); equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            has_value = true;
        }
        // Returning here leaves later words unread and skips the check of the door options, so
        // "--telnet --help" still prints the help. With a value, as in "--help=x", the word falls
        // through and is refused as an unknown option.
        if (const ActionRow* action = find_action(name); action != nullptr && !has_value)
            return {action->action, result.options, {}};
        const OptionRow* row = find_option(name);
        if (row == nullptr)
            return usage_error("unknown option '" + std::string(word) + "'");
        if (row->argument.empty() && has_value)
            return usage_error("--" + std::string(name) + " takes no argument");
        if (!row->argument.empty() && !has_value) {
            if (i + 1 == arguments.size())
                return usage_error("--" + std::string(name) + " needs an argument " + std::string(row->argument));
            // The next word is taken whatever it looks like: "--out --stdio" names a folder
            // "--stdio" and sets no flag. Moving i on keeps the loop from reading that word again
            // as an option.
            value = arguments[++i];
        }
        if (std::string error = row->apply(result.options, value); !error.empty())
            return usage_error(error);
    }
    // This waits until all words are read, so the door options may come in any order: "--telnet
    // --stdio --door FILE" is as good as the reverse.
    if (std::string problem = door_options_problem(result.options, defaults); !problem.empty())
        return usage_error(problem);
    return result;
}

std::string help_text(const ProgramHelp& program, std::string_view invoked_as)
{
    std::string text = "Usage: " + std::string(invoked_as) + " [OPTION]...\n" + std::string(program.summary) +
                       "\n\nOptions:\n";
    for (const OptionRow& row : OPTIONS)
        text += help_line(row.name, row.argument, row.help);
    for (const ActionRow& row : ACTIONS)
        text += help_line(row.name, "", row.help);
    // The program's own blocks are pasted in as they are. Each should end with a newline, since
    // the "\n" before the next heading is meant to make the blank line between them.
    text += "\nKeys:\n" + std::string(program.keys);
    text += "\nFiles:\n" + std::string(program.files) +
            "  Data files are looked for in the current folder, then beside the program,\n"
            "  then in " + std::string(data_folder_from_program()) + " from the program's folder, then in\n"
            "  " + std::string(installed_data_folder()) + ". Output files go to the current folder.\n"
            "  A door leaves the current folder (the BBS's node folder) out of the search.\n";
    text += "\nExit codes:\n" + std::string(program.exit_codes);
    text += "\nEnvironment:\n"
            "  DREL_COLOUR       the terminal's colour mode: truecolor, 256, palette or 16;\n"
            "                    without it the mode follows what the terminal is\n"
            "  DREL_CHARSET      the terminal's character set: utf-8, latin1 or cp437;\n"
            "                    without it the set follows the locale and the terminal\n"
            "  DREL_PICTURE      the VGA picture itself in a terminal: kitty, sixel,\n"
            "                    pixels (whichever the terminal has) or cells (text\n"
            "                    cells); without it kitty and xterm as a VT340 show the\n"
            "                    picture, other terminals text cells\n"
            "\nSee " + std::string(program.name) + "(6) for the whole manual.\n";
    return text;
}

std::string version_text(std::string_view invoked_as)
{
    // DREL_VERSION must be a string literal, because it is joined to its neighbours at compile
    // time.
    return std::string(invoked_as) + " (drel) " DREL_VERSION "\n";
}

// Makes words from the command line printable in an error message: control characters and
// undecodable bytes become \xNN, and a backslash is doubled so that a typed "\x1b" still differs
// from a real ESC.
std::string escaped_for_stderr(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    while (!text.empty()) {
        char32_t code_point = 0;
        std::size_t length = decode_utf8(text, code_point);
        // The range 0x80 to 0x9F holds control codes as well, so U+009B is written byte by byte as
        // \xc2\x9b, while letters such as é pass unchanged.
        if (length > 0 && code_point >= 0x20 && code_point != 0x7F && code_point != '\\' &&
            (code_point < 0x80 || code_point >= 0xA0)) {
            out.append(text.substr(0, length));
        } else if (length == 1 && code_point == '\\') {
            out += "\\\\";
        } else {
            // A length of 0 is raised to 1 so that each round removes at least a byte; otherwise
            // the loop would never end on text that does not decode.
            length = std::max<std::size_t>(length, 1);
            for (const char c : text.substr(0, length)) {
                // Where char is signed, a byte from 0x80 up would be negative, and so would the
                // index from the shift below.
                const auto byte = static_cast<uint8_t>(c);
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 15];
            }
        }
        text.remove_prefix(length);
    }
    return out;
}

// Returns only when the program is to run; help, version and usage errors end the process here, so
// call it before anything that needs an orderly shutdown.
LaunchOptions read_command_line(int argc, char** argv, const ProgramHelp& program, LaunchOptions defaults)
{
    // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
    // of the range past its end.
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string name = program_name(argc > 0 ? argv[0] : nullptr, program.name);
    CommandLine line = parse_command_line(arguments, defaults);
    switch (line.action) {
    case CommandAction::RUN:
        return line.options;
    case CommandAction::HELP:
        std::fputs(help_text(program, name).c_str(), stdout);
        break;
    case CommandAction::VERSION:
        std::fputs(version_text(name).c_str(), stdout);
        break;
    case CommandAction::USAGE_ERROR:
        std::fprintf(stderr, "%s: %s (try '%s --help')\n", escaped_for_stderr(name).c_str(),
                     escaped_for_stderr(line.error).c_str(), escaped_for_stderr(name).c_str());
        std::exit(2);
    }
    // Output may sit in stdio's buffer until the flush, so a full disk may show only here. ferror
    // also catches a write that failed earlier; either one turns the exit code from 0 into 1.
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}
