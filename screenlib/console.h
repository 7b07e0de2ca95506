// The PC colour text screen in 80x25 mode, kept as one model in memory.
//
// The screen buffer is 25 rows of 80 cells, row-major, 4000 bytes laid out
// like colour text video memory: the cell at (column, row), both counted
// from 1, starts at byte (row - 1) * 160 + (column - 1) * 2 and holds the
// character, then the attribute (bits 0-3 foreground, 4-6 background,
// 7 blink). Beside it the model keeps what a VGA shows the screen with:
// the DAC palette (256 entries of red, green, blue levels 0-63), the
// 256-glyph 8x16 screen font, and the hardware cursor (position and shape).
//
// The console operations are the only writers of this model. The host
// layer (host/host.h) reads snapshots of it at the wait points and shows
// them; nothing here calls the operating system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr std::size_t SCREEN_BYTES = SCREEN_COLUMNS * SCREEN_ROWS * 2;
constexpr std::size_t PALETTE_BYTES = 768;
constexpr std::size_t FONT_BYTES = 256 * 16;

struct ScreenCell {
    uint8_t character;
    uint8_t attribute;
};

// A full screen in the screen buffer's layout; a stored image may be a
// taller canvas of which only the first 4000 bytes are shown.
using ScreenImage = std::span<const uint8_t>;

// A counted string of 0 to 80 code page 437 characters.
struct FieldString {
    uint8_t length = 0;
    uint8_t text[80] = {};

    std::string_view view() const { return {reinterpret_cast<const char*>(text), length}; }
};

// Keep the first 80 characters of a text.
FieldString field_string(std::string_view text);

// Everything a presenter shows: one consistent snapshot is a copy of this.
struct Display {
    uint8_t screen_buffer[SCREEN_BYTES];
    uint8_t dac[PALETTE_BYTES];
    uint8_t font[FONT_BYTES];
    uint8_t cursor_column;  // 1-80
    uint8_t cursor_row;     // 1-25
    uint8_t cursor_start;   // BIOS 8-line cell: start below end hides it
    uint8_t cursor_end;
};

extern Display display;
extern uint8_t text_attribute;

// The DAC entries that show the 16 text colours.
extern const uint8_t colour_palette_entry[16];
// The DAC a fresh mode 3 screen starts with.
extern const std::array<uint8_t, PALETTE_BYTES> standard_palette;
// The code page 437 8x16 font of the VGA; generated at build time.
extern const uint8_t standard_font[FONT_BYTES];

// Put the model in the state of a fresh mode 3 screen and reset the keyboard.
void console_init();

// Whether the cursor's shape shows it.
bool cursor_visible(const Display& state);

// Copy the first 4000 bytes of an image over the whole screen.
void show_image(ScreenImage image);
// Set the cursor's first and last scan line; a start below the end hides it.
void set_cursor_shape(uint8_t start, uint8_t end);
// Move the cursor; a column or row off the screen leaves it where it is.
void set_cursor_pos(uint8_t column, uint8_t row);
// Set the foreground of text_attribute (16 and up also set blink).
void set_text_colour(uint8_t colour);
// Write one character at the cursor, then check for Ctrl-Break.
void write_char(uint8_t c);
// Write a string's characters at the cursor, then check for Ctrl-Break.
void write_text(const FieldString& text);
void write_text(std::string_view text);
// Write CR and LF, then check for Ctrl-Break.
void write_line_end();
// Fill the screen with spaces in text_attribute and home the cursor.
void clear_screen();
// Wait a number of milliseconds, 0 to 65535; any other number is error 201.
void delay_ms(int32_t ms);
// Blank the screen in 07h and bring back the standard palette, font and cursor.
void set_text_mode_3();
// Whether the display is in its vertical retrace.
bool in_vertical_retrace();

// Write one character by the output rules, without the break check.
void console_output(uint8_t c);

// The cell at (column, row), both counted from 1.
inline ScreenCell cell_at(int column, int row)
{
    std::size_t at = static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
    return {display.screen_buffer[at], display.screen_buffer[at + 1]};
}
