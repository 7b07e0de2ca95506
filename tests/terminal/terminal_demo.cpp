// A small full-screen program over the console model, for driving the
// terminal host from outside (tmux, a pty): a screen with code page 437
// glyphs, colours, a blinking cell and a visible cursor, then keys:
//   printable keys are echoed at the cursor, extended keys as <scan>;
//   q ends normally (exit 0), e stops with run-time error 2,
//   f fades the palette out and in (64 + 64 retrace-paced steps),
//   m runs a marquee-like stretch on row 25 until a key,
//   w writes a line to stderr (the host must keep it off the screen),
//   g writes the bell, character 7,
//   o writes 512 bytes to "demo.out" (a failure is a run-time error).
// At exit, after the host is restored, a line goes to stderr.
// Ctrl-C is Ctrl-Break (break handling on). With DEMO_PID_FILE set, the
// program writes its process id there first.
#include "console.h"
#include "failure.h"
#include "launch/default_host.h"
#include "common/process.h"
#include "keyboard.h"
#include "text_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void put_text(int column, int row, uint8_t attribute, const char* text)
{
    for (int i = 0; text[i]; ++i) {
        std::size_t at = static_cast<std::size_t>((row - 1) * 160 + (column - 1 + i) * 2);
        display.screen_buffer[at] = static_cast<uint8_t>(text[i]);
        display.screen_buffer[at + 1] = attribute;
    }
}

void draw_screen()
{
    put_text(1, 1, 0x1F, " drel terminal demo                                                             ");
    for (int c = 0; c < 256; ++c) {
        std::size_t at = static_cast<std::size_t>((3 + c / 64 - 1) * 160 + (8 + c % 64 - 1) * 2);
        display.screen_buffer[at] = static_cast<uint8_t>(c);
        display.screen_buffer[at + 1] = static_cast<uint8_t>(c % 15 + 1);
    }
    for (int colour = 0; colour < 16; ++colour)
        put_text(8 + colour * 4, 8, static_cast<uint8_t>(colour << 4 | (15 - colour)), " \xDB\xB1 ");
    put_text(8, 9, 0x8E, "blinking");
    put_text(8, 11, 0x0B, "keys:");
    set_cursor_pos(14, 11);
    set_cursor_shape(6, 7);
}

void wait_retrace()
{
    while (!in_vertical_retrace()) {
    }
    while (in_vertical_retrace()) {
    }
}

void fade()
{
    uint8_t saved[PALETTE_BYTES];
    std::memcpy(saved, display.dac, PALETTE_BYTES);
    for (int level = 63; level >= 0; --level) {
        wait_retrace();
        for (std::size_t i = 0; i < PALETTE_BYTES; ++i)
            display.dac[i] = static_cast<uint8_t>(saved[i] * level / 63);
        delay_ms(5);
    }
    for (int level = 0; level <= 63; ++level) {
        wait_retrace();
        for (std::size_t i = 0; i < PALETTE_BYTES; ++i)
            display.dac[i] = static_cast<uint8_t>(saved[i] * level / 63);
        delay_ms(5);
    }
}

void marquee()
{
    const char* message = "   a message scrolls through the stretch, one character per frame ...   ";
    const int length = static_cast<int>(std::strlen(message));
    for (int step = 0;; ++step) {
        while (in_vertical_retrace()) {
        }
        while (!in_vertical_retrace()) {
        }
        for (int column = 10; column <= 70; ++column)
            display.screen_buffer[24 * 160 + (column - 1) * 2] =
                static_cast<uint8_t>(message[(step + column) % length]);
        if (key_pressed()) {
            read_key();
            return;
        }
    }
}

}  // namespace

int main()
{
    auto console_host = make_default_host();
    set_host(console_host.get());
    if (const char* pid_file = std::getenv("DEMO_PID_FILE")) {
        if (FILE* file = std::fopen(pid_file, "w")) {
            std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
            std::fclose(file);
        }
    }
    add_exit_hook([] {
        const char line[] = "stderr is back\n";
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    });
    console_init();
    draw_screen();
    for (;;) {
        uint8_t c = read_key();
        if (c == 'q') {
            set_text_mode_3();
            end_program(0);
        }
        if (c == 'e')
            run_time_error(ERROR_FILE_NOT_FOUND);
        if (c == 'f') {
            fade();
            continue;
        }
        if (c == 'g') {
            write_char(7);
            continue;
        }
        if (c == 'w') {
            std::fprintf(stderr, "noise on stderr\n");
            continue;
        }
        if (c == 'm') {
            marquee();
            continue;
        }
        if (c == 'o') {
            TextFile file;
            text_file_create(file, "demo.out");
            text_file_write(file, std::string(512, 'o'));
            text_file_close(file);
            continue;
        }
        if (c == 0) {
            char text[8];
            std::snprintf(text, sizeof text, "<%d>", read_key());
            write_text(text);
        } else {
            write_char(c);
        }
    }
}
