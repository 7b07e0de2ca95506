// Turns the bytes a terminal or a pipe sends into PC keys.
//
// Printable ASCII gets its US-layout scan code; UTF-8 becomes the code page
// 437 character with scan 0 (bytes that are not UTF-8 are taken as code
// page 437); CR or LF is Enter (LF right after CR dropped); DEL and BS are
// Backspace; xterm/VT sequences (ESC [ ..., ESC O ...) are arrows, editing
// and function keys; ESC then a key is Alt+key in a terminal, while headless
// ESC followed by anything but [ or O is the Esc key; a lone ESC is Esc
// once the escape timeout passes (or at end of input). Byte 3 is Ctrl-C
// and byte 28 the quit key; both come out as input events of their own.
// Modifiers on xterm sequences (CSI 1;5A) give the PC's own keys for
// Shift, Ctrl or Alt with the key. Replies of the terminal to queries
// (CSI ... c, CSI ... $ y, CSI ... R, CSI ? / > / = ..., OSC ... ST/BEL) come out as replies,
// never keys.
#pragma once

#include "host_layer.h"
#include "host_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct DecodedInput {
    enum Kind { NONE, INPUT, REPLY } kind = NONE;
    InputEvent input{};  // for INPUT
    std::string reply;   // the whole sequence, for REPLY
};

class InputDecoder {
public:
    explicit InputDecoder(bool headless) : headless_(headless) {}

    // Append bytes read from the input.
    void feed(const uint8_t* bytes, std::size_t count);
    // Take the next complete input or reply. A lone ESC (or an unfinished
    // sequence) completes only when `flush` is true: the escape timeout
    // passed or the input ended.
    DecodedInput next(bool flush);
    // Whether bytes are held back waiting for more (an ESC, a sequence, a
    // partial UTF-8 character).
    bool holding() const { return at_ < buffer_.size(); }

private:
    bool headless_;
    bool after_cr_ = false;
    std::string buffer_;
    std::size_t at_ = 0;
};
