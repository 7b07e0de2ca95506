// The web host: the wait points and the frame schedule in the page. Keys
// come from the page's keydown handler through the DOM key map (web_keys.h)
// into the host's input queue, which the next wait point hands to the model.
//
// The picture is the rasterizer's 720x400 frame kept as colour numbers and
// coloured into the canvas's RGBA; each drawn frame is compared with the one
// before by text rows (picture_rows.h), and only rows that changed are
// rasterized again. A fade step only recolours: every line goes to the page,
// none is rasterized.
#include "web.h"

#include "common/frame_schedule.h"
#include "keyboard.h"
#include "marquee.h"
#include "common/picture_rows.h"
#include "common/process.h"
#include "cp437.h"
#include "web_keys.h"

#include <emscripten.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <string>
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
// The page's clock in ms: it stands still while the tab is hidden.
EM_JS(double, drel_page_now, (), { return Module.drel.now(); });
// The program ended: its exit code and the report a PC would print.
EM_JS(void, drel_page_end, (int exit_code, const char* report, int length),
      { Module.drel.end(exit_code, new TextDecoder('latin1').decode(HEAPU8.subarray(report, report + length))); });

namespace {

constexpr int BAND_LINES = 16;

// The page's clock; waits sleep in the page's event loop. A wait shorter
// than the page's timers can sleep (they fire 4 ms late at the soonest) is
// not slept: the clock takes its end as reached and runs that much ahead of
// the page's time until the next real sleep, so frames stay on the page's
// clock and a retrace poll costs one wake-up a frame, not two.
class PageClock final : public FrameClock {
public:
    int64_t now() const override { return std::max(page_now(), ahead_); }
    void wait_until(int64_t t) override
    {
        const int64_t left = t - page_now();
        if (left <= 0)
            return;
        if (left <= SHORTEST_SLEEP_NS) {
            ahead_ = std::max(ahead_, t);
            return;
        }
        drel_page_wait(static_cast<int>((left + 999'999) / 1'000'000), 0);
    }

private:
    int64_t page_now() const { return static_cast<int64_t>((drel_page_now() - start_) * 1e6); }

    static constexpr int64_t SHORTEST_SLEEP_NS = 4'000'000;
    double start_ = drel_page_now();
    int64_t ahead_ = 0;
};

class WebHost;
WebHost* open_host = nullptr;

class WebHost final : public SystemHost {
public:
    WebHost() { open_host = this; }
    ~WebHost() override { open_host = nullptr; }

    bool poll_retrace() override
    {
        take_input();
        return clock_.poll_retrace();
    }

    void poll_keys() override { take_input(); }

    void wait_for_key() override
    {
        for (;;) {
            take_input();
            if (key_queued())
                return;
            sleep_until(next_wake(), true);
        }
    }

    void delay(uint32_t ms) override
    {
        const int64_t end = clock_.now() + int64_t{ms} * 1'000'000;
        for (;;) {
            take_input();
            if (clock_.now() >= end)
                return;
            sleep_until(std::min(end, next_wake()), false);
        }
    }

    // Give back the audio, show the report under the last picture and stay
    // asleep: the page says the program ended.
    [[noreturn]] void end(int exit_code, std::string_view report) override
    {
        shut_down_host();
        drel_page_end(exit_code, report.data(), static_cast<int>(report.size()));
        for (;;)
            drel_page_wait(-1, 0);
    }

    // The last picture stays on the canvas, as the PC's screen did.
    void restore() override { present(frame_of(clock_.now())); }

    void beep() override { drel_page_beep(); }

    // A key pressed on the page; whether the PC has it.
    bool key_down(std::string_view key, int modifiers) { return dom_key_down(key, modifiers, waiting_); }

private:
    // Hand the keys typed since the last wait point to the model; draw what is due.
    void take_input()
    {
        deliver_input(waiting_);
        present_if_due();
    }

    // Sleep in the page until a time (NEVER: no limit), or a key when asked.
    void sleep_until(int64_t until, bool wake_on_key)
    {
        int ms = -1;
        if (until != NEVER)
            ms = static_cast<int>(std::min<int64_t>((std::max<int64_t>(0, until - clock_.now()) + 999'999) / 1'000'000, INT_MAX));
        drel_page_wait(ms, wake_on_key ? 1 : 0);
    }

    // The blink phase of a frame: the canvas draws the cursor's blink itself.
    static BlinkPhase phase_of(int64_t frame)
    {
        return blink_phase(frame, has_blinking_cells(display.screen_buffer), cursor_visible(display));
    }

    bool picture_changed(BlinkPhase phase) const
    {
        return !drawn_ || std::memcmp(&shown_state_, &display, sizeof display) != 0 ||
               phase.cells_on != shown_phase_.cells_on || phase.cursor_on != shown_phase_.cursor_on;
    }

    int64_t next_wake() const
    {
        const int64_t now = clock_.now();
        return schedule_.next_wake(now, picture_changed(phase_of(frame_of(now))),
                                   has_blinking_cells(display.screen_buffer), cursor_visible(display));
    }

    // Draw the model if it changed and this frame has not been drawn yet.
    void present_if_due()
    {
        const int64_t now = clock_.now();
        if (schedule_.frame_due(now) && picture_changed(phase_of(frame_of(now)))) {
            present(frame_of(now));
            schedule_.presented(now);
        }
    }

    // Draw the rows that differ from the picture shown and hand the lines
    // that changed (all of them when a text colour changed) to the page.
    void present(int64_t frame)
    {
        const BlinkPhase phase = phase_of(frame);
        bool rows[SCREEN_ROWS];
        changed_rows(shown_state_, shown_phase_, display, phase, !drawn_, rows);
        for_each_row_band(rows, [&](int first, int end) { numbers_.draw(display, phase, first, end); });
        if (update_colours()) {
            send_lines(0, RASTER_HEIGHT);
        } else {
            for_each_row_band(rows, [&](int first, int end) { send_lines(first * BAND_LINES, end * BAND_LINES); });
        }
        std::memcpy(&shown_state_, &display, sizeof display);
        shown_phase_ = phase;
        drawn_ = true;
    }

    // Take the 16 text colours from the DAC as RGBA pixels; whether one changed.
    bool update_colours()
    {
        bool changed = false;
        const auto levels = text_colours(display.dac);
        for (int colour = 0; colour < 16; ++colour) {
            const uint32_t pixel = levels[colour][0] | levels[colour][1] << 8 | levels[colour][2] << 16 | 0xFF000000u;
            changed = changed || pixel != colours_[colour];
            colours_[colour] = pixel;
        }
        return changed;
    }

    // Colour lines first_line to end_line - 1 and hand them to the page.
    void send_lines(int first_line, int end_line)
    {
        for (int y = first_line; y < end_line; ++y) {
            const uint8_t* numbers = numbers_.line(y);
            uint32_t* out = rgba_.data() + std::size_t{RASTER_WIDTH} * y;
            for (int x = 0; x < RASTER_WIDTH; ++x)
                out[x] = colours_[numbers[x]];
        }
        drel_page_present(reinterpret_cast<const uint8_t*>(rgba_.data()), first_line, end_line);
    }

    PageClock clock_;
    FrameSchedule schedule_;
    InputQueue waiting_;
    Display shown_state_{};  // the model as the canvas shows it
    BlinkPhase shown_phase_{true, true};
    bool drawn_ = false;
    ColourNumbers numbers_;
    uint32_t colours_[16] = {};  // RGBA, little-endian: red in the low byte
    std::vector<uint32_t> rgba_ = std::vector<uint32_t>(std::size_t{RASTER_WIDTH} * RASTER_HEIGHT);
};

}  // namespace

// The page's keydown handler: a key as KeyboardEvent.key names it, with
// modifier bits 1 Shift, 2 Ctrl, 4 Alt; 1 when it became a PC key, else 0.
extern "C" EMSCRIPTEN_KEEPALIVE int drel_key(const char* key, int modifiers)
{
    return open_host && open_host->key_down(key, modifiers) ? 1 : 0;
}

// Where the page writes a key's name (UTF-8, NUL-ended, at most 63 bytes)
// before it calls drel_key.
extern "C" EMSCRIPTEN_KEEPALIVE char* drel_key_name()
{
    static char name[64];
    return name;
}

// The screen's text for assistive technology, in UTF-8: its 25 rows, each
// without its trailing spaces, ended by a newline but the last. A cell shows
// as a space where its character cannot be seen (its foreground is its
// background's colour, as when a fade has the screen black) or is a line or
// block of the box-drawing set, which says nothing read aloud.
extern "C" EMSCRIPTEN_KEEPALIVE const char* drel_screen_text()
{
    static std::string text;
    text.clear();
    const auto levels = text_colours(display.dac);
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::size_t row_start = text.size(), kept = text.size();
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const uint8_t* cell = display.screen_buffer + (row * SCREEN_COLUMNS + column) * 2;
            const char32_t code = cp437_to_unicode[cell[0]];
            const bool seen = levels[cell[1] & 0x0F] != levels[(cell[1] >> 4) & 0x07];
            const bool drawing = code >= 0x2500 && code <= 0x259F;
            if (seen && !drawing && code > U' ') {
                append_utf8(text, code);
                kept = text.size();
            } else {
                text += ' ';
            }
        }
        text.resize(std::max(kept, row_start));
        if (row + 1 < SCREEN_ROWS)
            text += '\n';
    }
    return text.c_str();
}

// The row from 0 a marquee scrolls through now, or -1: the page does not
// speak it.
extern "C" EMSCRIPTEN_KEEPALIVE int drel_screen_marquee_row() { return static_cast<int>(marquee_row()) - 1; }

std::unique_ptr<Host> make_web_host() { return std::make_unique<WebHost>(); }
