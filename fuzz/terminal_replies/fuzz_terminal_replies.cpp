// What a terminal answers at start and what the environment says, in any
// form, into the terminal's choice. An input is a header of NAME=value
// lines (TERM, COLORTERM, VTE_VERSION, KITTY_WINDOW_ID, KONSOLE_VERSION,
// ALACRITTY_WINDOW_ID, MLTERM, XTERM_VERSION, TMUX, STY, TMUX_FEATURES,
// DREL_COLOUR, DREL_CHARSET, CODESET: the locale's), an empty line, then
// the bytes the terminal sent, fed to the input decoder in pieces of a
// size the input picks. Checked for every input:
// - a known colour mode, character set and terminal;
// - what goes back to the terminal at the end is only what it reported or
//   what is known of it: each palette entry either reset (OSC 104;n) or set
//   to a colour of the form rgb:h/h/h that the terminal's own bytes carry,
//   a cursor style 0-6 that it reported (or, for a known terminal, its
//   own), no control byte but ESC and SI;
// - where the cursor style is not known, no frame sets one;
// - the whole input takes bounded time.
#include "terminal/terminal_environment.h"
#include "terminal/terminal_profile.h"
#include "terminal/terminal_session.h"
#include "common/input_decoder.h"
#include "model_edits.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// rgb:h/h/h with 1-4 hex digits a level, as a terminal reports a colour.
bool reported_colour_form(std::string_view colour)
{
    if (colour.substr(0, 4) != "rgb:")
        return false;
    std::size_t at = 4;
    for (int level = 0; level < 3; ++level) {
        std::size_t digits = 0;
        while (at < colour.size() && hex_digit(colour[at]) && digits < 5)
            ++at, ++digits;
        if (digits < 1 || digits > 4)
            return false;
        if (level < 2 && (at >= colour.size() || colour[at++] != '/'))
            return false;
    }
    return at == colour.size();
}

// A variable the host reads, or TMUX_FEATURES (what tmux tells of its
// client) or CODESET (the locale's character set).
void set_variable(TerminalEnvironment& environment, std::string_view name, std::string value)
{
    if (name == "CODESET")
        environment.locale_utf8 = codeset_is_utf8(value);
    else if (name == "TMUX_FEATURES")
        environment.tmux_features = std::move(value);
    for (const TerminalVariable& variable : terminal_variables())
        if (name == variable.name)
            environment.*variable.field = value;
}

// The palette give-back, entry by entry: OSC 104;n ST, or OSC 4;n;colour ST
// with a colour of the reported form that the terminal's bytes carry.
void check_palette_give_back(std::string_view bytes, const TerminalFacts& facts, std::string_view replies)
{
    for (int n = 0; n < 16; ++n) {
        const std::string reset = "\x1b]104;" + std::to_string(n) + "\x1b\\";
        const std::string set = "\x1b]4;" + std::to_string(n) + ";";
        if (bytes.substr(0, reset.size()) == reset) {
            if (!facts.palette[n].empty())
                fail("a reported palette entry reset instead of set back");
            bytes.remove_prefix(reset.size());
            continue;
        }
        if (bytes.substr(0, set.size()) != set)
            fail("a palette entry neither reset nor set back");
        bytes.remove_prefix(set.size());
        const std::size_t end = bytes.find("\x1b\\");
        if (end == std::string_view::npos)
            fail("a palette entry without its terminator");
        const std::string_view colour = bytes.substr(0, end);
        if (!reported_colour_form(colour))
            fail("a palette entry set to something not of a reported colour's form");
        if (colour != facts.palette[n] || replies.find(colour) == std::string_view::npos)
            fail("a palette entry set to a colour the terminal did not report");
        bytes.remove_prefix(end + 2);
    }
    if (!bytes.empty())
        fail("more than 16 palette entries given back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t header_end = input.find("\n\n");
    const std::string_view header = input.substr(0, header_end == std::string_view::npos ? 0 : header_end);
    const std::string_view replies =
        header_end == std::string_view::npos ? input : input.substr(header_end + 2);

    TerminalEnvironment environment;
    for (std::size_t at = 0; at < header.size();) {
        const std::size_t line_end = std::min(header.find('\n', at), header.size());
        const std::string_view line = header.substr(at, line_end - at);
        if (const std::size_t equals = line.find('='); equals != std::string_view::npos)
            set_variable(environment, line.substr(0, equals), std::string(line.substr(equals + 1)));
        at = line_end + 1;
    }

    // The replies come through the input decoder as the host takes them, in pieces.
    TerminalFacts facts;
    InputDecoder decoder(false);
    const std::size_t piece = 1 + size % 13;
    for (std::size_t at = 0; at < replies.size(); at += piece) {
        const std::size_t count = std::min(piece, replies.size() - at);
        decoder.feed(reinterpret_cast<const uint8_t*>(replies.data() + at), count);
        for (DecodedInput decoded; (decoded = decoder.next(false)).kind != DecodedInput::NONE;)
            if (decoded.kind == DecodedInput::REPLY)
                note_reply(facts, decoded.reply);
    }
    for (DecodedInput decoded; (decoded = decoder.next(true)).kind != DecodedInput::NONE;)
        if (decoded.kind == DecodedInput::REPLY)
            note_reply(facts, decoded.reply);
    if (facts.device_answered && !startup_replies_in(facts, environment))
        fail("the fence's reply came but start-up would wait on");

    const TerminalChoices choices = choose_for_terminal(facts, environment);
    if (std::string_view(terminal_name(choices.kind)).empty() ||
        (choices.kind != TerminalKind::UNKNOWN && std::string_view(terminal_name(choices.kind)) == "unknown"))
        fail("a terminal kind without a row");
    switch (choices.mode) {
    case ColourMode::TRUECOLOR:
    case ColourMode::COLOURS_256:
    case ColourMode::PALETTE_16:
    case ColourMode::PLAIN_16:
    case ColourMode::PLAIN_16_BOLD_BLINK: break;
    default: fail("an unknown colour mode");
    }
    if (choices.charset != Charset::UTF8 && choices.charset != Charset::LATIN1 && choices.charset != Charset::CP437)
        fail("an unknown character set");
    if (choices.cursor_style < -1 || choices.cursor_style > 6)
        fail("a cursor style out of range");
    if (facts.cursor_style >= 0 && choices.cursor_style != facts.cursor_style)
        fail("the cursor style the terminal reported is not the one given back");
    if (facts.cursor_style < 0 && choices.cursor_style >= 0 && choices.kind == TerminalKind::UNKNOWN)
        fail("a cursor style given to an unknown terminal that reported none");
    if ((choices.mode == ColourMode::PALETTE_16) != !choices.palette_give_back.empty())
        fail("palette give-back without palette mode, or palette mode without it");
    if (choices.mode == ColourMode::PALETTE_16)
        check_palette_give_back(choices.palette_give_back, facts, replies);

    const std::string leave = leave_screen_bytes(choices);
    for (unsigned char byte : leave)
        if ((byte < 0x20 && byte != 0x1b && byte != 0x0f) || (byte >= 0x7f && byte < 0xa0))
            fail("a control byte in the bytes that give the terminal back");
    const bool sets_cursor = leave.find(" q") != std::string::npos;
    if (sets_cursor != (choices.cursor_style >= 0))
        fail("the cursor style given back where it is not known, or not where it is");

    // A first frame sets the PC's cursor shape only where the style can be given back.
    if (size % 4 == 0) {
        FrameSnapshot unknown, first;
        Display model = fresh_screen();
        take_snapshot(model, 80, 25, 0, first);
        std::string frame;
        encode_frame(unknown, first, choices.mode, facts.synchronized, frame, choices.charset, choices.pc_cursor);
        const bool shaped = frame.find("\x1b[3 q") != std::string::npos || frame.find("\x1b[1 q") != std::string::npos;
        if (shaped != (choices.cursor_style >= 0))
            fail("a frame sets the cursor shape where it cannot be given back, or not where it can");
    }

    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(2))
        fail("one input took more than 2 s");
    return 0;
}
