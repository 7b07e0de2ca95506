// The terminal table: the replies and environment each real terminal gave
// under Xvfb, in, and the colour mode, cursor style, screen and character
// set the host takes for it, out.
#include "terminal/terminal_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a terminal's start-up replies and environment turn into the modes the host uses.
// facts_of passes each reply in order to note_reply, which gathers them in one TerminalFacts.
// choose_for_terminal then weighs those facts against the TerminalEnvironment and returns the
// choices to compare. A Seen is one row of that check, inputs first and expected choices after.
// Other tests take the same path with shorter replies to pin one rule each: the palette given
// back, refused replies, the multiplexer check, the end of the start-up wait and the character
// set. The table is constant and each test builds its own facts, so the tests can run in any
// order.
struct Seen {
    const char* name;
    // Each string is one whole reply, already cut from the input, so splitting a byte stream into
    // replies is not tested by these rows.
    std::vector<std::string> replies;  // as the terminal sent them to the start-up queries
    TerminalEnvironment environment;
    TerminalKind kind;
    ColourMode mode;
    // The sign also decides the expected pc_cursor: -1 expects KEPT, while 0 or more expects a
    // shape, since there is a style to go back to. So 0 (the VTE row) and -1 are different claims.
    int cursor_style;  // -1: the cursor is not changed
    bool alternate_screen;
    // Last and with a default, so that a row can leave it out; only the Eterm row names another
    // set.
    Charset charset = Charset::UTF8;
};

// Sets TERM and COLORTERM and leaves every other field at its TerminalEnvironment default; rows
// that need more wrap the result in with().
TerminalEnvironment environment(std::string term, std::string colour_term = "")
{
    TerminalEnvironment e;
    e.term = std::move(term);
    e.colour_term = std::move(colour_term);
    return e;
}

// Lets a table row set further fields inside one expression. The environment comes in by value, so
// the setter changes a private copy; the setter must take its parameter by reference, or its
// changes are lost.
template <typename Set>
TerminalEnvironment with(TerminalEnvironment e, Set set)
{
    set(e);
    return e;
}

// A position report for row 1, column 2. The probe's "é" is two bytes in UTF-8: a terminal that
// reads UTF-8 moves one column, from 1 to 2, and one that takes each byte as a character ends in
// column 3. It is defined above SEEN because that table copies it during start-up, and objects in
// one source file are initialized from top to bottom.
const std::string UTF8_PROBE = "\x1b[1;2R";

// Replies to the 16 palette queries, each with a terminator.
std::vector<std::string> palette_replies(const char* const (&colours)[16], const char* terminator)
{
    // The place in the array becomes the entry number: with rxvt-unicode's colours and terminator,
    // n = 1 gives ESC ]4;1;rgb:cdcd/0000/0000 ESC. The parameter is a reference to an array of
    // exactly 16, so a list of another length does not compile.
    std::vector<std::string> replies;
    for (int n = 0; n < 16; ++n)
        replies.push_back("\x1b]4;" + std::to_string(n) + ";rgb:" + colours[n] + terminator);
    return replies;
}

// rxvt-unicode 9.30's, each ended by a bare ESC.
std::vector<std::string> urxvt_palette()
{
    // All 16 entries are needed: with them the table expects PALETTE_16 for rxvt-unicode, with
    // entry 1 alone only COLOURS_256. The first, second and last are also looked for by value in
    // PaletteGivenBackEntryByEntry.
    static const char* const colours[16] = {"0000/0000/0000", "cdcd/0000/0000", "0000/cdcd/0000", "cdcd/cdcd/0000",
                                            "0000/0000/cdcd", "cdcd/0000/cdcd", "0000/cdcd/cdcd", "e5e5/e5e5/e5e5",
                                            "4d4d/4d4d/4d4d", "ffff/0000/0000", "0000/ffff/0000", "ffff/ffff/0000",
                                            "0000/0000/ffff", "ffff/0000/ffff", "0000/ffff/ffff", "ffff/ffff/ffff"};
    return palette_replies(colours, "\x1b");
}

// PuTTY 0.78's, each ended by BEL.
std::vector<std::string> pterm_palette()
{
    // A complete palette answer that must still not lead to palette mode: the PuTTY row expects
    // TRUECOLOR, so a full set of replies does not by itself show that a terminal repaints.
    static const char* const colours[16] = {"0000/0000/0000", "bbbb/0000/0000", "0000/bbbb/0000", "bbbb/bbbb/0000",
                                            "0000/0000/bbbb", "bbbb/0000/bbbb", "0000/bbbb/bbbb", "bbbb/bbbb/bbbb",
                                            "5555/5555/5555", "ffff/5555/5555", "5555/ffff/5555", "ffff/ffff/5555",
                                            "5555/5555/ffff", "ffff/5555/ffff", "5555/ffff/ffff", "ffff/ffff/ffff"};
    return palette_replies(colours, "\x07");
}

// Appends the further replies in the order written, as the fold over the comma operator runs from
// left to right. The vector comes in by value, so the caller's list is not changed.
template <typename... More>
std::vector<std::string> joined(std::vector<std::string> replies, More... more)
{
    (replies.push_back(more), ...);
    return replies;
}

// Rows are filled by position, in the order of Seen's fields. Several are there for their
// contrast: xterm and Konsole answer OSC 4 yet expect TRUECOLOR, while for st, mlterm, VTE, kitty
// and alacritty one reported entry is enough for PALETTE_16. The DREL_COLOUR rows show a known
// choice beating what the terminal would get, as 256 does over kitty's palette, and an unknown one
// falling back to COLORTERM.
const Seen SEEN[] = {
    {"xterm 379: answers OSC 4 but does not repaint; direct colour without COLORTERM",
     {"\x1bP>|XTerm(379)\x1b\\", "\x1b[>41;379;0c", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", "\x1bP1$r2 q\x1b\\",
      "\x1b[?2026;0$y", "\x1b[?1049;2$y", UTF8_PROBE, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
     with(environment("xterm"), [](TerminalEnvironment& e) { e.xterm_version = "XTerm(379)"; }),
     TerminalKind::XTERM, ColourMode::TRUECOLOR, 2, true},
    {"Konsole 22.12: answers OSC 4 but ignores palette sets",
     {"\x1bP>|Konsole 22.12.3\x1b\\", "\x1b[>1;115;0c", "\x1b]4;1;rgb:b2b2/1818/1818\x07", UTF8_PROBE, "\x1b[?62;1;4c"},
     with(environment("xterm-256color", "truecolor"), [](TerminalEnvironment& e) { e.konsole_version = "221203"; }),
     TerminalKind::KONSOLE, ColourMode::TRUECOLOR, 0, true},
    {"rxvt-unicode 9.30: repaints, no cursor style reply: its steady block back",
     joined(urxvt_palette(), "\x1b[>85;95;0c", "\x1b[?2026;0$y", "\x1b[?1049;2$y", UTF8_PROBE, "\x1b[?1;2c"),
     environment("rxvt-unicode-256color", "rxvt-xpm"), TerminalKind::URXVT, ColourMode::PALETTE_16, 2, true},
    {"rxvt-unicode with part of the palette reported: no palette to set back, 256 colours",
     {"\x1b[>85;95;0c", "\x1b]4;1;rgb:cdcd/0000/0000\x1b", "\x1b[?1;2c"}, environment("rxvt-unicode-256color"),
     TerminalKind::URXVT, ColourMode::COLOURS_256, 2, true},
    {"st 0.9: repaints, answers OSC 4 with BEL, nothing else",
     {"\x1b]4;1;rgb:cdcd/0000/0000\x07", UTF8_PROBE, "\x1b[?6c"}, environment("st-256color"), TerminalKind::ST,
     ColourMode::PALETTE_16, 2, true},
    {"mlterm 3.9: repaints, reports its cursor",
     {"\x1b[>24;279;0c", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", "\x1bP1$r2 q\x1b\\", "\x1bP0+r\x1b\\", "\x1bP0+r\x1b\\",
      "\x1b[?2026;0$y", UTF8_PROBE, "\x1b[?63;1;2;3;4;6;7;15;18;22;29c"},
     with(environment("mlterm"), [](TerminalEnvironment& e) { e.mlterm = "3.9.0"; }), TerminalKind::MLTERM,
     ColourMode::PALETTE_16, 2, true},
    {"VTE 0.70 (xfce4-terminal)",
     {"\x1b[>65;7006;1c", "\x1b]4;1;rgb:aaaa/0000/0000\x1b\\", "\x1bP1$r0 q\x1b\\", "\x1b[?2026;4$y", UTF8_PROBE,
      "\x1b[?65;1;9c"},
     with(environment("xterm-256color", "truecolor"), [](TerminalEnvironment& e) { e.vte_version = "7006"; }),
     TerminalKind::VTE, ColourMode::PALETTE_16, 0, true},
    {"kitty 0.26",
     {"\x1bP>|kitty(0.26.5)\x1b\\", "\x1b[>1;4000;26c", "\x1b]4;1;rgb:cccc/0404/0303\x1b\\", "\x1bP1$r1 q\x1b\\",
      "\x1bP1+r524742\x1b\\", "\x1b[?2026;2$y", UTF8_PROBE, "\x1b[?62;c"},
     with(environment("xterm-kitty", "truecolor"), [](TerminalEnvironment& e) { e.kitty_window_id = "1"; }),
     TerminalKind::KITTY, ColourMode::PALETTE_16, 1, true},
    {"alacritty 0.11",
     {"\x1b[>0;1700;1c", "\x1b]4;1;rgb:cccc/6666/6666\x1b\\", UTF8_PROBE, "\x1b[?6c"},
     with(environment("alacritty", "truecolor"), [](TerminalEnvironment& e) { e.alacritty_window_id = "6291463"; }),
     TerminalKind::ALACRITTY, ColourMode::PALETTE_16, 0, true},
    {"tmux 3.3a in a client with RGB: truecolor, though xterm's variables leak in",
     {"\x1bP>|tmux 3.3a\x1b\\", "\x1b[>84;0;0c", UTF8_PROBE, "\x1b[?1;2c"},
     with(environment("tmux-256color"),
          [](TerminalEnvironment& e) {
              // tmux has to win over the xterm version set on the next line, which leaks in from
              // the terminal around it; the row expects TMUX.
              e.tmux = "/tmp/tmux-0/default,1,0";
              e.xterm_version = "XTerm(379)";
              // RGB in this list is what gives TRUECOLOR here, as COLORTERM is empty. In the next
              // row the list lacks it, and the result is COLOURS_256 even though COLORTERM says
              // truecolor: inside tmux the client's features count, not COLORTERM.
              e.tmux_features = "256,RGB,title,clipboard";
          }),
     TerminalKind::TMUX, ColourMode::TRUECOLOR, 0, true},
    {"tmux in a 256-colour client",
     {"\x1bP>|tmux 3.3a\x1b\\", "\x1b[>84;0;0c", "\x1b[?1;2c"},
     with(environment("tmux-256color", "truecolor"),
          [](TerminalEnvironment& e) {
              e.tmux = "/tmp/tmux-0/default,1,0";
              e.tmux_features = "256,title";
          }),
     TerminalKind::TMUX, ColourMode::COLOURS_256, 0, true},
    {"GNU screen 4.9 in kitty: 256 colours, no alternate screen, kitty's variables ignored, the cursor left alone",
     {"\x1b[>83;40900;0c", UTF8_PROBE, "\x1b[?1;2c"},
     with(environment("screen", "truecolor"),
          [](TerminalEnvironment& e) {
              e.sty = "26525.probe";
              // Set in order to be overruled: the kind must stay SCREEN, and COLORTERM's truecolor
              // must not lift the mode above 256 colours either.
              e.kitty_window_id = "1";
          }),
     TerminalKind::SCREEN, ColourMode::COLOURS_256, -1, false},
    {"PuTTY 0.78 (pterm): no repaint on OSC 4, exact SGR 38;2 though it sets neither COLORTERM nor a TERM of its own",
     joined(pterm_palette(), "\x1b[>0;136;0c", UTF8_PROBE, "\x1b[?6c"), environment("xterm"), TerminalKind::PTERM,
     ColourMode::TRUECOLOR, -1, true},
    {"zutty 0.14: no repaint on OSC 4, exact SGR 38;2; its invalid DECRQSS reply tells no cursor",
     {"\x1b[>64;0;0c", "\x1b]4;8;rgb:7f7f/7f7f/7f7f\x1b\\", "\x1bP0$r\x1b\\", UTF8_PROBE, "\x1b[?64;1;9;15;21;22c"},
     environment("xterm-256color"), TerminalKind::ZUTTY, ColourMode::TRUECOLOR, -1, true},
    {"Eterm 0.9.6: the position report alone, one byte a character; its own 16 colours, bright by SGR 1 and 5",
     {"\x1b[1;3R"}, with(environment("Eterm", "Eterm"), [](TerminalEnvironment& e) { e.locale_utf8 = false; }),
     TerminalKind::ETERM, ColourMode::PLAIN_16_BOLD_BLINK, -1, true, Charset::LATIN1},
    {"qterminal 1.2: unknown, COLORTERM's truecolor, no cursor reply: the cursor left alone",
     {"\x1b[>0;115;0c", UTF8_PROBE, "\x1b[?1;2c"}, environment("xterm-256color", "truecolor"), TerminalKind::UNKNOWN,
     ColourMode::TRUECOLOR, -1, true},
    {"alacritty's DA2 kind without its version is no PuTTY", {"\x1b[>0;1700;1c", UTF8_PROBE, "\x1b[?6c"},
     environment("xterm-256color"), TerminalKind::UNKNOWN, ColourMode::COLOURS_256, -1, true},
    {"an unknown terminal that answers OSC 4: no palette, COLORTERM's truecolor",
     {"\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", "\x1b[?62;c"}, environment("xterm-256color", "truecolor"),
     TerminalKind::UNKNOWN, ColourMode::TRUECOLOR, -1, true},
    {"an unknown terminal with nothing to say: 256 colours", {"\x1b[?62;c"}, environment("vt220"),
     TerminalKind::UNKNOWN, ColourMode::COLOURS_256, -1, true},
    {"an unknown terminal with XTGETTCAP RGB", {"\x1bP1+r524742\x1b\\", "\x1b[?62;c"}, environment("foot"),
     TerminalKind::UNKNOWN, ColourMode::TRUECOLOR, -1, true},
    {"DREL_COLOUR=256 over kitty's palette",
     {"\x1bP>|kitty(0.26.5)\x1b\\", "\x1b]4;1;rgb:cccc/0404/0303\x1b\\", "\x1b[?62;c"},
     with(environment("xterm-kitty", "truecolor"), [](TerminalEnvironment& e) { e.colour_choice = "256"; }),
     TerminalKind::KITTY, ColourMode::COLOURS_256, 0, true},
    {"DREL_COLOUR=palette for an xterm set to repaint", {"\x1bP>|XTerm(379)\x1b\\", "\x1b[?64c"},
     with(environment("xterm"), [](TerminalEnvironment& e) { e.colour_choice = "palette"; }), TerminalKind::XTERM,
     ColourMode::PALETTE_16, 2, true},
    {"DREL_COLOUR=16", {"\x1b[?62;c"}, with(environment("xterm"), [](TerminalEnvironment& e) { e.colour_choice = "16"; }),
     TerminalKind::UNKNOWN, ColourMode::PLAIN_16, -1, true},
    {"an unknown DREL_COLOUR is ignored", {"\x1b[?62;c"},
     with(environment("xterm", "24bit"), [](TerminalEnvironment& e) { e.colour_choice = "lots"; }),
     TerminalKind::UNKNOWN, ColourMode::TRUECOLOR, -1, true},
};

// Gathers a list of replies into facts the way start-up would, one note_reply call for each. An
// empty list gives the facts of a terminal that has said nothing.
TerminalFacts facts_of(const std::vector<std::string>& replies)
{
    TerminalFacts facts;
    // All replies go into the same facts, so what one of them tells is kept beside what the others
    // tell.
    for (const std::string& reply : replies)
        note_reply(facts, reply);
    return facts;
}

// Each terminal as it answered gets the colour mode that shows it right and its own cursor back.
TEST(TerminalProfile, EachSeenTerminalGetsWhatShowsItRight)
{
    // The checks are EXPECTs with the row's name attached, so one wrong row does not hide the rows
    // after it.
    for (const Seen& seen : SEEN) {
        const TerminalFacts facts = facts_of(seen.replies);
        const TerminalChoices choices = choose_for_terminal(facts, seen.environment);
        // Compared by name so that a failure prints a readable kind; the std::string makes it a
        // comparison of text, not of pointers.
        EXPECT_EQ(terminal_name(choices.kind), std::string(terminal_name(seen.kind))) << seen.name;
        EXPECT_EQ(static_cast<int>(choices.mode), static_cast<int>(seen.mode)) << seen.name;
        EXPECT_EQ(choices.cursor_style, seen.cursor_style) << seen.name;
        EXPECT_EQ(choices.alternate_screen, seen.alternate_screen) << seen.name;
        EXPECT_EQ(choices.charset, seen.charset) << seen.name;
        // The PC's cursor where the style goes back: a block in mlterm, whose underline does not show.
        EXPECT_EQ(choices.pc_cursor, seen.cursor_style < 0                 ? CursorShape::KEPT
                                     : seen.kind == TerminalKind::MLTERM ? CursorShape::BLOCK
                                                                         : CursorShape::UNDERLINE)
            << seen.name;
        // Every row must also be enough to end the start-up wait. That is why each list holds a
        // primary device attributes reply (ESC [? ... c), except Eterm's, whose position report
        // does that job. A new row without either fails here.
        EXPECT_TRUE(startup_replies_in(facts, seen.environment)) << seen.name;
    }
}

// The palette goes back as it was: each entry the terminal reported set to
// what it reported, the others reset by OSC 104 one entry a time.
TEST(TerminalProfile, PaletteGivenBackEntryByEntry)
{
    TerminalEnvironment kitty = environment("xterm-kitty");
    const TerminalChoices reset = choose_for_terminal(facts_of({"\x1bP>|kitty(0.26.5)\x1b\\", "\x1b]4;1;rgb:cc/04/03\x1b\\"}), kitty);
    // The expected bytes for all 16 entries in rising order: ESC ]104;0 ESC \, then entry 1 set to
    // cc/04/03, then resets for 2 to 15. Comparing the whole string also fixes the order and rules
    // out extra bytes, and the colour must go back with the digits it came with, not widened to
    // four.
    std::string each;
    for (int n = 0; n < 16; ++n)
        each += n == 1 ? std::string("\x1b]4;1;rgb:cc/04/03\x1b\\") : "\x1b]104;" + std::to_string(n) + "\x1b\\";
    EXPECT_EQ(reset.palette_give_back, each);
    // mlterm starts with colour 8 at 80/80/80 (50 hex), which its OSC 104 makes 127/127/127.
    const TerminalChoices mlterm = choose_for_terminal(
        facts_of({"\x1b[>24;279;0c", "\x1b]4;8;rgb:5050/5050/5050\x1b\\", "\x1b]4;9;rgb:ffff/0000/0000\x1b\\"}),
        environment("mlterm"));
    EXPECT_NE(mlterm.palette_give_back.find("\x1b]4;8;rgb:5050/5050/5050\x1b\\"), std::string::npos);
    // A reset of entry 8 must be absent, not just accompanied by the set: sent after it, the reset
    // would undo the reported colour.
    EXPECT_EQ(mlterm.palette_give_back.find("\x1b]104;8\x1b\\"), std::string::npos);
    // Entry 7 was not reported, so a reset is all that can be done for it.
    EXPECT_NE(mlterm.palette_give_back.find("\x1b]104;7\x1b\\"), std::string::npos);
    const TerminalChoices set_back =
        choose_for_terminal(facts_of(joined(urxvt_palette(), "\x1b[>85;95;0c")), environment("rxvt-unicode"));
    // The replies ended in a bare ESC, but what goes back ends in ESC \, so only the colour is
    // kept from a reply and not its terminator.
    EXPECT_TRUE(set_back.palette_give_back.starts_with("\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\"));
    EXPECT_NE(set_back.palette_give_back.find("\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\"), std::string::npos);
    // The bare digits are a sound test, as no entry number or colour in this palette contains 104.
    EXPECT_EQ(set_back.palette_give_back.find("104"), std::string::npos);
}

// The replies say what was asked: the version text, DA2, the cursor style, synchronized output.
TEST(TerminalProfile, RepliesAreRead)
{
    // The cursor style reply ends in the single byte 9C, the one-byte form of ESC \, so both forms
    // have to be accepted.
    const TerminalFacts facts = facts_of({"\x1bP>|kitty(0.26.5)\x1b\\", "\x1b[>1;4000;26c", "\x1bP1$r5 q\x9c",
                                          "\x1b[?2026;2$y", "\x1b[?1049;4$y", "\x1b[1;3R"});
    EXPECT_EQ(facts.version, "kitty(0.26.5)");
    // The DA2 reply 1;4000;26 gives the kind from its first number and the version from its
    // second.
    EXPECT_EQ(facts.device_kind, 1);
    EXPECT_EQ(facts.device_version, 4000);
    EXPECT_EQ(facts.cursor_style, 5);
    // In a mode report 2 means known but switched off, and 0 not known. True therefore says that
    // the terminal supports the mode, not that it is on.
    EXPECT_TRUE(facts.synchronized);
    // Unlike the synchronized flag, this keeps the report's number as it came.
    EXPECT_EQ(facts.alternate_screen, 4);
    EXPECT_EQ(facts.probe_column, 3);
    // The list holds a DA2 reply (ESC [> ... c) but no primary one (ESC [? ... c). Both end in c,
    // and only the second may count as the fence's answer, or the wait would end too early.
    EXPECT_FALSE(facts.device_answered);
    // An invalid request (0 $ r) tells no style.
    EXPECT_EQ(facts_of({"\x1bP0$r\x1b\\"}).cursor_style, -1);
    // Nor does a style beyond DECSCUSR's 0-6, which would be sent back at the end.
    EXPECT_EQ(facts_of({"\x1bP1$r999999 q\x1b\\"}).cursor_style, -1);
    // 7 is the first value past the range and 6, below, the last one inside it.
    EXPECT_EQ(facts_of({"\x1bP1$r7 q\x1b\\"}).cursor_style, -1);
    EXPECT_EQ(facts_of({"\x1bP1$r6 q\x1b\\"}).cursor_style, 6);
}

// What goes back to the terminal at the end is only what it could have
// reported: a colour of the form rgb:h/h/h (1-4 hex digits) for an entry
// 0-15, a cursor style 0-6. Anything else is taken as not reported.
TEST(TerminalProfile, RepliesThatCannotGoBackAreNotKept)
{
    const struct {
        const char* name;
        std::string reply;
        int entry;
        // The colour text as it should be stored, or empty where the reply must be refused.
        std::string kept;
    } colours[] = {
        {"plain", "\x1b]4;5;rgb:0/a/Bc\x07", 5, "rgb:0/a/Bc"},
        {"four digits", "\x1b]4;6;rgb:ffff/0000/cdcd\x1b\\", 6, "rgb:ffff/0000/cdcd"},
        {"a sequence inside", "\x1b]4;1;rgb:cd/00/00\x1b[31m\x1b\\", 1, ""},
        {"five digits", "\x1b]4;2;rgb:12345/0/0\x07", 2, ""},
        {"two levels", "\x1b]4;3;rgb:00/00\x07", 3, ""},
        {"four levels", "\x1b]4;3;rgb:00/00/00/00\x07", 3, ""},
        {"an empty level", "\x1b]4;3;rgb:00//00\x07", 3, ""},
        {"another form", "\x1b]4;4;#ff0000\x07", 4, ""},
        {"a semicolon after", "\x1b]4;7;rgb:00/00/00;8;rgb:ff/ff/ff\x07", 7, ""},
    };
    // Each reply is read into fresh facts, so the three rows that share entry 3 cannot affect one
    // another. A bad reply is refused whole: for the one with a semicolon after its colour, the
    // valid rgb:00/00/00 at its front is not kept either.
    for (const auto& c : colours)
        EXPECT_EQ(facts_of({c.reply}).palette[c.entry], c.kept) << c.name;
    // Entry 16 lies past the 16 colours that are given back, but the reply still shows that the
    // terminal answers palette queries.
    EXPECT_TRUE(facts_of({"\x1b]4;16;rgb:00/00/00\x07"}).palette_answered);
    // Beside numbers out of range, -1 is expected for a signed number, for no number at all, and
    // for a reply that ends in m instead of the cursor style's " q".
    const struct {
        std::string reply;
        int style;
    } styles[] = {{"\x1bP1$r6 q\x1b\\", 6}, {"\x1bP1$r0 q\x1b\\", 0}, {"\x1bP1$r7 q\x1b\\", -1},
                  {"\x1bP1$r99 q\x1b\\", -1}, {"\x1bP1$r-2 q\x1b\\", -1}, {"\x1bP1$r q\x1b\\", -1},
                  {"\x1bP1$r2 m\x1b\\", -1}};
    // The message leaves out the leading ESC, so a failure does not start a control sequence on
    // the terminal that shows the test's output.
    for (const auto& s : styles)
        EXPECT_EQ(facts_of({s.reply}).cursor_style, s.style) << s.reply.substr(1);
}

// Start-up waits for the fence's reply; for Eterm, which gives none, the position report ends it.
// tmux and GNU screen take any APC string as a title: the kitty graphics
// query goes out only where the environment names no multiplexer (tmux in
// kitty leaks KITTY_WINDOW_ID; over ssh only TERM tells), and the queries
// still end with the fence.
TEST(TerminalProfile, NoApcWhereAMultiplexerTakesItAsATitle)
{
    const struct {
        const char* name;
        TerminalEnvironment environment;
        // True when any one of TMUX, STY or TERM tells of a multiplexer. For TERM, the cases
        // accept "screen" alone or followed by "." or "-", and refuse "screenful".
        bool multiplexer;
    } cases[] = {
        {"tmux in kitty", with(environment("tmux-256color"), [](TerminalEnvironment& e) {
             e.tmux = "/tmp/tmux-0/default,1,0";
             // The same variable stands alone in the kitty case, where the query is wanted; here
             // tmux must outweigh it.
             e.kitty_window_id = "1";
         }), true},
        {"tmux in tmux, TERM screen", with(environment("screen"), [](TerminalEnvironment& e) { e.tmux = "/tmp/t,2,0"; }),
         true},
        {"screen in xterm", with(environment("screen.xterm-256color"), [](TerminalEnvironment& e) { e.sty = "1.s"; }),
         true},
        {"screen over ssh: TERM alone", environment("screen-256color"), true},
        {"tmux over ssh: TERM alone", environment("tmux-256color"), true},
        {"STY alone", with(environment("xterm"), [](TerminalEnvironment& e) { e.sty = "1.s"; }), true},
        {"kitty", with(environment("xterm-kitty"), [](TerminalEnvironment& e) { e.kitty_window_id = "1"; }), false},
        {"xterm", environment("xterm-256color"), false},
        {"st", environment("st-256color"), false},
        {"a TERM that only starts like one", environment("screenful"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inside_multiplexer(c.environment), c.multiplexer) << c.name;
        const std::string queries = startup_queries(!inside_multiplexer(c.environment));
        // ESC _ opens an APC string. The check works both ways: it must be absent in a multiplexer
        // and present elsewhere, so dropping the query for everyone fails too.
        EXPECT_EQ(queries.find("\x1b_") != std::string::npos, !c.multiplexer) << c.name;
        // The device attributes request has to stay last: its reply marks the end of the wait, so
        // a query placed after it could be answered once start-up has stopped listening.
        EXPECT_TRUE(queries.ends_with("\x1b[c")) << c.name;
    }
    // The i=31 is the number that kitty's answer carries back, as in the Gi=31;OK reply used by
    // the pty tests.
    EXPECT_NE(startup_queries(true).find("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"), std::string::npos);
}

TEST(TerminalProfile, StartupRepliesEndWithTheFenceOrForEtermThePositionReport)
{
    const TerminalEnvironment eterm = environment("Eterm", "Eterm"), xterm = environment("xterm");
    EXPECT_FALSE(startup_replies_in(facts_of({}), eterm));
    EXPECT_TRUE(startup_replies_in(facts_of({"\x1b[1;3R"}), eterm));
    // The same kind of report that ends the wait for Eterm is not enough here, because the fence's
    // reply is still to come.
    EXPECT_FALSE(startup_replies_in(facts_of({"\x1b[1;2R"}), xterm));
    EXPECT_TRUE(startup_replies_in(facts_of({"\x1b[1;2R", "\x1b[?62;c"}), xterm));
    // TERM alone does not make an Eterm: the DA2 reply shows that this terminal answers such
    // queries, so the wait goes on until the fence is answered.
    EXPECT_FALSE(startup_replies_in(facts_of({"\x1b[>41;379;0c", "\x1b[1;2R"}), eterm)) << "an xterm with Eterm's TERM";
}

// The character set: DREL_CHARSET, else the "é" probe, else the locale.
TEST(TerminalProfile, CharsetFromProbeLocaleAndChoice)
{
    struct Case {
        const char* name;
        // -1 stands for no reply, which leaves the decision to the locale.
        int probe_column;
        bool locale_utf8;
        // Empty for no choice. A known name beats the probe, as cp437 does over column 2; an
        // unknown one falls back to the probe and not to the locale, so "ebcdic" with column 3
        // gives LATIN1 in spite of the UTF-8 locale.
        const char* choice;
        Charset expected;
    } cases[] = {
        {"UTF-8 locale, UTF-8 terminal", 2, true, "", Charset::UTF8},
        {"C locale in a UTF-8 terminal", 2, false, "", Charset::UTF8},
        {"C locale in a Latin-1 terminal", 3, false, "", Charset::LATIN1},
        {"UTF-8 locale in a Latin-1 terminal", 3, true, "", Charset::LATIN1},
        {"no probe reply, C locale", -1, false, "", Charset::LATIN1},
        {"no probe reply, UTF-8 locale", -1, true, "", Charset::UTF8},
        {"raw code page 437 asked for", 2, true, "cp437", Charset::CP437},
        {"Latin-1 asked for", 2, true, "ISO-8859-1", Charset::LATIN1},
        {"unknown choice ignored", 3, true, "ebcdic", Charset::LATIN1},
    };
    for (const Case& c : cases) {
        TerminalFacts facts;
        // Set directly instead of through note_reply, so that -1 can be tried like any other
        // value; reading the column out of a reply is checked in RepliesAreRead.
        facts.probe_column = c.probe_column;
        TerminalEnvironment e = environment("xterm");
        e.locale_utf8 = c.locale_utf8;
        e.charset_choice = c.choice;
        EXPECT_EQ(choose_for_terminal(facts, e).charset, c.expected) << c.name;
    }
}

}  // namespace
