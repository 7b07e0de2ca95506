// The start-up replies as a table of rules.
#include "terminal_queries.h"

#include <cstring>

namespace {

struct ReplyRule {
    std::string_view starts, ends;  // the reply's first and last bytes
    void (*take)(TerminalFacts& facts, std::string_view reply);
};

constexpr ReplyRule reply_rules[] = {
    {"\x1b]4;", "", [](TerminalFacts& facts, std::string_view) { facts.palette_answered = true; }},
    // DECRPM: CSI ? 2026 ; Ps $ y, Ps 1 or 2 where the mode is known.
    {"\x1b[?2026;", "$y",
     [](TerminalFacts& facts, std::string_view reply) {
         facts.synchronized = reply.size() >= 11 && (reply[8] == '1' || reply[8] == '2');
     }},
    {"\x1b[?", "c", [](TerminalFacts& facts, std::string_view) { facts.device_answered = true; }},
};

}  // namespace

void note_reply(TerminalFacts& facts, std::string_view reply)
{
    for (const ReplyRule& rule : reply_rules)
        if (reply.starts_with(rule.starts) && reply.ends_with(rule.ends)) {
            rule.take(facts, reply);
            return;
        }
}

ColourMode choose_colour_mode(const TerminalFacts& facts, const char* colour_term)
{
    if (facts.palette_answered)
        return ColourMode::PALETTE_16;
    if (colour_term && (std::strstr(colour_term, "truecolor") || std::strstr(colour_term, "24bit")))
        return ColourMode::TRUECOLOR;
    return ColourMode::COLOURS_256;
}
