// Host bytes to PC keys. The buffer holds the bytes not yet decoded; an
// event is taken from its front once it is complete.
#include "input_decoder.h"

#include "cp437.h"
#include "host.h"

#include <algorithm>

namespace {

constexpr uint8_t ESC = 27;

// US-layout scan codes of the printable ASCII characters, from 32 on.
constexpr uint8_t ascii_scan[95] = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // 0-9 :;<=>?
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // @A-O
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // P-Z [\]^_
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // `a-o
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,      // p-z {|}~
};

// Scan codes of the letters, for Ctrl+letter (bytes 1-26).
uint8_t letter_scan(int letter) { return ascii_scan['a' + letter - 1 - 32]; }

// What the bytes at the front of the input give.
struct Decoded {
    enum Kind { NEED_MORE, DONE } kind;
    std::size_t used;  // bytes taken
    InputEvent event;  // NONE: the bytes are dropped without a key
};

InputEvent key_event(uint8_t scan, uint8_t character)
{
    InputEvent event;
    event.kind = InputEvent::KEY;
    event.key = {scan, character};
    return event;
}

// The key of a plain byte below 128, or NONE for bytes handled elsewhere.
InputEvent byte_key(uint8_t byte)
{
    switch (byte) {
    case 3: {
        InputEvent event = key_event(46, 3);
        event.kind = InputEvent::CTRL_C;
        return event;
    }
    case 8:
    case 127:
        return key_event(14, 8);
    case 9:
        return key_event(15, 9);
    case 13:
    case 10:
        return key_event(28, 13);
    case 28: {
        InputEvent event;
        event.kind = InputEvent::QUIT;
        return event;
    }
    case 0:
        return key_event(3, 0);
    case 29:
        return key_event(27, 29);
    case 30:
        return key_event(7, 30);
    case 31:
        return key_event(12, 31);
    default:
        if (byte >= 1 && byte <= 26)
            return key_event(letter_scan(byte), byte);
        if (byte >= 32 && byte < 127)
            return key_event(ascii_scan[byte - 32], byte);
        return {};
    }
}

// The extended key of a finished CSI or SS3 sequence: its first numeric
// parameter and its final byte; modifiers are ignored.
InputEvent sequence_key(int number, char final)
{
    switch (final) {
    case 'A': return key_event(72, 0);
    case 'B': return key_event(80, 0);
    case 'C': return key_event(77, 0);
    case 'D': return key_event(75, 0);
    case 'H': return key_event(71, 0);
    case 'F': return key_event(79, 0);
    case 'E': return key_event(76, 0);  // keypad 5
    case 'P': return key_event(59, 0);
    case 'Q': return key_event(60, 0);
    case 'R': return key_event(61, 0);
    case 'S': return key_event(62, 0);
    case 'Z': return key_event(15, 0);  // Shift-Tab
    case '~':
        switch (number) {
        case 1: case 7: return key_event(71, 0);
        case 2: return key_event(82, 0);
        case 3: return key_event(83, 0);
        case 4: case 8: return key_event(79, 0);
        case 5: return key_event(73, 0);
        case 6: return key_event(81, 0);
        case 11: return key_event(59, 0);
        case 12: return key_event(60, 0);
        case 13: return key_event(61, 0);
        case 14: return key_event(62, 0);
        case 15: return key_event(63, 0);
        case 17: return key_event(64, 0);
        case 18: return key_event(65, 0);
        case 19: return key_event(66, 0);
        case 20: return key_event(67, 0);
        case 21: return key_event(68, 0);
        case 23: return key_event(133, 0);
        case 24: return key_event(134, 0);
        default: return {};
        }
    default:
        return {};
    }
}

InputEvent reply_event(std::string sequence)
{
    InputEvent event;
    event.kind = InputEvent::REPLY;
    event.reply = std::move(sequence);
    return event;
}

// The first numeric parameter of a sequence's body, kept from overflowing.
int leading_number(std::string_view body)
{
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
        return {Decoded::DONE, length, code >= 127 ? key_event(0, static_cast<uint8_t>(code)) : InputEvent{}};
    }
    if (!flush && utf8_prefix(bytes))
        return {Decoded::NEED_MORE, 0, {}};
    return {Decoded::DONE, 1, key_event(0, static_cast<uint8_t>(bytes[0]))};
}

// Where an OSC reply ends (after BEL or ESC backslash), or npos while unfinished.
std::size_t osc_end(std::string_view bytes)
{
    for (std::size_t end = 2; end < bytes.size(); ++end) {
        if (bytes[end] == '\a')
            return end + 1;
        if (bytes[end] == '\x1b' && end + 1 < bytes.size() && bytes[end + 1] == '\\')
            return end + 2;
    }
    return std::string_view::npos;
}

// The key of ESC and what follows: a CSI or SS3 sequence, a terminal's
// reply, Esc, or Alt+key.
Decoded decode_escape(std::string_view bytes, bool flush, bool headless)
{
    if (bytes.size() == 1)
        return flush ? Decoded{Decoded::DONE, 1, key_event(1, 27)} : Decoded{Decoded::NEED_MORE, 0, {}};
    const uint8_t second = static_cast<uint8_t>(bytes[1]);
    // ESC [, ESC O or ESC ] alone at the timeout: Alt+[, Alt+O or Alt+].
    const Decoded alt_second{Decoded::DONE, 2, key_event(byte_key(second).key.scan, 0)};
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
        if (second == '[' && (final == 'c' || final == 'y' || position_report || private_reply))
            return {Decoded::DONE, end + 1, reply_event(std::string(bytes.substr(0, end + 1)))};
        return {Decoded::DONE, end + 1, sequence_key(leading_number(body), static_cast<char>(final))};
    }
    if (headless || second == ESC || second >= 0x80)
        return {Decoded::DONE, 1, key_event(1, 27)};
    if (second == ']') {
        const std::size_t end = osc_end(bytes);
        if (end == std::string_view::npos) {
            if (!flush)
                return {Decoded::NEED_MORE, 0, {}};
            return bytes.size() == 2 ? alt_second : Decoded{Decoded::DONE, bytes.size(), {}};
        }
        return {Decoded::DONE, end, reply_event(std::string(bytes.substr(0, end)))};
    }
    if (InputEvent plain = byte_key(second); plain.kind == InputEvent::KEY)
        return {Decoded::DONE, 2, key_event(plain.key.scan, 0)};  // Alt+key: its scan code, character 0
    return {Decoded::DONE, 1, key_event(1, 27)};  // ESC before Ctrl-C or the quit key: both count
}

}  // namespace

Key ascii_key(uint8_t character) { return {ascii_scan[character - 32], character}; }

void deliver_key_event(const InputEvent& event)
{
    switch (event.kind) {
    case InputEvent::KEY:
        queue_key(event.key);
        break;
    case InputEvent::CTRL_C:
        press_ctrl_c();
        break;
    case InputEvent::QUIT:
        exit_process(131);
    default:
        break;
    }
}

bool InputDecoder::skip_through(uint8_t byte)
{
    const std::size_t found = buffer_.find(static_cast<char>(byte), at_);
    if (found == std::string::npos)
        return false;
    at_ = found + 1;
    after_cr_ = false;
    return true;
}

void InputDecoder::feed(const uint8_t* bytes, std::size_t count)
{
    buffer_.erase(0, at_);
    at_ = 0;
    buffer_.append(reinterpret_cast<const char*>(bytes), count);
}

InputEvent InputDecoder::next(bool flush)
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
        after_cr_ = decoded.event.kind == InputEvent::KEY && byte == 13;
        if (byte == 10 && was_after_cr)
            continue;  // LF right after CR
        if (decoded.event.kind != InputEvent::NONE)
            return decoded.event;
    }
    return {};
}
