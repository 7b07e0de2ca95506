// The terminal's input decoder as a table: host bytes in, keys and events out.
#include "common/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// One decoded event, written compactly: "k30,97" a key, "ctrl-c", "quit", "reply".
std::string event_name(const DecodedInput& decoded)
{
    if (decoded.kind == DecodedInput::REPLY)
        return "reply";
    switch (decoded.input.kind) {
    case InputEvent::KEY:
        return "k" + std::to_string(decoded.input.key.scan) + "," + std::to_string(decoded.input.key.character);
    case InputEvent::CTRL_C:
        return "ctrl-c";
    case InputEvent::QUIT:
        return "quit";
    default:
        return "other";
    }
}

// Feed bytes and take every event they complete.
void feed_and_take(InputDecoder& decoder, const std::string& bytes, bool flush, Events& events)
{
    decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (DecodedInput decoded; (decoded = decoder.next(flush)).kind != DecodedInput::NONE;)
        events.push_back(event_name(decoded));
}

Events decode(const std::string& bytes, bool flush, bool headless = false)
{
    InputDecoder decoder(headless);
    Events events;
    feed_and_take(decoder, bytes, flush, events);
    return events;
}

// A CSI sequence with `count` parameter bytes and a final byte.
std::string long_csi(std::size_t count, char final) { return "\x1b[" + std::string(count, '1') + final; }

struct Case {
    const char* name;
    std::string bytes;
    bool flush;
    Events expected;
};

const Case CASES[] = {
    {"lower case letter", "a", false, {"k30,97"}},
    {"upper case letter", "Z", false, {"k44,90"}},
    {"digit and space", "1 ", false, {"k2,49", "k57,32"}},
    {"punctuation", "~:", false, {"k41,126", "k39,58"}},
    {"UTF-8 e acute", "\xC3\xA9", false, {"k0,130"}},
    {"UTF-8 light shade", "\xE2\x96\x91", false, {"k0,176"}},
    {"UTF-8 black square", "\xE2\x96\xA0", false, {"k0,254"}},
    {"UTF-8 character split at the end waits", "\xE2\x96", false, {}},
    {"non-UTF-8 byte is code page 437", "\x82" "a", false, {"k0,130", "k30,97"}},
    {"lone byte 255", "\xFF", false, {"k0,255"}},
    {"CR", "\r", false, {"k28,13"}},
    {"LF", "\n", false, {"k28,13"}},
    {"CR LF is one Enter", "\r\n", false, {"k28,13"}},
    {"CR CR is two", "\r\r", false, {"k28,13", "k28,13"}},
    {"DEL", "\x7F", false, {"k14,8"}},
    {"BS", "\x08", false, {"k14,8"}},
    {"tab", "\t", false, {"k15,9"}},
    {"lone ESC waits for the timeout", "\x1b", false, {}},
    {"lone ESC after the timeout", "\x1b", true, {"k1,27"}},
    {"up", "\x1b[A", false, {"k72,0"}},
    {"down", "\x1b[B", false, {"k80,0"}},
    {"right", "\x1b[C", false, {"k77,0"}},
    {"left", "\x1b[D", false, {"k75,0"}},
    {"up in application mode", "\x1bOA", false, {"k72,0"}},
    {"F1 to F4 (SS3)", "\x1bOP\x1bOQ\x1bOR\x1bOS", false, {"k59,0", "k60,0", "k61,0", "k62,0"}},
    {"F1 to F4 (CSI, as some terminals send them)", "\x1b[P\x1b[Q\x1b[R\x1b[S", false,
     {"k59,0", "k60,0", "k61,0", "k62,0"}},
    {"F3 (CSI R) between keys is no position report", "a\x1b[Rb", false, {"k30,97", "k61,0", "k48,98"}},
    {"keypad Enter in application keypad mode", "\x1bOM" "a", false, {"k28,13", "k30,97"}},
    {"F5 to F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", false,
     {"k63,0", "k64,0", "k65,0", "k66,0", "k67,0", "k68,0", "k133,0", "k134,0"}},
    {"Home and End", "\x1b[H\x1b[F\x1b[1~\x1b[4~", false, {"k71,0", "k79,0", "k71,0", "k79,0"}},
    {"PgUp, PgDn, Ins, Del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", false, {"k73,0", "k81,0", "k82,0", "k83,0"}},
    // Ctrl and Alt with an extended key are the PC's keys of their own, not the plain key.
    {"Ctrl+Up", "\x1b[1;5A", false, {"k141,0"}},
    {"Alt+Down", "\x1b[1;3B", false, {"k160,0"}},
    {"Ctrl+Alt+Left is Alt+Left", "\x1b[1;7D", false, {"k155,0"}},
    {"Shift+Up is Up", "\x1b[1;2A", false, {"k72,0"}},
    {"Ctrl+Page Up", "\x1b[5;5~", false, {"k132,0"}},
    {"Shift+F1", "\x1b[1;2P", false, {"k84,0"}},
    {"Ctrl+F12", "\x1b[24;5~", false, {"k138,0"}},
    {"sequence split at the end waits", "\x1b[1", false, {}},
    {"Alt+x", "\x1bx", false, {"k45,0"}},
    {"Alt+O alone at the timeout", "\x1bO", true, {"k24,0"}},
    {"Alt+[ alone at the timeout", "\x1b[", true, {"k26,0"}},
    {"ESC before a non-ASCII character", "\x1b\xC3\xA9", false, {"k1,27", "k0,130"}},
    {"ESC ESC", "\x1b\x1b", true, {"k1,27", "k1,27"}},
    {"Ctrl+A and Ctrl+Z", "\x01\x1a", false, {"k30,1", "k44,26"}},
    {"byte 3 is Ctrl-C", "\x03", false, {"ctrl-c"}},
    {"byte 28 is quit", "\x1c", false, {"quit"}},
    {"euro sign ignored", "\xE2\x82\xAC" "a", false, {"k30,97"}},
    {"eighth note is no Enter", "\xE2\x99\xAA", false, {}},
    {"smiley glyph ignored", "\xE2\x98\xBA", false, {}},
    {"device attributes reply", "\x1b[?62;22c", false, {"reply"}},
    {"mode 2026 reply", "\x1b[?2026;2$y", false, {"reply"}},
    {"palette reply with ST", "\x1b]4;1;rgb:0000/0000/aaaa\x1b\\", false, {"reply"}},
    {"palette reply with BEL", "\x1b]4;1;rgb:0000/0000/aaaa\x07", false, {"reply"}},
    {"cursor position report", "\x1b[12;40R", false, {"reply"}},
    {"reply then keys", "\x1b[?62c" "ab", false, {"reply", "k30,97", "k48,98"}},
    {"CTerm device attributes reply", "\x1b[=67;84;101;114;109;1;332c", false, {"reply"}},
    {"CTerm font state report", "\x1b[=1;46;0;0;0;0;0n", false, {"reply"}},
    {"palette reply split waits", "\x1b]4;1;rgb:00", false, {}},
    {"Alt+P is no device control string", "\x1bPab", false, {"k25,0", "k30,97", "k48,98"}},
    {"Alt+] alone at the timeout", "\x1b]", true, {"k27,0"}},
    {"ESC before Ctrl-C keeps both", "\x1b\x03", false, {"k1,27", "ctrl-c"}},
    {"ESC before the quit key keeps both", "\x1b\x1c", false, {"k1,27", "quit"}},
    {"sequence broken by CR keeps the Enter", "\x1b[1\ra", false, {"k28,13", "k30,97"}},
    {"SS3 broken by CR keeps the Enter", "\x1bO\r", false, {"k28,13"}},
    {"huge parameter", "\x1b[99999999999999999999~a", false, {"k30,97"}},
    // Replies end in BEL, ESC \\, a bare ESC (rxvt-unicode) or 8-bit ST, and never take the next reply or key.
    {"palette reply ended by a bare ESC, then DA1", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\x1b[?1;2c", false, {"reply", "reply"}},
    {"palette reply ended by a bare ESC, then a key", "\x1b]4;1;rgb:cdcd/0000/0000\x1b" "a", false, {"reply", "k30,97"}},
    {"palette reply ended by a bare ESC at the timeout", "\x1b]4;1;rgb:cdcd/0000/0000\x1b", true, {"reply"}},
    {"palette reply ended by 8-bit ST", "\x1b]4;1;rgb:cdcd/0000/0000\x9c" "a", false, {"reply", "k30,97"}},
    {"palette reply ended by ST in UTF-8", "\x1b]4;1;rgb:cdcd/0000/0000\xc2\x9c" "a", false, {"reply", "k30,97"}},
    {"reply broken by Enter keeps the Enter", "\x1b]4;1;rgb:cd\r", false, {"k28,13"}},
    {"XTVERSION reply", "\x1bP>|XTerm(379)\x1b\\" "a", false, {"reply", "k30,97"}},
    {"cursor style reply", "\x1bP1$r2 q\x1b\\", false, {"reply"}},
    {"capability reply", "\x1bP1+r524742\x1b\\\x1bP0+r\x1b\\", false, {"reply", "reply"}},
    {"secondary device attributes", "\x1b[>85;95;0c", false, {"reply"}},
    {"Alt+] then a letter is no reply", "\x1b]a", false, {"k27,0", "k30,97"}},
    // rxvt-unicode's modified arrows and the ESC-prefixed Alt forms.
    {"rxvt Ctrl+Up", "\x1bOa", false, {"k141,0"}},
    {"rxvt Ctrl+Down", "\x1bOb", false, {"k145,0"}},
    {"rxvt Shift+Right", "\x1b[c", false, {"k77,0"}},
    {"rxvt Ctrl+Page Down", "\x1b[6^", false, {"k118,0"}},
    {"ESC-prefixed Alt+Up", "\x1b\x1b[A", false, {"k152,0"}},
    {"ESC-prefixed Alt+Down in application mode", "\x1b\x1bOB", false, {"k160,0"}},
    {"ESC ESC then a letter", "\x1b\x1b" "a", false, {"k1,27", "k30,0"}},
    // Sequences longer than a terminal takes are dropped whole, their rest never typed.
    {"long CSI below the limit is a key", "\x1b[1" + std::string(250, ';') + "A", false, {"k72,0"}},
    {"over-long CSI dropped with its final byte", long_csi(300, 'A') + "b", false, {"k48,98"}},
    {"over-long CSI unfinished at the timeout", long_csi(300, ';').substr(0, 302), true, {}},
    {"over-long CSI broken by CR keeps the Enter", long_csi(300, '\r') + "b", false, {"k28,13", "k48,98"}},
    {"long OSC reply below the limit", "\x1b]4;" + std::string(4000, 'a') + "\a", false, {"reply"}},
    {"over-long OSC dropped up to BEL", "\x1b]4;" + std::string(5000, 'a') + "\a" "b", false, {"k48,98"}},
    {"over-long OSC dropped up to ST", "\x1b]4;" + std::string(5000, 'a') + "\x1b\\" "b", false, {"k48,98"}},
    {"reply broken by Ctrl-C keeps it", "\x1b]4;1;rgb\x03", false, {"ctrl-c"}},
    {"over-long OSC broken by the quit key", "\x1b]4;" + std::string(5000, 'a') + "\x1c", false, {"quit"}},
};

// Each host byte sequence gives exactly the keys and events a PC keyboard and the host rules say.
TEST(InputDecoder, HostBytesBecomeKeys)
{
    for (const Case& c : CASES)
        EXPECT_EQ(decode(c.bytes, c.flush), c.expected) << c.name;
}

// Headless, ESC followed by anything but [ or O is the Esc key, so a script can type Esc.
TEST(InputDecoder, HeadlessEscIsTheEscKey)
{
    EXPECT_EQ(decode("\x1bx", false, true), (Events{"k1,27", "k45,120"}));
    EXPECT_EQ(decode("\x1b[A", false, true), (Events{"k72,0"}));
    // No replies come headless: ESC P and ESC ] are Esc and the key, not the start of one.
    EXPECT_EQ(decode("\x1bPa", false, true), (Events{"k1,27", "k25,80", "k30,97"}));
    EXPECT_EQ(decode("\x1b]a", false, true), (Events{"k1,27", "k27,93", "k30,97"}));
}

// Bytes fed in pieces decode as if they came at once (sequences, UTF-8, CR LF).
TEST(InputDecoder, SplitFeedsJoin)
{
    InputDecoder decoder(false);
    Events events;
    for (const std::string piece : {"\x1b", "[", "A", "\xE2\x96", "\x91", "\r", "\n", "b"})
        feed_and_take(decoder, piece, false, events);
    EXPECT_EQ(events, (Events{"k72,0", "k0,176", "k28,13", "k48,98"}));
}

// A sequence cut short by the escape timeout (a slow line) has its rest
// dropped when it comes, instead of typing it.
TEST(InputDecoder, RestOfASequenceCutByTheTimeoutIsDropped)
{
    for (const auto& [start, rest] : {std::pair<std::string, std::string>{"\x1b[1;5", "A"},
                                      {"\x1b]4;1;rgb:00", "00/0000/aaaa\x1b\\"}}) {
        InputDecoder decoder(false);
        Events events;
        feed_and_take(decoder, start, true, events);
        feed_and_take(decoder, rest + "b", false, events);
        EXPECT_EQ(events, (Events{"k48,98"})) << start.substr(1);
    }
}

// A sequence that never ends, fed as a terminal sends it with timeouts
// between the pieces, is not held beyond its limit and its rest never
// turns into keys; the key after its terminator comes through.
TEST(InputDecoder, EndlessSequencesAreDroppedNotHeldOrTyped)
{
    const struct {
        const char* name;
        std::string start, piece, end;
    } streams[] = {{"CSI", "\x1b[", "1;", "A"}, {"OSC", "\x1b]4;", "rgb:", "\x1b\\"}};
    for (const auto& stream : streams) {
        InputDecoder decoder(false);
        Events events;
        feed_and_take(decoder, stream.start, false, events);
        for (int i = 0; i < 20000; ++i) {
            feed_and_take(decoder, stream.piece, i % 7 == 0, events);
            if (i > 2000) {
                ASSERT_FALSE(decoder.holding()) << stream.name << " piece " << i;
            }
        }
        feed_and_take(decoder, stream.end + "b", false, events);
        EXPECT_EQ(events, (Events{"k48,98"})) << stream.name;
    }
}

}  // namespace

// Guards against typed bytes read as UTF-8 where the screen goes out in
// another set: DB B0 (two blocks in code page 437) is no UTF-8 letter
// there, and a Latin-1 é (E9) is code page 437's é (82).
TEST(InputDecoder, TypedBytesReadInTheOutputsCharacterSet)
{
    const struct {
        TypedCharset charset;
        std::string bytes;
        Events expected;
    } cases[] = {
        {TypedCharset::UTF8, "\xdb\xb0", {}},  // U+06F0, no code page 437 character
        {TypedCharset::UTF8, "\xc3\xa9", {"k0,130"}},
        {TypedCharset::CP437, "\xdb\xb0", {"k0,219", "k0,176"}},
        {TypedCharset::CP437, "\xc3\xa9" "a\xff", {"k0,195", "k0,169", "k30,97", "k0,255"}},
        {TypedCharset::CP437, "\xe2\x96\x91", {"k0,226", "k0,150", "k0,145"}},
        {TypedCharset::LATIN1, "\xe9\xc4\xa0", {"k0,130", "k0,142", "k0,255"}},
        {TypedCharset::LATIN1, "\xc3\xa9" "c", {"k46,99"}},  // Ã and © have no code page 437 form
        {TypedCharset::LATIN1, "\x85\x9b" "b", {"k48,98"}},  // C1 controls are no keys
    };
    for (const auto& c : cases) {
        InputDecoder decoder(false);
        decoder.read_as(c.charset);
        Events events;
        feed_and_take(decoder, c.bytes, false, events);
        EXPECT_EQ(events, c.expected) << testing::PrintToString(c.bytes) << " in set " << static_cast<int>(c.charset);
    }
}
