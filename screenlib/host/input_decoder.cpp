// Host bytes to PC keys. The buffer holds the bytes not yet decoded; an
// event is taken from its front once it is complete.
#include "input_decoder.h"

#include "cp437.h"

#include <algorithm>

namespace {

constexpr uint8_t ESC = 27;

// What the bytes at the front of the input give.
struct Decoded {
    enum Kind { NEED_MORE, DONE } kind;
    std::size_t used;      // bytes taken
    DecodedInput decoded;  // NONE: the bytes are dropped without a key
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
    // rxvt-unicode: CSI a-d Shift+arrow, SS3 a-d (see decode_escape) Ctrl+arrow, CSI n ^ Ctrl+key.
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

// The key of a byte of 128 or more and what follows: a UTF-8 character as its
// code page 437 form, else the byte itself as code page 437.
Decoded decode_high(std::string_view bytes, bool flush)
{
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

constexpr std::size_t LONGEST_REPLY = 1024;

// Where a string reply (OSC, DCS) at the front ends: after BEL, after ST
// (ESC \\, byte 0x9C or its UTF-8 form), after a bare ESC (rxvt-unicode's
// OSC replies), before any other control byte (a key, decoded next); npos
// while unfinished.
std::size_t string_reply_end(std::string_view bytes, bool flush)
{
    for (std::size_t end = 2; end < bytes.size() && end < LONGEST_REPLY; ++end) {
        const auto byte = static_cast<uint8_t>(bytes[end]);
        if (byte == '\a' || byte == 0x9C)
            return end + 1;
        if (byte == 0xC2 && end + 1 < bytes.size() && static_cast<uint8_t>(bytes[end + 1]) == 0x9C)
            return end + 2;
        if (byte == ESC) {
            if (end + 1 < bytes.size())
                return bytes[end + 1] == '\\' ? end + 2 : end + 1;
            return flush ? end + 1 : std::string_view::npos;
        }
        if (byte < 0x20 || byte == 0x7F)
            return end;
    }
    return std::string_view::npos;
}

// Whether the byte after ESC ] or ESC P starts a reply: OSC replies begin
// with their number, DCS replies with > | (XTVERSION) or 0/1 $ r, 0/1 + r.
bool starts_reply(uint8_t second, uint8_t third)
{
    return (third >= '0' && third <= '9') || (second == 'P' && third == '>');
}

Decoded decode_escape(std::string_view bytes, bool flush, bool headless, Modifier forced = Modifier::NONE);

// ESC ESC [ or ESC ESC O: a key with Alt as rxvt-unicode and others send
// it; ESC ESC before anything else is Esc, then what follows.
Decoded decode_double_escape(std::string_view bytes, bool flush)
{
    if (bytes.size() < 3 || (bytes[2] != '[' && bytes[2] != 'O'))
        return bytes.size() < 3 && !flush ? Decoded{Decoded::NEED_MORE, 0, {}} : Decoded{Decoded::DONE, 1, key_event(KEY_ESC)};
    Decoded inner = decode_escape(bytes.substr(1), flush, false, Modifier::ALT);
    if (inner.kind == Decoded::NEED_MORE || inner.decoded.kind == DecodedInput::REPLY)
        return inner.kind == Decoded::NEED_MORE ? inner : Decoded{Decoded::DONE, 1, key_event(KEY_ESC)};
    inner.used += 1;
    return inner;
}

// The key of ESC and what follows: a CSI or SS3 sequence (its modifier
// replaced by `forced` where that is not NONE), a terminal's reply, Esc,
// or Alt+key.
Decoded decode_escape(std::string_view bytes, bool flush, bool headless, Modifier forced)
{
    if (bytes.size() == 1)
        return flush ? Decoded{Decoded::DONE, 1, key_event(KEY_ESC)} : Decoded{Decoded::NEED_MORE, 0, {}};
    const uint8_t second = static_cast<uint8_t>(bytes[1]);
    // ESC [, ESC O or ESC ] alone at the timeout: Alt+[, Alt+O or Alt+].
    const Decoded alt_second{Decoded::DONE, 2, key_event({byte_key(second).input.key.scan, 0})};
    if (second == '[' || second == 'O') {
        // CSI: parameters and intermediates 0x20-0x3F, then a final 0x40-0x7E.
        std::size_t end = 2;
        if (second == '[')
            while (end < bytes.size() && static_cast<uint8_t>(bytes[end]) >= 0x20 && static_cast<uint8_t>(bytes[end]) <= 0x3F)
                ++end;
        if (end >= bytes.size()) {
            if (!flush)
                return {Decoded::NEED_MORE, 0, {}};
            return bytes.size() == 2 ? alt_second : Decoded{Decoded::DONE, bytes.size(), {}};  // unfinished: dropped
        }
        const uint8_t final = static_cast<uint8_t>(bytes[end]);
        if (final < 0x40 || final > 0x7E)
            return {Decoded::DONE, end, {}};  // broken by a control or non-ASCII byte, decoded next
        const std::string_view body = bytes.substr(2, end - 2);
        const bool private_reply = !body.empty() && (body[0] == '?' || body[0] == '>');
        const bool position_report = final == 'R' && body.find(';') != std::string_view::npos;
        if (second == '[' && (position_report || private_reply))
            return {Decoded::DONE, end + 1, reply_event(std::string(bytes.substr(0, end + 1)))};
        Modifier modifier = sequence_modifier(parameter(body, 1));
        if (second == 'O' && final >= 'a' && final <= 'd')
            modifier = Modifier::CTRL;  // rxvt-unicode's Ctrl+arrow
        if (forced != Modifier::NONE)
            modifier = forced;
        const char key_final = second == 'O' && final >= 'a' && final <= 'd' ? static_cast<char>(final - 'a' + 'A')
                                                                             : static_cast<char>(final);
        return {Decoded::DONE, end + 1, sequence_key(parameter(body, 0), modifier, key_final)};
    }
    if (headless || second >= 0x80)
        return {Decoded::DONE, 1, key_event(KEY_ESC)};
    if (second == ESC)
        return decode_double_escape(bytes, flush);
    if (second == ']' || second == 'P') {
        if (bytes.size() == 2)
            return flush ? alt_second : Decoded{Decoded::NEED_MORE, 0, {}};
        if (!starts_reply(second, static_cast<uint8_t>(bytes[2])))
            return alt_second;
        const std::size_t end = string_reply_end(bytes, flush);
        if (end != std::string_view::npos)
            return {Decoded::DONE, end, reply_event(std::string(bytes.substr(0, end)))};
        // Unfinished at the timeout, or too long for a reply: typed keys, Alt+] or Alt+P first.
        return flush || bytes.size() >= LONGEST_REPLY ? alt_second : Decoded{Decoded::NEED_MORE, 0, {}};
    }
    if (DecodedInput plain = byte_key(second); plain.kind == DecodedInput::INPUT && plain.input.kind == InputEvent::KEY)
        return {Decoded::DONE, 2, key_event({plain.input.key.scan, 0})};  // Alt+key: its scan code, character 0
    return {Decoded::DONE, 1, key_event(KEY_ESC)};  // ESC before Ctrl-C or the quit key: both count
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
        const Decoded decoded = byte == ESC   ? decode_escape(bytes, flush, headless_)
                                : byte >= 0x80 ? decode_high(bytes, flush)
                                               : Decoded{Decoded::DONE, 1, byte_key(byte)};
        if (decoded.kind == Decoded::NEED_MORE)
            return {};
        at_ += decoded.used;
        const bool was_after_cr = after_cr_;
        after_cr_ = byte == 13;
        if (byte == 10 && was_after_cr)
            continue;  // LF right after CR
        if (decoded.decoded.kind != DecodedInput::NONE)
            return decoded.decoded;
    }
    return {};
}
