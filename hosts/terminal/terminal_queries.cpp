// The start-up replies as a table of rules. Replies come whole from the
// input decoder, with their terminator (BEL, ESC \, a bare ESC or ST).
#include "terminal_queries.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace {

// The number at the start of a text, or -1.
int number_at(std::string_view text)
{
    int number = -1;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

// The body of a DCS or OSC reply: the bytes after `starts` up to the terminator.
std::string_view string_body(std::string_view reply, std::size_t starts)
{
    std::string_view body = reply.substr(std::min(starts, reply.size()));
    while (!body.empty() && (body.back() == '\\' || body.back() == '\x1b' || body.back() == '\a' ||
                             static_cast<uint8_t>(body.back()) == 0x9C))
        body.remove_suffix(1);
    if (body.ends_with("\xc2"))  // ST sent as UTF-8
        body.remove_suffix(1);
    return body;
}

// Two numbers "a;b" at the start of a text; both stay as they were unless both are there.
void two_numbers(std::string_view text, int& first, int& second)
{
    const std::size_t semicolon = text.find(';');
    const int a = number_at(text);
    const int b = semicolon == std::string_view::npos ? -1 : number_at(text.substr(semicolon + 1));
    if (a > 0 && b > 0) {
        first = a;
        second = b;
    }
}

// Whether a reported colour is one to send back as it is: "rgb:" and three
// levels of 1 to 4 hex digits, "/" between them. Anything else could carry
// bytes the terminal would act on.
bool colour_spec(std::string_view colour)
{
    if (!colour.starts_with("rgb:"))
        return false;
    colour.remove_prefix(4);
    for (int level = 0; level < 3; ++level) {
        std::size_t digits = 0;
        while (digits < colour.size() && std::isxdigit(static_cast<unsigned char>(colour[digits])))
            ++digits;
        if (digits < 1 || digits > 4)
            return false;
        colour.remove_prefix(digits);
        if (level < 2) {
            if (!colour.starts_with('/'))
                return false;
            colour.remove_prefix(1);
        }
    }
    return colour.empty();
}

struct ReplyRule {
    std::string_view starts, ends;  // the reply's first and last bytes ("" for any)
    void (*take)(TerminalFacts& facts, std::string_view reply);
};

constexpr ReplyRule reply_rules[] = {
    // OSC 4 ; index ; colour ST.
    {"\x1b]4;", "",
     [](TerminalFacts& facts, std::string_view reply) {
         const std::string_view body = string_body(reply, 4);
         const int index = number_at(body);
         const std::size_t semicolon = body.find(';');
         if (index >= 0 && index < 16 && semicolon != std::string_view::npos &&
             colour_spec(body.substr(semicolon + 1)))
             facts.palette[index] = body.substr(semicolon + 1);
         facts.palette_answered = true;
     }},
    // XTVERSION: DCS > | text ST.
    {"\x1bP>|", "", [](TerminalFacts& facts, std::string_view reply) { facts.version = string_body(reply, 4); }},
    // DECRQSS of the cursor style: DCS 1 $ r Ps SP q ST (0 $ r: not known).
    {"\x1bP1$r", "",
     [](TerminalFacts& facts, std::string_view reply) {
         // DECSCUSR styles are 0 to 6; any other number is no answer.
         const int style = number_at(reply.substr(5));
         if (string_body(reply, 5).ends_with(" q") && style >= 0 && style <= 6)
             facts.cursor_style = style;
     }},
    // XTGETTCAP: DCS 1 + r name ST for a capability it has (RGB, Tc).
    {"\x1bP1+r", "", [](TerminalFacts& facts, std::string_view) { facts.direct_colour = true; }},
    // DECRPM: CSI ? mode ; Ps $ y.
    {"\x1b[?2026;", "$y",
     [](TerminalFacts& facts, std::string_view reply) {
         const int state = number_at(reply.substr(8));
         facts.synchronized = state == 1 || state == 2;
     }},
    {"\x1b[?1049;", "$y",
     [](TerminalFacts& facts, std::string_view reply) { facts.alternate_screen = number_at(reply.substr(8)); }},
    // DA2: CSI > kind ; version ; ... c.
    {"\x1b[>", "c",
     [](TerminalFacts& facts, std::string_view reply) {
         facts.device_kind = number_at(reply.substr(3));
         if (const std::size_t semicolon = reply.find(';'); semicolon != std::string_view::npos)
             facts.device_version = number_at(reply.substr(semicolon + 1));
     }},
    // The position report after "é": CSI row ; column R.
    {"\x1b[", "R",
     [](TerminalFacts& facts, std::string_view reply) {
         if (const std::size_t semicolon = reply.find(';'); semicolon != std::string_view::npos)
             facts.probe_column = number_at(reply.substr(semicolon + 1));
     }},
    // The kitty graphics query's answer: APC G i=31 ; OK ST (or an error text).
    {"\x1b_G", "",
     [](TerminalFacts& facts, std::string_view reply) {
         facts.kitty_graphics = string_body(reply, 3).find(";OK") != std::string_view::npos;
     }},
    // CSI 4 ; height ; width t: the text area; CSI 6 ; height ; width t: a cell.
    {"\x1b[4;", "t",
     [](TerminalFacts& facts, std::string_view reply) {
         two_numbers(reply.substr(4), facts.area_height, facts.area_width);
     }},
    {"\x1b[6;", "t",
     [](TerminalFacts& facts, std::string_view reply) {
         two_numbers(reply.substr(4), facts.cell_height, facts.cell_width);
     }},
    // XTSMGRAPHICS: CSI ? 2 ; 0 ; width ; height S (status 0: success),
    // the area now and then the largest image, in the order asked.
    {"\x1b[?2;0;", "S",
     [](TerminalFacts& facts, std::string_view reply) {
         if (facts.sixel_geometry_replies++ == 0)
             two_numbers(reply.substr(7), facts.sixel_width, facts.sixel_height);
         else
             two_numbers(reply.substr(7), facts.sixel_max_width, facts.sixel_max_height);
     }},
    // XTSMGRAPHICS: CSI ? 1 ; 0 ; registers S.
    {"\x1b[?1;0;", "S",
     [](TerminalFacts& facts, std::string_view reply) { facts.sixel_registers = number_at(reply.substr(7)); }},
    // DA1, the fence: CSI ? kind ; features c, sixel among the features as 4.
    {"\x1b[?", "c",
     [](TerminalFacts& facts, std::string_view reply) {
         facts.device_answered = true;
         std::string_view rest = reply.substr(3, reply.size() - 4);
         for (bool first = true; !rest.empty(); first = false) {
             const std::size_t semicolon = rest.find(';');
             if (!first && rest.substr(0, semicolon) == "4")
                 facts.sixel = true;
             rest = semicolon == std::string_view::npos ? "" : rest.substr(semicolon + 1);
         }
     }},
};

}  // namespace

std::string startup_queries(bool kitty_graphics)
{
    std::string queries =
        "\x1b[>0q\x1b[>c"
        "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\"
        "\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\"
        "\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
        "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\"
        "\x1bP$q q\x1b\\\x1bP+q524742\x1b\\\x1bP+q5463\x1b\\"
        "\x1b[?2026$p\x1b[?1049$p\x1b[H\xc3\xa9\x1b[6n\x1b[H\x1b[K";
    if (kitty_graphics)
        queries += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    return queries + "\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[?2;4;0S\x1b[?1;1;0S\x1b[c";
}

void note_reply(TerminalFacts& facts, std::string_view reply)
{
    for (const ReplyRule& rule : reply_rules)
        if (reply.starts_with(rule.starts) && reply.ends_with(rule.ends)) {
            rule.take(facts, reply);
            return;
        }
}
