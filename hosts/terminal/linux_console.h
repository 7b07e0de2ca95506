// The Linux console: a virtual terminal of the kernel, in VGA text mode or
// on a frame buffer. Two things make it show the PC's own picture:
//
// - its 16 colours are set with ESC ] P n rrggbb (n in ANSI order), which
//   recolours what is on screen at once, and ESC ] R gives its own back;
// - its font is replaced by the program's 256 glyphs through the KDFONTOP
//   ioctl, the font it had being read first and given back when the
//   program leaves the screen. Each cell's character is then sent as
//   U+F000 plus the code page 437 byte, which the console shows as that
//   glyph of the font loaded, whatever its Unicode map says.
//
// In VGA text mode this is the PC's picture exactly: the kernel writes the
// colours to the DAC (6 bits a level) and the glyphs to the font memory.
#pragma once
#include "console.h"
#include "terminal_profile.h"

#include <cstdint>
#include <string>
#include <vector>

// The bytes that give back the console's own 16 colours.
constexpr std::string_view CONSOLE_PALETTE_GIVE_BACK = "\x1b]R";

class LinuxConsoleFont {
public:
    LinuxConsoleFont() = default;
    LinuxConsoleFont(const LinuxConsoleFont&) = delete;
    LinuxConsoleFont& operator=(const LinuxConsoleFont&) = delete;
    ~LinuxConsoleFont() { give_back(); }

    // Whether a descriptor is a virtual console whose font can be read;
    // the font is kept to give back.
    bool open(int fd);
    // Whether these 256 8x16 glyphs are the ones loaded.
    bool showing(const uint8_t font[FONT_BYTES]) const;
    // Load 256 8x16 glyphs unless they are the ones loaded.
    void show(const uint8_t font[FONT_BYTES]);
    // Give the console its own font back (again on the console's device
    // where the descriptor hung up).
    void give_back();
    bool opened() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string device_;                  // the console's device, to open again after a hang-up
    unsigned saved_width_ = 0, saved_height_ = 0, saved_count_ = 0;
    std::vector<uint8_t> saved_;          // the console's font as KDFONTOP gave it
    bool loaded_ = false;                 // the program's font is in the console
    uint8_t shown_[FONT_BYTES] = {};
};

// What the console takes: its own palette (or DREL_COLOUR's mode), the
// font's glyphs by number where it is in UTF-8 (else DREL_CHARSET's or the
// probe's character set), no alternate screen.
void choose_for_linux_console(const TerminalFacts& facts, const TerminalEnvironment& environment,
                              TerminalChoices& choices);
