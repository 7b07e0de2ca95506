// Turns the bytes a terminal or a pipe sends into PC keys.
//
// Printable ASCII gets its US-layout scan code; a byte of 128 or more is
// read in the character set the output uses: in UTF-8 a character becomes
// the code page 437 character with scan 0 (bytes that are not UTF-8 are
// taken as code page 437), in code page 437 the byte is the character, in
// Latin-1 the byte's letter becomes its code page 437 form (none: no key); CR or LF is Enter (LF right after CR dropped); DEL and BS are
// Backspace; xterm/VT sequences (ESC [ ..., ESC O ...) are arrows, editing
// and function keys; ESC then a key is Alt+key in a terminal, while headless
// and from a BBS caller (whose client's replies may follow an Esc at once)
// ESC followed by anything but [ or O is the Esc key; a lone ESC is Esc
// once the escape timeout passes (or at end of input). Byte 3 is Ctrl-C
// and byte 28 the quit key; both come out as input events of their own.
// Modifiers on xterm sequences (CSI 1;5A) give the PC's own keys for
// Shift, Ctrl or Alt with the key, and so do rxvt-unicode's forms (CSI a-d
// Shift+arrow, SS3 a-d Ctrl+arrow, CSI n ^ Ctrl+key, ESC before a sequence
// Alt+key). Replies of the terminal to queries
// (CSI ? / > / = ..., CSI row ; column R, OSC n ... and DCS 0/1/> ...
// ended by ST, BEL or a bare ESC) come out as replies,
// never keys. A sequence is read in one pass as its bytes come; one longer
// than a terminal takes (256 bytes for CSI, 4096 for a string such as OSC)
// or cut short by the escape timeout is dropped whole, its rest up to its
// end included, so a stream that never ends one costs neither time nor
// memory and never turns into keys. A control byte that does not end a
// sequence (BEL and ESC \ end a string) breaks it off and counts as itself.
#pragma once
#include "host_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct DecodedInput {
    enum Kind { NONE, INPUT, REPLY } kind = NONE;
    InputEvent input{};  // for INPUT
    std::string reply;   // the whole sequence, for REPLY
};

// The character set typed bytes of 128 or more are read in.
enum class TypedCharset { UTF8, CP437, LATIN1 };

class InputDecoder {
public:
    // `esc_is_key`: ESC followed by anything but [ or O is the Esc key
    // (headless input, a BBS caller); otherwise ESC and a key is Alt+key.
    explicit InputDecoder(bool esc_is_key) : esc_is_key_(esc_is_key) {}

    // Read bytes of 128 or more in a character set from now on (UTF-8 at first).
    void read_as(TypedCharset charset) { charset_ = charset; }

    // Append bytes read from the input.
    void feed(const uint8_t* bytes, std::size_t count);
    // Take the next complete input or reply. A lone ESC (or an unfinished
    // sequence) completes only when `flush` is true: the escape timeout
    // passed or the input ended.
    DecodedInput next(bool flush);
    // Whether bytes are held back waiting for more (an ESC, a sequence, a
    // partial UTF-8 character).
    bool holding() const { return at_ < buffer_.size(); }

    // The kinds of sequence read byte by byte: CSI, and strings such as OSC.
    enum class Sequence { NONE, CONTROL, STRING };

private:
    bool esc_is_key_;
    TypedCharset charset_ = TypedCharset::UTF8;
    bool after_cr_ = false;
    std::string buffer_;
    std::size_t at_ = 0;       // the first byte not yet decoded
    std::size_t scanned_ = 0;  // how far the sequence held at at_ has been searched for its end
    Sequence dropping_ = Sequence::NONE;  // the kind of sequence whose rest is being dropped
};
