// Host bytes to PC keys. The buffer holds the bytes not yet decoded; an
// event is taken from its front once it is complete.
#include "input_decoder.h"

#include "cp437.h"

#include <algorithm>

namespace {

constexpr uint8_t ESC = 27;

using Sequence = InputDecoder::Sequence;

// What the bytes at the front of the input give.
struct Decoded {
    enum Kind { NEED_MORE, DONE } kind;
    std::size_t used;      // bytes taken
    DecodedInput decoded;  // NONE: the bytes are dropped without a key
    Sequence dropping = Sequence::NONE;  // the bytes after them are the rest of a dropped sequence
};

DecodedInput input_event(InputEvent::Kind kind, Key key = {})
{
    return {DecodedInput::INPUT, {kind, key}, {}};
}

DecodedInput key_event(Key key) { return input_event(InputEvent::KEY, key); }

// The key of a plain byte below 128, or NONE for bytes handled elsewhere.
DecodedInput byte_key(uint8_t byte)
{
    switch (byte) {
    case 3:
        return input_event(InputEvent::CTRL_C, KEY_CTRL_C);
    case 10:
        return key_event(KEY_ENTER);
    case 127:
        return key_event(KEY_BACKSPACE);
    case 28:
        return input_event(InputEvent::QUIT);
    default:
        if (byte >= 32 && byte < 127)
            return key_event(ascii_key(byte));
        if (const Key key = control_key(byte); key.scan != 0)
            return key_event(key);
        return {};
    }
}

// The modifier of an xterm sequence's second parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl).
Modifier sequence_modifier(int parameter)
{
    const int bits = std::max(parameter - 1, 0);
    return strongest_modifier(bits & 1, bits & 4, bits & 2);
}

// The extended key of a finished CSI or SS3 sequence: its first numeric
// parameter, its modifier and its final byte.
DecodedInput sequence_key(int number, Modifier modifier, char final)
{
    auto key = [modifier](ExtendedKey extended) { return key_event(extended_key(extended, modifier)); };
    auto with = [](ExtendedKey extended, Modifier held) { return key_event(extended_key(extended, held)); };
    switch (final) {
    // rxvt-unicode: CSI a-d Shift+arrow (SS3 a-d Ctrl+arrow: see control_event), CSI n ^ Ctrl+key.
    case 'a': return with(ExtendedKey::UP, Modifier::SHIFT);
    case 'b': return with(ExtendedKey::DOWN, Modifier::SHIFT);
    case 'c': return with(ExtendedKey::RIGHT, Modifier::SHIFT);
    case 'd': return with(ExtendedKey::LEFT, Modifier::SHIFT);
    case '^':
    case '@':
        return sequence_key(number, Modifier::CTRL, '~');
    case 'A': return key(ExtendedKey::UP);
    case 'B': return key(ExtendedKey::DOWN);
    case 'C': return key(ExtendedKey::RIGHT);
    case 'D': return key(ExtendedKey::LEFT);
    case 'H': return key(ExtendedKey::HOME);
    case 'F': return key(ExtendedKey::END);
    case 'E': return key_event({SCAN_KEYPAD_5, 0});
    case 'P': return key(ExtendedKey::F1);
    case 'Q': return key(ExtendedKey::F2);
    case 'R': return key(ExtendedKey::F3);
    case 'S': return key(ExtendedKey::F4);
    case 'Z': return key_event(KEY_SHIFT_TAB);
    case '~':
        switch (number) {
        case 1: case 7: return key(ExtendedKey::HOME);
        case 2: return key(ExtendedKey::INSERT);
        case 3: return key(ExtendedKey::DELETE);
        case 4: case 8: return key(ExtendedKey::END);
        case 5: return key(ExtendedKey::PAGE_UP);
        case 6: return key(ExtendedKey::PAGE_DOWN);
        case 11: return key(ExtendedKey::F1);
        case 12: return key(ExtendedKey::F2);
        case 13: return key(ExtendedKey::F3);
        case 14: return key(ExtendedKey::F4);
        case 15: return key(ExtendedKey::F5);
        case 17: return key(ExtendedKey::F6);
        case 18: return key(ExtendedKey::F7);
        case 19: return key(ExtendedKey::F8);
        case 20: return key(ExtendedKey::F9);
        case 21: return key(ExtendedKey::F10);
        case 23: return key(ExtendedKey::F11);
        case 24: return key(ExtendedKey::F12);
        default: return {};
        }
    default:
        return {};
    }
}

DecodedInput reply_event(std::string sequence) { return {DecodedInput::REPLY, {}, std::move(sequence)}; }

// The numeric parameter `index` (from 0) of a sequence's body, kept from overflowing; 0 when absent.
int parameter(std::string_view body, int index)
{
    for (; index > 0; --index) {
        const std::size_t separator = body.find(';');
        if (separator == std::string_view::npos)
            return 0;
        body.remove_prefix(separator + 1);
    }
    int number = 0;
    for (char c : body) {
        if (c < '0' || c > '9')
            break;
        number = std::min(number * 10 + (c - '0'), 100000);
    }
    return number;
}

// Whether bytes are the start of a UTF-8 character that more bytes could finish.
bool utf8_prefix(std::string_view bytes)
{
    const auto lead = static_cast<uint8_t>(bytes[0]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                                  ? 4
                                                                                               : 0;
    if (length == 0 || bytes.size() >= length)
        return false;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        if ((static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80)
            return false;
    return true;
}

// The key of a byte of 128 or more and what follows: in UTF-8 a character
// as its code page 437 form, else the byte itself as code page 437; in
// code page 437 the byte; in Latin-1 the byte's letter in code page 437.
Decoded decode_high(std::string_view bytes, bool flush, TypedCharset charset)
{
    const auto byte = static_cast<uint8_t>(bytes[0]);
    if (charset == TypedCharset::CP437)
        return {Decoded::DONE, 1, key_event({0, byte})};
    if (charset == TypedCharset::LATIN1) {
        const int code = unicode_to_cp437(byte);
        return {Decoded::DONE, 1, code >= 128 ? key_event({0, static_cast<uint8_t>(code)}) : DecodedInput{}};
    }
    char32_t code_point = 0;
    if (const std::size_t length = decode_utf8(bytes, code_point)) {
        // Glyph forms of the control codes 0-31 are no keys (a typed U+266A is not Enter).
        const int code = unicode_to_cp437(code_point);
        return {Decoded::DONE, length, code >= 127 ? key_event({0, static_cast<uint8_t>(code)}) : DecodedInput{}};
    }
    if (!flush && utf8_prefix(bytes))
        return {Decoded::NEED_MORE, 0, {}};
    return {Decoded::DONE, 1, key_event({0, static_cast<uint8_t>(bytes[0])})};
}

// How far a search for a sequence's end got: FINISHED just past its last
// byte, BROKEN at a byte that cuts it short (that byte is decoded on its
// own), UNFINISHED where the search resumes when more bytes come.
struct Scan {
    enum State { FINISHED, BROKEN, UNFINISHED } state;
    std::size_t at;
};

// A CSI sequence's end: parameters and intermediates 0x20-0x3F, then a final byte 0x40-0x7E.
Scan control_scan(std::string_view bytes, std::size_t from, std::size_t limit)
{
    const std::size_t stop = std::min(bytes.size(), limit);
    while (from < stop && bytes[from] >= 0x20 && bytes[from] <= 0x3F)
        ++from;
    if (from == stop)
        return {Scan::UNFINISHED, from};
    const uint8_t final = static_cast<uint8_t>(bytes[from]);
    return final >= 0x40 && final <= 0x7E ? Scan{Scan::FINISHED, from + 1} : Scan{Scan::BROKEN, from};
}

// A string sequence's end (an OSC or DCS reply): BEL, ST (ESC \, byte
// 0x9C or its UTF-8 form) or a bare ESC, as rxvt-unicode ends its OSC
// replies (the next sequence's ESC follows). Another control byte breaks
// it, so Ctrl-C, Enter or the quit key still count.
Scan string_scan(std::string_view bytes, std::size_t from, std::size_t limit)
{
    const std::size_t stop = std::min(bytes.size(), limit);
    for (; from < stop; ++from) {
        const auto byte = static_cast<uint8_t>(bytes[from]);
        if (byte == '\a' || byte == 0x9C)
            return {Scan::FINISHED, from + 1};
        if (byte == 0xC2 && from + 1 < bytes.size() && static_cast<uint8_t>(bytes[from + 1]) == 0x9C)
            return {Scan::FINISHED, from + 2};
        if (byte == ESC && from + 1 == bytes.size())
            return {Scan::UNFINISHED, from};  // the ESC may begin the terminator
        if (byte == ESC)
            return {Scan::FINISHED, bytes[from + 1] == '\\' ? from + 2 : from + 1};
        if (byte < 0x20)
            return {Scan::BROKEN, from};
    }
    return {Scan::UNFINISHED, from};
}

Scan sequence_scan(Sequence kind, std::string_view bytes, std::size_t from, std::size_t limit)
{
    return kind == Sequence::CONTROL ? control_scan(bytes, from, limit) : string_scan(bytes, from, limit);
}

// The longest sequence of a kind that is taken; longer ones are dropped, as terminals do.
std::size_t sequence_limit(Sequence kind) { return kind == Sequence::CONTROL ? 256 : 4096; }

// The key or reply of a whole CSI sequence, or of SS3 and its final byte.
DecodedInput control_event(std::string_view sequence)
{
    const char final = sequence.back();
    const std::string_view body = sequence.substr(2, sequence.size() - 3);
    const bool private_reply = !body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=');
    const bool position_report = final == 'R' && body.find(';') != std::string_view::npos;
    const bool size_report = final == 't' && (body.starts_with("4;") || body.starts_with("6;"));
    if (sequence[1] == '[' && (position_report || size_report || private_reply))
        return reply_event(std::string(sequence));
    if (sequence[1] == 'O' && final >= 'a' && final <= 'd')  // rxvt-unicode's Ctrl+arrow
        return sequence_key(0, Modifier::CTRL, static_cast<char>(final - 'a' + 'A'));
    if (sequence[1] == 'O' && final == 'M')  // keypad Enter in application keypad mode
        return key_event(KEY_ENTER);
    return sequence_key(parameter(body, 0), sequence_modifier(parameter(body, 1)), final);
}

// The key or reply of a whole sequence of a kind.
DecodedInput sequence_event(Sequence kind, std::string_view sequence)
{
    return kind == Sequence::CONTROL ? control_event(sequence) : reply_event(std::string(sequence));
}

// A CSI sequence or a string at the front, searched on from where the last
// search stopped. One cut short by the timeout or longer than its limit is
// dropped, and so is its rest up to its end.
Decoded decode_sequence(Sequence kind, std::string_view bytes, bool flush, std::size_t& scanned,
                        const Decoded& alt_second)
{
    const std::size_t limit = sequence_limit(kind);
    const Scan scan = sequence_scan(kind, bytes, std::max<std::size_t>(scanned, 2), limit);
    if (scan.state == Scan::FINISHED)
        return {Decoded::DONE, scan.at, sequence_event(kind, bytes.substr(0, scan.at))};
    if (scan.state == Scan::BROKEN)
        return {Decoded::DONE, scan.at, {}};
    if (scan.at >= limit)
        return {Decoded::DONE, scan.at, {}, kind};
    scanned = scan.at;
    if (!flush)
        return {Decoded::NEED_MORE, 0, {}};
    if (kind == Sequence::STRING && bytes.back() == ESC)  // a bare ESC ended it, and nothing followed
        return {Decoded::DONE, bytes.size(), sequence_event(kind, bytes)};
    return bytes.size() == 2 ? alt_second : Decoded{Decoded::DONE, bytes.size(), {}, kind};
}

// SS3: ESC O and one final byte.
Decoded decode_ss3(std::string_view bytes, bool flush, const Decoded& alt_second)
{
    if (bytes.size() == 2)
        return flush ? alt_second : Decoded{Decoded::NEED_MORE, 0, {}};
    const uint8_t final = static_cast<uint8_t>(bytes[2]);
    if (final < 0x40 || final > 0x7E)
        return {Decoded::DONE, 2, {}};  // broken by the byte, decoded next
    return {Decoded::DONE, 3, control_event(bytes.substr(0, 3))};
}

// Whether ESC, `second` and `third` start a string reply: OSC replies begin
// with their number, DCS replies with > | (XTVERSION) or 0/1 $ r, 0/1 + r,
// kitty's graphics replies are APC G; anything else after ESC ], ESC P or
// ESC _ is Alt+], Alt+P or Alt+_ and a key.
bool starts_string(uint8_t second, uint8_t third)
{
    return ((second == ']' || second == 'P') && ((third >= '0' && third <= '9') || (second == 'P' && third == '>'))) ||
           (second == '_' && third == 'G');
}

// ESC ESC [ ... or ESC ESC O x: the key with Alt, as rxvt-unicode and
// others send it (as CSI n ; 3 x); ESC ESC before anything else is Esc.
Decoded decode_alt_sequence(std::string_view bytes, bool flush)
{
    const Decoded esc{Decoded::DONE, 1, key_event(KEY_ESC)};
    const bool ss3 = bytes.size() > 2 && bytes[2] == 'O';
    if (bytes.size() < (ss3 ? 4u : 3u))
        return flush ? esc : Decoded{Decoded::NEED_MORE, 0, {}};
    if (!ss3 && bytes[2] != '[')
        return esc;
    const Scan scan = ss3 ? Scan{Scan::FINISHED, 4} : control_scan(bytes, 3, 3 + sequence_limit(Sequence::CONTROL));
    if (scan.state == Scan::UNFINISHED && !flush)
        return {Decoded::NEED_MORE, 0, {}};
    const std::string_view body = ss3 ? "" : bytes.substr(3, scan.at - 4);
    if (scan.state != Scan::FINISHED || (!body.empty() && (body[0] < '0' || body[0] > '9')))
        return esc;  // no key after the first ESC: Esc, then what follows
    const char final = bytes[scan.at - 1];
    return {Decoded::DONE, scan.at,
            control_event("\x1b[" + std::to_string(std::max(parameter(body, 0), 1)) + ";3" + final)};
}

// The key of ESC and what follows: a CSI or SS3 sequence, a terminal's
// reply, Esc, or Alt+key.
Decoded decode_escape(std::string_view bytes, bool flush, bool esc_is_key, std::size_t& scanned)
{
    if (bytes.size() == 1)
        return flush ? Decoded{Decoded::DONE, 1, key_event(KEY_ESC)} : Decoded{Decoded::NEED_MORE, 0, {}};
    const uint8_t second = static_cast<uint8_t>(bytes[1]);
    // ESC [, ESC O or ESC ] alone at the timeout: Alt+[, Alt+O or Alt+].
    const Decoded alt_second{Decoded::DONE, 2, key_event({byte_key(second).input.key.scan, 0})};
    if (second == '[')
        return decode_sequence(Sequence::CONTROL, bytes, flush, scanned, alt_second);
    if (second == 'O')
        return decode_ss3(bytes, flush, alt_second);
    if (!esc_is_key && second == ESC)
        return decode_alt_sequence(bytes, flush);
    if (esc_is_key || second >= 0x80)
        return {Decoded::DONE, 1, key_event(KEY_ESC)};
    if ((second == ']' || second == 'P' || second == '_') && bytes.size() == 2)
        return flush ? alt_second : Decoded{Decoded::NEED_MORE, 0, {}};
    if (starts_string(second, static_cast<uint8_t>(bytes[2])))
        return decode_sequence(Sequence::STRING, bytes, flush, scanned, alt_second);
    if (second == ']' || second == 'P' || second == '_')
        return alt_second;
    if (DecodedInput plain = byte_key(second); plain.kind == DecodedInput::INPUT && plain.input.kind == InputEvent::KEY)
        return {Decoded::DONE, 2, key_event({plain.input.key.scan, 0})};  // Alt+key: its scan code, character 0
    return {Decoded::DONE, 1, key_event(KEY_ESC)};  // ESC before Ctrl-C or the quit key: both count
}

// The rest of a dropped sequence, up to and with its end, taken without a
// key as it comes; a timeout does not end it. A byte that breaks it is decoded next.
Decoded drop_rest(Sequence kind, std::string_view bytes, bool flush)
{
    const Scan scan = sequence_scan(kind, bytes, 0, bytes.size());
    if (scan.state != Scan::UNFINISHED)
        return {Decoded::DONE, scan.at, {}};
    if (scan.at < bytes.size() && !flush)
        return {Decoded::NEED_MORE, 0, {}};
    return {Decoded::DONE, bytes.size(), {}, kind};
}

}  // namespace

void InputDecoder::feed(const uint8_t* bytes, std::size_t count)
{
    buffer_.erase(0, at_);
    at_ = 0;
    buffer_.append(reinterpret_cast<const char*>(bytes), count);
}

DecodedInput InputDecoder::next(bool flush)
{
    while (at_ < buffer_.size()) {
        const std::string_view bytes(buffer_.data() + at_, buffer_.size() - at_);
        const uint8_t byte = static_cast<uint8_t>(bytes[0]);
        const Decoded decoded = dropping_ != Sequence::NONE ? drop_rest(dropping_, bytes, flush)
                                : byte == ESC                ? decode_escape(bytes, flush, esc_is_key_, scanned_)
                                : byte >= 0x80               ? decode_high(bytes, flush, charset_)
                                                             : Decoded{Decoded::DONE, 1, byte_key(byte)};
        if (decoded.kind == Decoded::NEED_MORE)
            return {};
        at_ += decoded.used;
        scanned_ = 0;
        const bool was_after_cr = after_cr_;
        after_cr_ = byte == 13 && dropping_ == Sequence::NONE;
        dropping_ = decoded.dropping;
        if (byte == 10 && was_after_cr)
            continue;  // LF right after CR
        if (decoded.decoded.kind != DecodedInput::NONE)
            return decoded.decoded;
    }
    return {};
}
