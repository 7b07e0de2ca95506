// The known terminals as a table of what each was seen to do, under Xvfb,
// with the start-up queries, a palette change over cells already on
// screen, and each way of giving the palette back:
//
// terminal        XTVERSION         DA2          OSC 4 set repaints  OSC 104;n  bare 104  cursor (DECRQSS)
// xterm 379       "XTerm(379)"      41;379;0     no                  yes        yes       "2 q"
// Konsole 22.12   "Konsole 22.12.3" 1;115;0      ignores OSC 4 sets  -          -         no reply
// rxvt-unicode    -                 85;95;0      yes                 no         no        no reply
// st 0.9          -                 -            yes                 first n    no        no reply
// mlterm 3.9      -                 24;279;0     yes                 yes        no        "2 q"
// VTE 0.70        -                 65;7006;1    yes                 yes        yes       "0 q"
// kitty 0.26      "kitty(0.26.5)"   1;4000;26    yes                 yes        yes       "1 q"
// alacritty 0.11  -                 0;1700;1     yes                 yes        yes       no reply
// tmux 3.3a       "tmux 3.3a"       84;0;0       yes (its own pane)  yes        yes       no reply
// GNU screen 4.9  -                 83;40900;0   ignores OSC 4 sets  -          -         no reply
// PuTTY 0.78      -                 0;136;0      no                  -          -         no reply
// zutty 0.14      -                 64;0;0       no                  -          -         invalid (0 $ r)
// Eterm 0.9.6     -                 -            -                   -          -         no reply
//
// Eterm answers only the position report (no DA1: nothing fences the
// replies), does not do UTF-8 and has a 256-colour cube of its own, darker
// than xterm's: its own 16 colours show the art better. It shows SGR 90-97
// and 100-107 as the dark eight: its bright colours are SGR 1 (foreground)
// and SGR 5 (background). mlterm draws an underline or bar cursor in
// whatever colour it drew with last (mostly the cell's background, so none
// shows on the form) while its block is the cell in reverse: there the
// PC's cursor is a blinking block. tmux and screen take an APC string as a title. qterminal 1.2
// (DA2 0;115;0, no OSC 4 or DECRQSS reply) is not known by name: it gets
// what it says of itself (COLORTERM=truecolor), its cursor left alone.
//
// All but screen 4.9 and Eterm show SGR 38;2/48;2 exactly (xterm 379 has direct
// colour though it drops COLORTERM; tmux passes it on where its client has
// it, as #{client_termfeatures} tells). The OSC 4 replies end in ST, ESC \ (xterm,
// mlterm, VTE, kitty, alacritty), BEL (st, Konsole) or a bare ESC
// (rxvt-unicode); tmux and screen do not answer it. Only kitty and mlterm
// answer XTGETTCAP. screen has no alternate screen unless set up for one.
// Where the cursor style is not reported, the style CSI 0 q gives is not
// always the terminal's own: xterm, rxvt-unicode, st and mlterm take it as a
// blinking block, while their default cursor is a steady one (style 2);
// where neither a reply nor the table tells it, the cursor is not changed.
#include "terminal_profile.h"

#include <string_view>

namespace {

struct KnownTerminal {
    TerminalKind kind;
    const char* name;
    std::string_view version_prefix;  // the start of its XTVERSION text, "" for none
    int device_kind;                  // its DA2 kind where no other terminal shares it, -1 otherwise
    int device_version = -1;          // with device_kind, its DA2 version where the kind is shared; -1 any
    std::string_view term_prefix;     // the start of the TERM it sets where that names it, "" otherwise
    std::string TerminalEnvironment::*marker;  // a variable it sets for its children
    bool palette_repaints;  // palette changes repaint what is on screen
    bool resets_palette;    // OSC 104;n gives an entry back (else palette mode needs every entry reported)
    bool truecolor;         // it shows SGR 38;2 / 48;2 exactly
    int cursor_fallback;    // the DECSCUSR style that is its own default cursor, -1 not known
    bool alternate_screen;
    bool xterm_256 = true;  // its 256 colours are xterm's cube and greys (else its own 16 serve it best)
    bool device_attributes = true;  // it answers DA1 (else the position report is its last reply)
    bool bright_by_bold_blink = false;  // its 16 colours' bright ones are SGR 1 and SGR 5, not SGR 90-97, 100-107
    bool underline_cursor_unseen = false;  // its underline cursor does not reliably show: a block stands in
};

// Multiplexers first: their clients' variables leak into their sessions.
const KnownTerminal known_terminals[] = {
    {.kind = TerminalKind::TMUX,
     .name = "tmux",
     .version_prefix = "tmux",
     .device_kind = 84,
     .term_prefix = "tmux",
     .marker = &TerminalEnvironment::tmux,
     .palette_repaints = false,
     .resets_palette = true,
     .truecolor = false,
     .cursor_fallback = 0,
     .alternate_screen = true},
    {.kind = TerminalKind::SCREEN,
     .name = "GNU screen",
     .version_prefix = "",
     .device_kind = 83,
     .term_prefix = "screen",
     .marker = &TerminalEnvironment::sty,
     .palette_repaints = false,
     .resets_palette = false,
     .truecolor = false,
     .cursor_fallback = -1,
     .alternate_screen = false},
    {.kind = TerminalKind::XTERM,
     .name = "xterm",
     .version_prefix = "XTerm(",
     .device_kind = 41,
     .term_prefix = "",
     .marker = &TerminalEnvironment::xterm_version,
     .palette_repaints = false,
     .resets_palette = true,
     .truecolor = true,
     .cursor_fallback = 2,
     .alternate_screen = true},
    {.kind = TerminalKind::KONSOLE,
     .name = "Konsole",
     .version_prefix = "Konsole",
     .device_kind = -1,
     .term_prefix = "",
     .marker = &TerminalEnvironment::konsole_version,
     .palette_repaints = false,
     .resets_palette = false,
     .truecolor = true,
     .cursor_fallback = 0,
     .alternate_screen = true},
    // Its 24-bit colours are near ones only (219 for 255, 162 for 170): the palette, set back at the end.
    {.kind = TerminalKind::URXVT,
     .name = "rxvt-unicode",
     .version_prefix = "",
     .device_kind = 85,
     .term_prefix = "rxvt",
     .marker = nullptr,
     .palette_repaints = true,
     .resets_palette = false,
     .truecolor = false,
     .cursor_fallback = 2,
     .alternate_screen = true},
    {.kind = TerminalKind::ST,
     .name = "st",
     .version_prefix = "",
     .device_kind = -1,
     .term_prefix = "st",
     .marker = nullptr,
     .palette_repaints = true,
     .resets_palette = true,
     .truecolor = true,
     .cursor_fallback = 2,
     .alternate_screen = true},
    {.kind = TerminalKind::MLTERM,
     .name = "mlterm",
     .version_prefix = "mlterm",
     .device_kind = 24,
     .term_prefix = "mlterm",
     .marker = &TerminalEnvironment::mlterm,
     .palette_repaints = true,
     .resets_palette = true,
     .truecolor = true,
     .cursor_fallback = 2,
     .alternate_screen = true,
     .underline_cursor_unseen = true},
    {.kind = TerminalKind::VTE,
     .name = "VTE",
     .version_prefix = "VTE",
     .device_kind = 65,
     .term_prefix = "",
     .marker = &TerminalEnvironment::vte_version,
     .palette_repaints = true,
     .resets_palette = true,
     .truecolor = true,
     .cursor_fallback = 0,
     .alternate_screen = true},
    {.kind = TerminalKind::KITTY,
     .name = "kitty",
     .version_prefix = "kitty",
     .device_kind = -1,
     .term_prefix = "xterm-kitty",
     .marker = &TerminalEnvironment::kitty_window_id,
     .palette_repaints = true,
     .resets_palette = true,
     .truecolor = true,
     .cursor_fallback = 0,
     .alternate_screen = true},
    {.kind = TerminalKind::ALACRITTY,
     .name = "alacritty",
     .version_prefix = "alacritty",
     .device_kind = -1,
     .term_prefix = "alacritty",
     .marker = &TerminalEnvironment::alacritty_window_id,
     .palette_repaints = true,
     .resets_palette = true,
     .truecolor = true,
     .cursor_fallback = 0,
     .alternate_screen = true},
    {.kind = TerminalKind::PTERM,
     .name = "PuTTY",
     .version_prefix = "",
     .device_kind = 0,
     .device_version = 136,
     .term_prefix = "",
     .marker = nullptr,
     .palette_repaints = false,
     .resets_palette = false,
     .truecolor = true,
     .cursor_fallback = -1,
     .alternate_screen = true},
    {.kind = TerminalKind::ZUTTY,
     .name = "zutty",
     .version_prefix = "",
     .device_kind = 64,
     .device_version = 0,
     .term_prefix = "",
     .marker = nullptr,
     .palette_repaints = false,
     .resets_palette = false,
     .truecolor = true,
     .cursor_fallback = -1,
     .alternate_screen = true},
    {.kind = TerminalKind::ETERM,
     .name = "Eterm",
     .version_prefix = "",
     .device_kind = -1,
     .term_prefix = "Eterm",
     .marker = nullptr,
     .palette_repaints = false,
     .resets_palette = false,
     .truecolor = false,
     .cursor_fallback = -1,
     .alternate_screen = true,
     .xterm_256 = false,
     .device_attributes = false,
     .bright_by_bold_blink = true},
};

const KnownTerminal* known(TerminalKind kind)
{
    for (const KnownTerminal& terminal : known_terminals)
        if (terminal.kind == kind)
            return &terminal;
    return nullptr;
}

// Whether TERM names a terminal: "st" and "st-256color" do, "stterm" does not.
bool term_names(const std::string& term, std::string_view prefix)
{
    return !prefix.empty() && term.starts_with(prefix) &&
           (term.size() == prefix.size() || term[prefix.size()] == '-' || term[prefix.size()] == '.');
}

bool says_truecolor(const std::string& colour_term)
{
    return colour_term.find("truecolor") != std::string::npos || colour_term.find("24bit") != std::string::npos;
}

bool whole_palette_reported(const TerminalFacts& facts)
{
    for (const std::string& colour : facts.palette)
        if (colour.empty())
            return false;
    return true;
}

// The bytes that give back the 16 palette entries: each entry the terminal
// reported set to the colour it reported (OSC 104 gives the terminal's
// built-in colour, which need not be the one it showed: mlterm's colour 8),
// the others reset by one OSC 104;n each (st reads only the first number,
// st and mlterm ignore a bare OSC 104).
std::string palette_give_back(const TerminalFacts& facts)
{
    std::string out;
    for (int n = 0; n < 16; ++n)
        out += !facts.palette[n].empty() ? "\x1b]4;" + std::to_string(n) + ";" + facts.palette[n] + "\x1b\\"
                                         : "\x1b]104;" + std::to_string(n) + "\x1b\\";
    return out;
}

ColourMode colour_mode_for(TerminalKind kind, const TerminalFacts& facts, const TerminalEnvironment& environment)
{
    if (ColourMode chosen; colour_mode_named(environment.colour_choice, chosen))
        return chosen;
    const KnownTerminal* terminal = known(kind);
    // The palette only where a change is known to repaint what is shown and
    // the entries can be given back; the reply guards a terminal set not to.
    if (terminal && terminal->palette_repaints && facts.palette_answered &&
        (terminal->resets_palette || whole_palette_reported(facts)))
        return ColourMode::PALETTE_16;
    if (kind == TerminalKind::SCREEN)
        return ColourMode::COLOURS_256;
    if (kind == TerminalKind::TMUX && !environment.tmux_features.empty())
        return ("," + environment.tmux_features + ",").find(",RGB,") != std::string::npos ? ColourMode::TRUECOLOR
                                                                                         : ColourMode::COLOURS_256;
    if ((terminal && terminal->truecolor) || facts.direct_colour || says_truecolor(environment.colour_term))
        return ColourMode::TRUECOLOR;
    return terminal && !terminal->xterm_256 ? ColourMode::PLAIN_16 : ColourMode::COLOURS_256;
}

// The terminal's own 16 colours as it draws the bright ones.
ColourMode with_its_brights(const KnownTerminal* terminal, ColourMode mode)
{
    return mode == ColourMode::PLAIN_16 && terminal && terminal->bright_by_bold_blink ? ColourMode::PLAIN_16_BOLD_BLINK
                                                                                      : mode;
}

Charset charset_for(const TerminalFacts& facts, const TerminalEnvironment& environment)
{
    const Charset by_locale = environment.locale_utf8 ? Charset::UTF8 : Charset::LATIN1;
    // "é" is one cell in a UTF-8 terminal and two in one that takes a byte a character.
    const Charset by_probe = facts.probe_column == 2 ? Charset::UTF8 : facts.probe_column > 2 ? Charset::LATIN1 : by_locale;
    return environment.charset_choice.empty() ? by_probe : charset_named(environment.charset_choice.c_str(), by_probe);
}

}  // namespace

TerminalKind identify_terminal(const TerminalFacts& facts, const TerminalEnvironment& environment)
{
    for (const KnownTerminal& terminal : known_terminals)
        if (!terminal.version_prefix.empty() && facts.version.starts_with(terminal.version_prefix))
            return terminal.kind;
    for (const KnownTerminal& terminal : known_terminals)
        if (terminal.device_kind >= 0 && facts.device_kind == terminal.device_kind &&
            (terminal.device_version < 0 || facts.device_version == terminal.device_version))
            return terminal.kind;
    for (const KnownTerminal& terminal : known_terminals)
        if (term_names(environment.term, terminal.term_prefix))
            return terminal.kind;
    for (const KnownTerminal& terminal : known_terminals)
        if (terminal.marker && !(environment.*terminal.marker).empty())
            return terminal.kind;
    return TerminalKind::UNKNOWN;
}

TerminalChoices choose_for_terminal(const TerminalFacts& facts, const TerminalEnvironment& environment)
{
    TerminalChoices choices;
    choices.kind = identify_terminal(facts, environment);
    const KnownTerminal* terminal = known(choices.kind);
    choices.mode = with_its_brights(terminal, colour_mode_for(choices.kind, facts, environment));
    if (choices.mode == ColourMode::PALETTE_16)
        choices.palette_give_back = palette_give_back(facts);
    // A style neither reported nor known is left alone: CSI 0 q is not every terminal's own cursor.
    choices.cursor_style = facts.cursor_style >= 0 ? facts.cursor_style : terminal ? terminal->cursor_fallback : -1;
    choices.pc_cursor = choices.cursor_style < 0                           ? CursorShape::KEPT
                        : terminal && terminal->underline_cursor_unseen ? CursorShape::BLOCK
                                                                        : CursorShape::UNDERLINE;
    choices.alternate_screen = facts.alternate_screen == 1 || facts.alternate_screen == 2 ||
                               (facts.alternate_screen != 4 && (!terminal || terminal->alternate_screen));
    choices.charset = charset_for(facts, environment);
    return choices;
}

bool inside_multiplexer(const TerminalEnvironment& environment)
{
    for (TerminalKind kind : {TerminalKind::TMUX, TerminalKind::SCREEN}) {
        const KnownTerminal* multiplexer = known(kind);
        if (term_names(environment.term, multiplexer->term_prefix) || !(environment.*multiplexer->marker).empty())
            return true;
    }
    return false;
}

bool startup_replies_in(const TerminalFacts& facts, const TerminalEnvironment& environment)
{
    if (facts.device_answered)
        return true;
    const KnownTerminal* terminal = known(identify_terminal(facts, environment));
    return terminal && !terminal->device_attributes && facts.probe_column >= 0;
}

bool colour_mode_named(const std::string& name, ColourMode& mode)
{
    static const struct {
        const char* name;
        ColourMode mode;
    } names[] = {{"truecolor", ColourMode::TRUECOLOR}, {"24bit", ColourMode::TRUECOLOR}, {"256", ColourMode::COLOURS_256},
                 {"palette", ColourMode::PALETTE_16}, {"16", ColourMode::PLAIN_16}};
    for (const auto& entry : names)
        if (name == entry.name) {
            mode = entry.mode;
            return true;
        }
    return false;
}

const char* terminal_name(TerminalKind kind)
{
    if (kind == TerminalKind::LINUX_CONSOLE)
        return "Linux console";
    const KnownTerminal* terminal = known(kind);
    return terminal ? terminal->name : "unknown";
}
