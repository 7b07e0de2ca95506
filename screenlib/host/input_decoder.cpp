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
int leading_number(const std::string& body)
{
    int number = 0;
    for (char c : body) {
        if (c < '0' || c > '9')
            break;
        number = std::min(number * 10 + (c - '0'), 100000);
    }
    return number;
}

// Length of a UTF-8 sequence from its lead byte, or 0 if it cannot lead one.
int utf8_length(uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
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
    for (;;) {
        if (at_ >= buffer_.size())
            return {};
        const std::size_t left = buffer_.size() - at_;
        const uint8_t byte = static_cast<uint8_t>(buffer_[at_]);
        InputEvent event;
        std::size_t used = 1;

        if (byte == ESC) {
            if (left == 1) {
                if (!flush)
                    return {};
                event = key_event(1, 27);
            } else {
                const uint8_t second = static_cast<uint8_t>(buffer_[at_ + 1]);
                if (second == '[' || second == 'O') {
                    // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, a final 0x40-0x7E.
                    std::size_t end = at_ + 2;
                    if (second == '[')
                        while (end < buffer_.size() && static_cast<uint8_t>(buffer_[end]) >= 0x20 &&
                               static_cast<uint8_t>(buffer_[end]) <= 0x3F)
                            ++end;
                    if (end >= buffer_.size()) {
                        if (!flush)
                            return {};
                        if (left == 2) {
                            at_ += 2;  // ESC [ or ESC O alone at the timeout: Alt+[ or Alt+O
                            return key_event(byte_key(second).key.scan, 0);
                        }
                        at_ = buffer_.size();  // an unfinished sequence at the end is dropped
                        return {};
                    }
                    const uint8_t final = static_cast<uint8_t>(buffer_[end]);
                    if (final < 0x40 || final > 0x7E) {
                        // Broken by a control or non-ASCII byte: drop the start, decode that byte.
                        at_ = end;
                        continue;
                    }
                    std::string body = buffer_.substr(at_ + 2, end - at_ - 2);
                    used = end + 1 - at_;
                    const bool private_reply = !body.empty() && (body[0] == '?' || body[0] == '>');
                    if (second == '[' && (final == 'c' || final == 'y' || (final == 'R' && body.find(';') != std::string::npos && !private_reply) || private_reply))
                        event = reply_event(buffer_.substr(at_, used));
                    else
                        event = sequence_key(leading_number(body), static_cast<char>(final));
                } else if (headless_ || second == ESC || second >= 0x80) {
                    event = key_event(1, 27);
                } else if (second == ']') {
                    // OSC: a reply, ended by BEL or ESC backslash.
                    std::size_t end = at_ + 2;
                    bool done = false;
                    for (; end < buffer_.size(); ++end) {
                        if (buffer_[end] == '\a') {
                            done = true;
                            ++end;
                            break;
                        }
                        if (buffer_[end] == '\x1b' && end + 1 < buffer_.size() && buffer_[end + 1] == '\\') {
                            done = true;
                            end += 2;
                            break;
                        }
                    }
                    if (!done) {
                        if (!flush)
                            return {};
                        if (left == 2) {
                            at_ += 2;  // ESC ] alone at the timeout: Alt+]
                            return key_event(byte_key(second).key.scan, 0);
                        }
                        at_ = buffer_.size();
                        return {};
                    }
                    used = end - at_;
                    event = reply_event(buffer_.substr(at_, used));
                } else if (InputEvent plain = byte_key(second); plain.kind == InputEvent::KEY) {
                    // Alt+key: the key's scan code with character 0.
                    used = 2;
                    event = key_event(plain.key.scan, 0);
                } else {
                    event = key_event(1, 27);  // ESC before Ctrl-C or the quit key: both count
                }
            }
        } else if (byte >= 0x80) {
            const int length = utf8_length(byte);
            bool valid = length > 0;
            if (valid && left < static_cast<std::size_t>(length)) {
                for (std::size_t i = 1; i < left; ++i)
                    if ((static_cast<uint8_t>(buffer_[at_ + i]) & 0xC0) != 0x80)
                        valid = false;
                if (valid && !flush)
                    return {};
                valid = false;
            }
            char32_t code_point = 0;
            if (valid) {
                code_point = byte & (0xFF >> (length + 1));
                for (int i = 1; i < length && valid; ++i) {
                    const uint8_t next = static_cast<uint8_t>(buffer_[at_ + static_cast<std::size_t>(i)]);
                    valid = (next & 0xC0) == 0x80;
                    code_point = (code_point << 6) | (next & 0x3F);
                }
                // Overlong forms and surrogates are not UTF-8.
                if ((length == 3 && code_point < 0x800) || (length == 4 && (code_point < 0x10000 || code_point > 0x10FFFF)) ||
                    (code_point >= 0xD800 && code_point <= 0xDFFF))
                    valid = false;
            }
            if (valid) {
                used = static_cast<std::size_t>(length);
                // Glyph forms of the control codes 0-31 are no keys (a typed U+266A is not Enter).
                const int code = unicode_to_cp437(code_point);
                if (code >= 127)
                    event = key_event(0, static_cast<uint8_t>(code));
            } else {
                event = key_event(0, byte);  // a code page 437 byte
            }
        } else {
            event = byte_key(byte);
        }

        at_ += used;
        const bool was_after_cr = after_cr_;
        after_cr_ = event.kind == InputEvent::KEY && byte == 13;
        if (byte == 10 && was_after_cr)
            continue;  // LF right after CR
        if (event.kind != InputEvent::NONE)
            return event;
    }
}
