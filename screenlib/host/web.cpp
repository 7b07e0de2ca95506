// The web host. The picture is the rasterizer's 720x400 RGB frame turned
// into the canvas's RGBA; each drawn frame is compared with the one before
// by text rows, and only the lines of rows that changed are rasterized and
// handed to the page. Keys come from the page's keydown handler as the DOM
// names them (KeyboardEvent.key and the modifiers); they wait in the host's
// own queue until the next wait point takes them in.
#include "web.h"

#include "clock.h"
#include "cp437.h"
#include "input_decoder.h"
#include "keyboard.h"
#include "raster.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Sleep in the page's event loop for ms milliseconds (-1: no time limit),
// or until a key comes when wake_on_key is set.
EM_JS(void, drel_page_wait, (int ms, int wake_on_key), {
    Asyncify.handleSleep(function(wakeUp) { Module.drel.wait(ms, wake_on_key != 0, wakeUp); });
});
// Copy canvas lines first_line to end_line - 1 from the RGBA picture.
EM_JS(void, drel_page_present, (const uint8_t* rgba, int first_line, int end_line),
      { Module.drel.present(rgba, first_line, end_line); });
// Sound the speaker's beep.
EM_JS(void, drel_page_beep, (), { Module.drel.beep(); });

namespace {

constexpr int BAND_LINES = 16;
constexpr int CURSOR_BLINK_FRAMES = 8;
constexpr int64_t NEVER = INT64_MAX;

constexpr int SHIFT = 1, CTRL = 2, ALT = 4;

// What a DOM key press means to the keyboard.
struct KeyPress {
    enum Kind { KEY, CTRL_C, CTRL_BREAK, QUIT } kind;
    Key key;
};

// Keys the DOM names: (scan code, character) whatever the modifiers.
struct DomKey {
    std::string_view name;
    Key key;
};
constexpr DomKey named_keys[] = {
    {"ArrowUp", {72, 0}},    {"ArrowDown", {80, 0}},  {"ArrowLeft", {75, 0}}, {"ArrowRight", {77, 0}},
    {"Home", {71, 0}},       {"End", {79, 0}},        {"PageUp", {73, 0}},    {"PageDown", {81, 0}},
    {"Insert", {82, 0}},     {"Delete", {83, 0}},     {"F1", {59, 0}},        {"F2", {60, 0}},
    {"F3", {61, 0}},         {"F4", {62, 0}},         {"F5", {63, 0}},        {"F6", {64, 0}},
    {"F7", {65, 0}},         {"F8", {66, 0}},         {"F9", {67, 0}},        {"F10", {68, 0}},
    {"F11", {133, 0}},       {"F12", {134, 0}},       {"Enter", {28, 13}},    {"Backspace", {14, 8}},
    {"Escape", {1, 27}},
};

class WebClock final : public FrameClock {
public:
    int64_t now() const override { return static_cast<int64_t>((emscripten_get_now() - start_) * 1e6); }
    void wait_until(int64_t t) override
    {
        const int64_t left = t - now();
        if (left > 0)
            drel_page_wait(static_cast<int>((left + 999'999) / 1'000'000), 0);
    }

private:
    double start_ = emscripten_get_now();
};

class WebHost;
WebHost* open_host = nullptr;

class WebHost final : public Host {
public:
    WebHost() { open_host = this; }
    ~WebHost() override { open_host = nullptr; }

    bool poll_retrace() override
    {
        take_input();
        present_if_due();
        return clock_.poll_retrace();
    }

    void poll_keys() override
    {
        take_input();
        present_if_due();
    }

    void wait_for_key() override
    {
        for (;;) {
            take_input();
            if (key_queued())
                return;
            present_if_due();
            sleep_until(next_wake(), true);
        }
    }

    void delay(uint32_t ms) override
    {
        const int64_t end = clock_.now() + int64_t{ms} * 1'000'000;
        for (;;) {
            take_input();
            present_if_due();
            if (clock_.now() >= end)
                return;
            sleep_until(std::min(end, next_wake()), false);
        }
    }

    // The last picture stays on the canvas, as the PC's screen did.
    void restore() override
    {
        take_input();
        present(frame_of(clock_.now()));
    }

    void beep() override { drel_page_beep(); }

    // A key pressed on the page, as KeyboardEvent.key names it.
    void press(std::string_view name, int modifiers)
    {
        if (auto press = key_press(name, modifiers))
            typed_.push_back(*press);
    }

private:
    // The meaning of a DOM key press, if it has one.
    static std::optional<KeyPress> key_press(std::string_view name, int modifiers)
    {
        const bool ctrl = modifiers & CTRL, alt = modifiers & ALT, shift = modifiers & SHIFT;
        char32_t code = 0;
        const bool single = decode_utf8(name, code) == name.size() && !name.empty();
        const bool letter = single && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'));
        if (ctrl && (name == "Pause" || name == "Cancel"))
            return KeyPress{KeyPress::CTRL_BREAK, {}};
        if (ctrl && !alt && name == "\\")
            return KeyPress{KeyPress::QUIT, {}};
        if (ctrl != alt && letter) {
            const uint8_t lower = static_cast<uint8_t>(code | 0x20);
            if (ctrl && lower == 'c')
                return KeyPress{KeyPress::CTRL_C, {}};
            return KeyPress{KeyPress::KEY, {ascii_key(lower).scan, static_cast<uint8_t>(ctrl ? lower - 'a' + 1 : 0)}};
        }
        if (name == "Tab")
            return KeyPress{KeyPress::KEY, {15, static_cast<uint8_t>(shift ? 0 : 9)}};
        for (const DomKey& named : named_keys)
            if (named.name == name)
                return KeyPress{KeyPress::KEY, named.key};
        if (!single || ctrl || alt)
            return std::nullopt;
        if (code >= 32 && code < 127)
            return KeyPress{KeyPress::KEY, ascii_key(static_cast<uint8_t>(code))};
        const int character = unicode_to_cp437(code);
        if (character >= 32)
            return KeyPress{KeyPress::KEY, {0, static_cast<uint8_t>(character)}};
        return std::nullopt;
    }

    // Move the keys typed since the last wait point into the key queue while it has room.
    void take_input()
    {
        while (!typed_.empty()) {
            const KeyPress press = typed_.front();
            if (press.kind == KeyPress::QUIT)
                exit_process(131);
            if (press.kind == KeyPress::CTRL_BREAK)
                press_ctrl_break();
            else if (press.kind == KeyPress::CTRL_C)
                press_ctrl_c();
            else if (!queue_key(press.key))
                return;
            typed_.pop_front();
        }
    }

    // Sleep in the page until a time (NEVER: no limit), or a key when asked.
    void sleep_until(int64_t until, bool wake_on_key)
    {
        int ms = -1;
        if (until != NEVER)
            ms = static_cast<int>(std::min<int64_t>((std::max<int64_t>(0, until - clock_.now()) + 999'999) / 1'000'000, INT_MAX));
        drel_page_wait(ms, wake_on_key ? 1 : 0);
    }

    // The blink phase of a frame, held steady where nothing blinks.
    BlinkPhase phase_of(int64_t frame) const
    {
        BlinkPhase phase{true, true};
        if (cursor_visible(display))
            phase.cursor_on = frame / CURSOR_BLINK_FRAMES % 2 == 0;
        if (has_blinking_cells())
            phase.cells_on = blink_on_in_frame(frame);
        return phase;
    }

    static bool has_blinking_cells()
    {
        for (std::size_t at = 1; at < SCREEN_BYTES; at += 2)
            if (display.screen_buffer[at] & 0x80)
                return true;
        return false;
    }

    bool picture_changed(BlinkPhase phase) const
    {
        return !drawn_ || std::memcmp(&shown_state_, &display, sizeof display) != 0 ||
               phase.cells_on != shown_phase_.cells_on || phase.cursor_on != shown_phase_.cursor_on;
    }

    // The time the canvas must next be looked after: the next frame while a
    // change is undrawn, else the next blink toggle.
    int64_t next_wake() const
    {
        const int64_t now = clock_.now();
        const int64_t frame = frame_of(now);
        if (picture_changed(phase_of(frame)))
            return std::max(now, (shown_frame_ + 1) * FRAME_NS);
        int64_t wake = NEVER;
        if (cursor_visible(display))
            wake = (frame / CURSOR_BLINK_FRAMES + 1) * CURSOR_BLINK_FRAMES * FRAME_NS;
        if (has_blinking_cells())
            wake = std::min(wake, (frame / BLINK_FRAMES + 1) * BLINK_FRAMES * FRAME_NS);
        return wake;
    }

    // Draw the model if it changed and this frame has not been drawn yet.
    void present_if_due()
    {
        const int64_t frame = frame_of(clock_.now());
        if (drawn_ && frame == shown_frame_)
            return;
        if (picture_changed(phase_of(frame)))
            present(frame);
    }

    // Draw the rows that differ from the picture shown and hand their lines to the page.
    void present(int64_t frame)
    {
        const BlinkPhase phase = phase_of(frame);
        bool rows[SCREEN_ROWS];
        changed_rows(phase, rows);
        const std::span<uint8_t, RASTER_BYTES> rgb(rgb_.data(), RASTER_BYTES);
        for (int first = 0; first < SCREEN_ROWS;) {
            if (!rows[first]) {
                ++first;
                continue;
            }
            int end = first;
            while (end < SCREEN_ROWS && rows[end])
                ++end;
            rasterize_rows(display, phase, first, end, rgb);
            const std::size_t from = std::size_t{RASTER_WIDTH} * BAND_LINES * first;
            const std::size_t to = std::size_t{RASTER_WIDTH} * BAND_LINES * end;
            for (std::size_t pixel = from; pixel < to; ++pixel) {
                std::memcpy(&rgba_[pixel * 4], &rgb_[pixel * 3], 3);
                rgba_[pixel * 4 + 3] = 0xFF;
            }
            drel_page_present(rgba_.data(), first * BAND_LINES, end * BAND_LINES);
            first = end;
        }
        std::memcpy(&shown_state_, &display, sizeof display);
        shown_phase_ = phase;
        shown_frame_ = frame;
        drawn_ = true;
    }

    // Mark the text rows whose pixels differ from the picture shown.
    void changed_rows(BlinkPhase phase, bool rows[SCREEN_ROWS]) const
    {
        const bool every = !drawn_ || std::memcmp(shown_state_.font, display.font, FONT_BYTES) != 0 ||
                           std::memcmp(shown_state_.dac, display.dac, PALETTE_BYTES) != 0;
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            const std::size_t at = std::size_t{160} * row;
            rows[row] = every || std::memcmp(shown_state_.screen_buffer + at, display.screen_buffer + at, 160) != 0;
            if (phase.cells_on != shown_phase_.cells_on)
                for (std::size_t cell = at + 1; cell < at + 160 && !rows[row]; cell += 2)
                    rows[row] = display.screen_buffer[cell] & 0x80;
        }
        if (phase.cursor_on != shown_phase_.cursor_on || shown_state_.cursor_column != display.cursor_column ||
            shown_state_.cursor_row != display.cursor_row || shown_state_.cursor_start != display.cursor_start ||
            shown_state_.cursor_end != display.cursor_end)
            for (int row : {shown_state_.cursor_row - 1, display.cursor_row - 1})
                if (row >= 0 && row < SCREEN_ROWS)
                    rows[row] = true;
    }

    WebClock clock_;
    std::deque<KeyPress> typed_;
    Display shown_state_{};  // the model as the canvas shows it
    BlinkPhase shown_phase_{true, true};
    int64_t shown_frame_ = 0;
    bool drawn_ = false;
    std::vector<uint8_t> rgb_ = std::vector<uint8_t>(RASTER_BYTES);
    std::vector<uint8_t> rgba_ = std::vector<uint8_t>(std::size_t{RASTER_WIDTH} * RASTER_HEIGHT * 4);
};

}  // namespace

// The page's keydown handler: a key as KeyboardEvent.key names it, with
// modifier bits 1 Shift, 2 Ctrl, 4 Alt.
extern "C" EMSCRIPTEN_KEEPALIVE void drel_key(const char* name, int modifiers)
{
    if (open_host)
        open_host->press(name, modifiers);
}

std::unique_ptr<Host> make_web_host() { return std::make_unique<WebHost>(); }
