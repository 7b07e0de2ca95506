// A real SyncTERM (built from the shared sources by their build script)
// calling in over telnet, in an Xvfb of its own: its 640x400 window of
// 8x16 cells read back from screenshots, glyph by glyph against a font,
// and keys typed into it through xdotool.
#pragma once
#include "door_caller.h"
#include "../realterm/x_display.h"

#include <bit>
#include <cstdint>
#include <string>

namespace door_test {

constexpr int SYNCTERM_WIDTH = 640, SYNCTERM_HEIGHT = 400;

// The shared build script of a client or BBS (syncterm, wwiv), if its sources are here.
inline fs::path shared_build_script(const std::string& name)
{
    for (const fs::path& shared : {fs::path(SOURCE_DIR) / ".." / "shared", fs::path(SOURCE_DIR) / ".." / ".." / "shared"})
        if (fs::exists(shared / name / "build.sh"))
            return shared / name / "build.sh";
    return {};
}

// The 8x16 cell at a column and row (from 1) of a window shot: its lit pixels
// (any colour but the cell's background, taken from its top-left pixel
// unless given) as 16 rows of 8 bits, bit 7 the leftmost.
struct Cell {
    uint8_t rows[16] = {};
    Rgb ink{-1, -1, -1};  // the colour of a lit pixel
};

inline Cell cell_of(const Screenshot& shot, int column, int row, Rgb background = {0, 0, 0})
{
    Cell cell;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const Rgb pixel = shot.at((column - 1) * 8 + x, (row - 1) * 16 + y);
            if (!near(pixel, background, 8)) {
                cell.rows[y] |= static_cast<uint8_t>(0x80 >> x);
                cell.ink = pixel;
            }
        }
    return cell;
}

// The pixels of a cell that differ from a font's glyph.
inline int glyph_misses(const Cell& cell, const uint8_t* font, uint8_t character)
{
    int misses = 0;
    for (int y = 0; y < 16; ++y)
        misses += std::popcount(static_cast<unsigned>(cell.rows[y] ^ font[character * 16 + y]));
    return misses;
}

// Whether a text stands at a column and row in a font, every pixel exact
// (or up to `misses` pixels a glyph: SyncTERM's own font is the VGA's but
// for a few glyphs).
inline bool text_in_font(const Screenshot& shot, int column, int row, const std::string& text, const uint8_t* font,
                  int misses = 0)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && glyph_misses(cell_of(shot, column + static_cast<int>(i), row), font,
                                           static_cast<uint8_t>(text[i])) > misses)
            return false;
    return true;
}

// The pixels each glyph of a text misses, for a failure's message.
inline std::string misses_of(const Screenshot& shot, int column, int row, const std::string& text, const uint8_t* font)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        out += std::string(1, text[i]) + ":" +
               std::to_string(glyph_misses(cell_of(shot, column + static_cast<int>(i), row), font,
                                           static_cast<uint8_t>(text[i]))) + " ";
    return out;
}

// SyncTERM's settings for an 80x25 screen of 8x16 cells, at scale 1.
inline const std::string VGA_SETTINGS = "[SyncTERM]\nScreenMode=Custom\nCustomColumns=80\nCustomRows=25\n"
                                        "CustomFontHeight=16\nCustomAspectWidth=8\nCustomAspectHeight=5\nScalingFactor=1\n";

class SyncTerm {
public:
    SyncTerm(const XDisplay& x, const fs::path& binary, const fs::path& home, int port, bool status_line,
             const std::string& settings = VGA_SETTINGS)
        : x_(x)
    {
        fs::create_directories(home / "xdg");
        fs::permissions(home / "xdg", fs::perms::owner_all);
        std::ofstream(home / "syncterm.ini") << settings;
        const std::string command = x.on_display("HOME=" + home.string() + " XDG_RUNTIME_DIR=" + (home / "xdg").string() +
                                                 " " + binary.string() + " -iXW -Q " + (status_line ? "" : "-C ") +
                                                 "-N" + (home / "syncterm.ini").string() + " telnet://127.0.0.1:" +
                                                 std::to_string(port));
        process_ = Process(command, (home / "syncterm.log").string());
    }

    // The window's 640x400 picture (the window sits at the top left of the
    // display, its picture a few pixels in: `find_picture` finds where).
    Screenshot shot() const { return picture_of(x_.shot(), left_, top_); }
    std::string offset() const { return "at " + std::to_string(left_) + "," + std::to_string(top_); }
    // Shoot until the picture shows a text in a font at some small offset
    // (the one it matches best, within `misses` pixels a glyph), and keep that offset.
    bool find_picture(int column, int row, const std::string& text, const uint8_t* font, int misses, Screenshot& last,
                      int seconds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        do {
            const Screenshot whole = x_.shot();
            int best = -1;
            for (int top = 0; top <= 8 && whole.width > 0; ++top)
                for (int left = 0; left <= 8; ++left) {
                    const Screenshot picture = picture_of(whole, left, top);
                    int total = 0;
                    for (std::size_t i = 0; i < text.size(); ++i) {
                        const int miss = text[i] == ' ' ? 0
                                                        : glyph_misses(cell_of(picture, column + static_cast<int>(i), row),
                                                                       font, static_cast<uint8_t>(text[i]));
                        total = miss > misses || total < 0 ? -1 : total + miss;
                    }
                    if (total >= 0 && (best < 0 || total < best)) {
                        best = total;
                        left_ = left;
                        top_ = top;
                        last = picture;
                    }
                }
            if (best >= 0)
                return true;
        } while (Clock::now() < deadline);
        return false;
    }
    // Shoot until a condition holds of a shot; the last shot, and whether it held within 20 s.
    template <typename Condition>
    bool shoot_until(Condition condition, Screenshot& last, int seconds = 20) const
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        do {
            last = shot();
            if (last.width > 0 && condition(last))
                return true;
        } while (Clock::now() < deadline);
        return false;
    }
    // The whole display.
    Screenshot display_shot() const { return x_.shot(); }
    // Keys to the window, which takes the focus first (no window manager gives it).
    void keys(const std::string& names) const { x_.xdotool("search --name SyncTERM windowfocus key --delay 120 " + names); }
    void type(const std::string& text) const { x_.xdotool("search --name SyncTERM windowfocus type --delay 120 " + text); }

private:
    static Screenshot picture_of(const Screenshot& whole, int left, int top)
    {
        Screenshot window;
        if (whole.width < SYNCTERM_WIDTH + left || whole.height < SYNCTERM_HEIGHT + top)
            return window;
        window.width = SYNCTERM_WIDTH;
        window.height = SYNCTERM_HEIGHT;
        for (int y = top; y < SYNCTERM_HEIGHT + top; ++y)
            window.rgb.insert(window.rgb.end(), whole.rgb.begin() + (y * whole.width + left) * 3,
                              whole.rgb.begin() + (y * whole.width + left + SYNCTERM_WIDTH) * 3);
        return window;
    }

    const XDisplay& x_;
    Process process_;
    int left_ = 0, top_ = 0;
};

}  // namespace door_test
