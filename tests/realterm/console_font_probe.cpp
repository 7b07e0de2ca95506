// Run on a Linux console (the QEMU test's tty1): for each shape of font a
// console may have of its own, load one, then load the program's 8x16
// glyphs over it as the terminal host does, a second font that differs
// only in the last line of the last glyph, and give the console's own
// back, reading after each step what the console holds; then the same
// after the console hangs up. Prints one line per fault and "probe done"
// at the end.
#include "terminal/linux_console.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>

namespace {

constexpr unsigned STRIDE = 32;  // KDFONTOP's lines a glyph

struct Font {
    unsigned width = 0, height = 0, count = 0;
    std::vector<uint8_t> data;  // STRIDE lines a glyph, (width + 7) / 8 bytes a line
};

Font patterned(unsigned width, unsigned height, unsigned seed)
{
    Font font{width, height, 256, {}};
    const unsigned line_bytes = (width + 7) / 8;
    font.data.assign(std::size_t{256} * STRIDE * line_bytes, 0);
    for (unsigned glyph = 0; glyph < 256; ++glyph)
        for (unsigned line = 0; line < height; ++line)
            for (unsigned k = 0; k < line_bytes; ++k) {
                uint8_t bits = static_cast<uint8_t>((glyph * 31 + line * 7 + k * 13 + seed) * 2654435761u >> 24);
                if (k == line_bytes - 1 && width % 8)
                    bits &= static_cast<uint8_t>(0xFF << (8 - width % 8));
                font.data[(std::size_t{glyph} * STRIDE + line) * line_bytes + k] = bits;
            }
    return font;
}

bool set(int fd, Font& font)
{
    console_font_op op = {};
    op.op = KD_FONT_OP_SET;
    op.width = font.width;
    op.height = font.height;
    op.charcount = font.count;
    op.data = font.data.data();
    return ::ioctl(fd, KDFONTOP, &op) == 0;
}

Font get(int fd)
{
    Font font;
    font.data.assign(std::size_t{512} * STRIDE * 4, 0);
    console_font_op op = {};
    op.op = KD_FONT_OP_GET;
    op.width = 32;
    op.height = 32;
    op.charcount = 512;
    op.data = font.data.data();
    if (::ioctl(fd, KDFONTOP, &op) != 0)
        return {};
    font.width = op.width;
    font.height = op.height;
    font.count = op.charcount;
    font.data.resize(std::size_t{font.count} * STRIDE * ((font.width + 7) / 8));
    return font;
}

// Whether the console holds a font: its shape and each glyph's lines.
bool holds(int fd, const Font& want)
{
    const Font got = get(fd);
    if (got.width != want.width || got.height != want.height || got.count != want.count)
        return false;
    const unsigned line_bytes = (want.width + 7) / 8;
    for (unsigned glyph = 0; glyph < want.count; ++glyph)
        if (std::memcmp(&got.data[std::size_t{glyph} * STRIDE * line_bytes], &want.data[std::size_t{glyph} * STRIDE * line_bytes],
                        std::size_t{want.height} * line_bytes) != 0)
            return false;
    return true;
}

}  // namespace

int main()
{
    const int fd = 0;
    int faults = 0;
    auto fault = [&](const char* what, unsigned w, unsigned h) {
        std::printf("fault: %s (the console's own font %ux%u)\n", what, w, h);
        ++faults;
    };
    uint8_t program[FONT_BYTES], changed[FONT_BYTES];
    Font program_font = patterned(8, 16, 1);
    for (unsigned glyph = 0; glyph < 256; ++glyph)
        std::memcpy(program + glyph * 16, &program_font.data[glyph * STRIDE], 16);
    std::memcpy(changed, program, FONT_BYTES);
    changed[FONT_BYTES - 1] ^= 0xFF;  // the last line of glyph 255 only
    Font changed_font = program_font;
    changed_font.data[255 * STRIDE + 15] ^= 0xFF;

    // The VGA's text mode takes fonts 8 wide, up to 32 lines high; a frame
    // buffer's console any width up to 32 too.
    const unsigned shapes[][2] = {{8, 16}, {8, 14}, {8, 8}, {8, 19}, {12, 24}, {9, 16}, {16, 32}};
    int shapes_taken = 0;
    for (const auto& shape : shapes) {
        Font own = patterned(shape[0], shape[1], shape[1]);
        if (!set(fd, own)) {
            if (shape[0] == 8)
                fault("the console refused the font", shape[0], shape[1]);
            continue;
        }
        ++shapes_taken;
        {
            LinuxConsoleFont font;
            if (!font.open(fd)) {
                fault("the console's font was not read", shape[0], shape[1]);
                continue;
            }
            font.show(program);
            if (!holds(fd, program_font))
                fault("the program's font is not loaded", shape[0], shape[1]);
            font.show(changed);
            if (!holds(fd, changed_font))
                fault("a font differing in the last glyph's last line is not loaded", shape[0], shape[1]);
            font.give_back();
            if (!holds(fd, own))
                fault("the console's own font is not given back", shape[0], shape[1]);
            font.show(program);
        }
        // The font given back when the host's font object goes, as at any way out.
        if (!holds(fd, own))
            fault("the console's own font is not given back at the end", shape[0], shape[1]);
    }
    // Last, a console that hangs up while the program's font is in (the
    // descriptor then takes no more ioctls): its font is given back through
    // the device opened again. The hang-up takes this probe's descriptors too.
    const int console = ::open("/dev/tty1", O_RDWR | O_NOCTTY);
    Font own = patterned(8, 16, 99);
    if (console < 0 || !set(console, own)) {
        fault("the console was not opened again", 8, 16);
    } else {
        LinuxConsoleFont font;
        if (!font.open(console))
            fault("the console's font was not read", 8, 16);
        font.show(program);
        if (::ioctl(console, TIOCVHANGUP) != 0)
            fault("the console did not hang up", 8, 16);
        font.give_back();
        const int again = ::open("/dev/tty1", O_RDWR | O_NOCTTY);
        if (again < 0 || !holds(again, own))
            fault("the console's own font is not given back after a hang-up", 8, 16);
    }
    std::printf("probe done: %d shapes, %d faults\n", shapes_taken, faults);
    return faults == 0 ? 0 : 1;
}
