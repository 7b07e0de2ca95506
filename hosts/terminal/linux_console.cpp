// The Linux console's palette and font.
#include "linux_console.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// KDFONTOP hands fonts over 32 lines a glyph, (width + 7) / 8 bytes a line;
// the largest a console holds is 512 glyphs of 32x32.
constexpr unsigned FONT_STRIDE = 32;
constexpr unsigned MAX_GLYPHS = 512;
constexpr unsigned MAX_SIDE = 32;

// Runs one KDFONTOP request, again when a signal interrupts it. The kernel writes the size it
// found back into the request, which `result` hands to the caller even on failure.
int font_op(int fd, unsigned op, unsigned width, unsigned height, unsigned count, uint8_t* data,
            console_font_op* result = nullptr)
{
    console_font_op request = {};
    request.op = op;
    request.width = width;
    request.height = height;
    request.charcount = count;
    request.data = data;
    int got;
    do
        got = ::ioctl(fd, KDFONTOP, &request);
    while (got < 0 && errno == EINTR);
    if (result)
        *result = request;
    return got;
}

}  // namespace

bool LinuxConsoleFont::open(int fd)
{
    // A keyboard query that only a console answers, so other terminals are turned away before any
    // font call.
    char keyboard = 0;
    if (::ioctl(fd, KDGKBTYPE, &keyboard) != 0)
        return false;
    // Room for the largest font, 512 * 32 * 4 = 65536 bytes, since the size is not known until the
    // kernel has answered.
    saved_.assign(std::size_t{MAX_GLYPHS} * FONT_STRIDE * (MAX_SIDE / 8), 0);
    console_font_op got = {};
    if (font_op(fd, KD_FONT_OP_GET, MAX_SIDE, MAX_SIDE, MAX_GLYPHS, saved_.data(), &got) != 0) {
        saved_.clear();
        return false;
    }
    saved_width_ = got.width;
    saved_height_ = got.height;
    saved_count_ = got.charcount;
    // Cut down to the real font: 256 glyphs 8 wide take 256 * 32 * 1 = 8192 bytes.
    saved_.resize(std::size_t{saved_count_} * FONT_STRIDE * ((saved_width_ + 7) / 8));
    char name[256];
    if (::ttyname_r(fd, name, sizeof name) == 0)
        device_ = name;
    // Set last, so a failed open leaves the object closed and the other methods do nothing.
    fd_ = fd;
    return true;
}

bool LinuxConsoleFont::showing(const uint8_t font[FONT_BYTES]) const
{
    // With no console open the answer is true, which makes show() return without an ioctl.
    return fd_ < 0 || (loaded_ && std::memcmp(shown_, font, FONT_BYTES) == 0);
}

void LinuxConsoleFont::show(const uint8_t font[FONT_BYTES])
{
    if (showing(font))
        return;
    uint8_t glyphs[256 * FONT_STRIDE] = {};
    // The 16 lines of a glyph go at the start of its 32-byte slot; the rest stays zero.
    for (int glyph = 0; glyph < 256; ++glyph)
        std::memcpy(glyphs + glyph * FONT_STRIDE, font + glyph * 16, 16);
    if (font_op(fd_, KD_FONT_OP_SET, 8, 16, 256, glyphs) != 0) {
        fd_ = -1;  // the console keeps its font: not tried again
        return;
    }
    loaded_ = true;
    std::memcpy(shown_, font, FONT_BYTES);
}

void LinuxConsoleFont::give_back()
{
    if (fd_ < 0 || !loaded_)
        return;
    // Cleared before the attempt, so a second call, such as the destructor's, does nothing, while
    // a later show() loads the font again.
    loaded_ = false;
    if (font_op(fd_, KD_FONT_OP_SET, saved_width_, saved_height_, saved_count_, saved_.data()) == 0 ||
        device_.empty())
        return;
    // A console that hung up takes no more ioctls on the old descriptor.
    const int again = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (again < 0)
        return;
    font_op(again, KD_FONT_OP_SET, saved_width_, saved_height_, saved_count_, saved_.data());
    ::close(again);
}

void choose_for_linux_console(const TerminalFacts& facts, const TerminalEnvironment& environment,
                              TerminalChoices& choices)
{
    choices.kind = TerminalKind::LINUX_CONSOLE;
    choices.alternate_screen = false;
    choices.cursor_style = -1;  // the console's cursor shape is its own: never changed
    choices.pc_cursor = CursorShape::KEPT;
    ColourMode chosen = ColourMode::CONSOLE_PALETTE;
    // The 16-colour choice also becomes the console palette here; another named mode is kept.
    if (colour_mode_named(environment.colour_choice, chosen) && chosen == ColourMode::PALETTE_16)
        chosen = ColourMode::CONSOLE_PALETTE;
    choices.mode = chosen;
    choices.palette_give_back = chosen == ColourMode::CONSOLE_PALETTE ? std::string(CONSOLE_PALETTE_GIVE_BACK) : "";
    // A character set named in the environment rules out the font's glyph numbers.
    if (environment.charset_choice.empty() && facts.probe_column == 2)
        choices.charset = Charset::CONSOLE_FONT;
}
