// The door options as a table of names; each row's setter checks its value.
#include "door_options.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Turns command-line arguments into door options or a single error text. parse_door_options finds
// each name in the table and calls that row's apply, which stores the value and returns an empty
// string for success. Rules that span several options are checked after the loop.
// read_door_options wraps the parser for a program's start, printing the error and exiting instead
// of returning it.
struct DoorOption {
    std::string_view name;
    bool takes_value;
    std::string (*apply)(DoorOptions& options, std::string_view value);
};

std::string set_idle(DoorOptions& options, std::string_view value)
{
    int minutes = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), minutes);
    // The end check refuses trailing text: "15m" parses as 15 but stops at the m. An empty value
    // fails in from_chars itself.
    if (failure != std::errc{} || end != value.data() + value.size() || minutes < 1 || minutes > 1440)
        return "--idle takes a number of minutes from 1 to 1440, not \"" + std::string(value) + "\"";
    options.idle_minutes = minutes;
    return {};
}

constexpr DoorOption DOOR_OPTIONS[] = {
    {"--door", true, [](DoorOptions& o, std::string_view v) {
         o.drop_file = v;
         return v.empty() ? std::string("--door needs the drop file's path") : std::string();
     }},
    {"--stdio", false, [](DoorOptions& o, std::string_view) { o.stdio = true; return std::string(); }},
    {"--telnet", false, [](DoorOptions& o, std::string_view) { o.telnet = true; return std::string(); }},
    {"--out", true, [](DoorOptions& o, std::string_view v) { o.out_folder = v; return std::string(); }},
    {"--idle", true, set_idle},
};

}  // namespace

DoorCommandLine parse_door_options(std::span<const std::string_view> arguments)
{
    DoorCommandLine line;
    bool door_only = false;
    // Stops at the first error, so only that one is reported.
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        std::string_view name = arguments[i];
        std::string_view value;
        // Splits at the first '=' only, so "--out=a=b" gives the value "a=b".
        const std::size_t equals = name.find('=');
        const bool inline_value = equals != std::string_view::npos;
        if (inline_value) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const DoorOption* option = nullptr;
        for (const DoorOption& row : DOOR_OPTIONS)
            if (row.name == name)
                option = &row;
        if (!option) {
            line.error = "unknown option " + std::string(arguments[i]);
        } else if (option->takes_value && !inline_value && i + 1 >= arguments.size()) {
            line.error = std::string(name) + " needs a value";
        } else if (!option->takes_value && inline_value) {
            line.error = std::string(name) + " takes no value";
        } else {
            // Takes the next argument as the value whatever it looks like, and advances i so the
            // loop does not read it as an option.
            if (option->takes_value && !inline_value)
                value = arguments[++i];
            line.error = option->apply(line.options, value);
            door_only = door_only || name != "--door";
        }
    }
    // Checked after the loop because options may come in any order. An empty drop_file means
    // --door was absent, as its row refuses an empty path; no arguments at all pass.
    if (line.error.empty() && line.options.drop_file.empty() && door_only)
        line.error = "--stdio, --telnet, --out and --idle go with --door FILE";
    else if (line.error.empty() && line.options.telnet && !line.options.stdio)
        line.error = "--telnet goes with --stdio (a drop file's socket is always telnet)";
    return line;
}

DoorOptions read_door_options(int argc, char** argv)
{
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    DoorCommandLine line = parse_door_options(arguments);
    if (!line.error.empty()) {
        std::string_view name = argc > 0 ? argv[0] : "door";
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, keeping the whole name.
        name = name.substr(name.rfind('/') + 1);
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), line.error.c_str());
        std::exit(2);
    }
    return line.options;
}
