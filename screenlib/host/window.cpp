// The SDL2 window host. The picture is the rasterizer's 720x400 RGB frame;
// the window surface holds it scaled by `scale` at (`left`, `top`), black
// around it. Each drawn frame is compared with the one before by bands of
// 16 lines (one text row), and only the bands that changed are converted
// and sent. The snapshot of the model that was drawn is kept beside it, so
// a wait point can tell at once whether anything is to draw.
//
// Waiting: short delays sleep on the frame clock; key waits and long delays
// sleep in poll() on the signal pipe and the display connection, until the
// next blink toggle or the next frame when a change is still undrawn.
#include "window.h"

#include "cp437.h"
#include "input_decoder.h"
#include "keyboard.h"
#include "signals.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

// Xlib's own Display type would clash with the model's.
#define Display XlibDisplay
#include <SDL_syswm.h>
#undef Display

namespace {

constexpr int BAND_LINES = 16;
constexpr int CURSOR_BLINK_FRAMES = 8;
constexpr int64_t NEVER = INT64_MAX;
// Longest sleep when the display's events cannot be waited for on a descriptor.
constexpr int UNWATCHED_POLL_MS = 10;
// Longest sleep in SDL's own event wait, which a signal does not end.
constexpr int SDL_WAIT_MS = 100;
// Delays up to this long sleep on the clock alone.
constexpr int64_t SHORT_DELAY_NS = 20'000'000;

// Extended keys: (scan code, character) whatever the modifiers.
struct KeyName {
    SDL_Keycode sym;
    Key key;
};
constexpr KeyName extended_keys[] = {
    {SDLK_UP, {72, 0}},        {SDLK_DOWN, {80, 0}},      {SDLK_LEFT, {75, 0}},      {SDLK_RIGHT, {77, 0}},
    {SDLK_HOME, {71, 0}},      {SDLK_END, {79, 0}},       {SDLK_PAGEUP, {73, 0}},    {SDLK_PAGEDOWN, {81, 0}},
    {SDLK_INSERT, {82, 0}},    {SDLK_DELETE, {83, 0}},    {SDLK_F1, {59, 0}},        {SDLK_F2, {60, 0}},
    {SDLK_F3, {61, 0}},        {SDLK_F4, {62, 0}},        {SDLK_F5, {63, 0}},        {SDLK_F6, {64, 0}},
    {SDLK_F7, {65, 0}},        {SDLK_F8, {66, 0}},        {SDLK_F9, {67, 0}},        {SDLK_F10, {68, 0}},
    {SDLK_F11, {133, 0}},      {SDLK_F12, {134, 0}},      {SDLK_RETURN, {28, 13}},   {SDLK_KP_ENTER, {28, 13}},
    {SDLK_BACKSPACE, {14, 8}}, {SDLK_ESCAPE, {1, 27}},
};
// The keypad's editing keys while Num Lock is off.
constexpr KeyName keypad_keys[] = {
    {SDLK_KP_8, {72, 0}}, {SDLK_KP_2, {80, 0}}, {SDLK_KP_4, {75, 0}}, {SDLK_KP_6, {77, 0}},      {SDLK_KP_7, {71, 0}},
    {SDLK_KP_1, {79, 0}}, {SDLK_KP_9, {73, 0}}, {SDLK_KP_3, {81, 0}}, {SDLK_KP_0, {82, 0}}, {SDLK_KP_PERIOD, {83, 0}},
};

// Find a key in a table.
const Key* find_key(std::span<const KeyName> table, SDL_Keycode sym)
{
    for (const KeyName& name : table)
        if (name.sym == sym)
            return &name.key;
    return nullptr;
}

class WindowHost;
WindowHost* open_window = nullptr;
std::function<void(WindowWait)> wait_hook;

class WindowHost final : public Host {
public:
    explicit WindowHost(std::unique_ptr<FrameClock> clock)
        : clock_(std::move(clock)), virtual_clock_(dynamic_cast<VirtualClock*>(clock_.get()) != nullptr)
    {
        claim_standard_descriptors();
        signal_fd_ = install_signal_pipe();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window surface in plain memory (shared memory under X), not an
        // OpenGL texture: a software OpenGL costs more than the picture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            fail("cannot start the video");
        SDL_Rect bounds{0, 0, RASTER_WIDTH, RASTER_HEIGHT};
        SDL_GetDisplayUsableBounds(0, &bounds);
        // Leave room for the title bar.
        const int fit = std::min(bounds.w / RASTER_WIDTH, (bounds.h - 32) / RASTER_HEIGHT);
        const int factor = std::max(1, fit);
        window_ = SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   RASTER_WIDTH * factor, RASTER_HEIGHT * factor, SDL_WINDOW_RESIZABLE);
        if (!window_)
            fail("cannot open the window");
        SDL_SetWindowMinimumSize(window_, RASTER_WIDTH, RASTER_HEIGHT);
        SDL_StartTextInput();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        const bool known = SDL_GetWindowWMInfo(window_, &info);
        if (known && info.subsystem == SDL_SYSWM_X11) {
            events_ = Events::ON_DESCRIPTOR;
            display_fd_ = ConnectionNumber(info.info.x11.display);
        } else if (known && info.subsystem == SDL_SYSWM_WAYLAND) {
            events_ = Events::SDL_WAIT;
        } else if (const char* driver = SDL_GetCurrentVideoDriver();
                   driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            events_ = Events::ONLY_PUSHED;
        }
        open_window = this;
    }

    ~WindowHost() override
    {
        close();
        if (open_window == this)
            open_window = nullptr;
    }

    bool poll_retrace() override
    {
        take_input();
        present_if_due();
        call_hook(WindowWait::RETRACE);
        return clock_->poll_retrace();
    }

    void poll_keys() override
    {
        take_input();
        present_if_due();
        if (!key_queued()) {
            call_hook(WindowWait::KEY_POLL);
            take_input();
        }
    }

    void wait_for_key() override
    {
        for (;;) {
            take_input();
            if (key_queued())
                return;
            present_if_due();
            call_hook(WindowWait::KEY_WAIT);
            take_input();
            if (key_queued())
                return;
            wait_for_events(next_wake());
        }
    }

    void delay(uint32_t ms) override
    {
        const int64_t end = clock_->now() + int64_t{ms} * 1'000'000;
        take_input();
        present_if_due();
        call_hook(WindowWait::DELAY);
        while (clock_->now() < end) {
            if (end - clock_->now() <= SHORT_DELAY_NS) {
                clock_->wait_until(end);
                break;
            }
            wait_for_events(std::min(end, next_wake()));
            take_input();
            present_if_due();
        }
    }

    void restore() override { close(); }

    // Read the window surface back.
    WindowSurface read_surface() const
    {
        WindowSurface read;
        SDL_Surface* surface = window_ ? SDL_GetWindowSurface(window_) : nullptr;
        if (!surface)
            return read;
        read.width = surface->w;
        read.height = surface->h;
        read.rgb.resize(std::size_t{3} * surface->w * surface->h);
        SDL_LockSurface(surface);
        const int bpp = surface->format->BytesPerPixel;
        uint8_t* out = read.rgb.data();
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x, out += 3) {
                const uint8_t* at = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * bpp;
                Uint32 pixel = 0;
                std::memcpy(&pixel, at, static_cast<std::size_t>(bpp));
                SDL_GetRGB(pixel, surface->format, &out[0], &out[1], &out[2]);
            }
        SDL_UnlockSurface(surface);
        return read;
    }

    BlinkPhase phase() const { return shown_phase_; }
    SDL_Window* window() const { return window_; }

private:
    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "%s: %s\n", what, SDL_GetError());
        std::exit(1);
    }

    static std::string title()
    {
        std::string name = program_invocation_short_name;
        if (name.ends_with("-window"))
            name.resize(name.size() - 7);
        return name;
    }

    void close()
    {
        if (!window_)
            return;
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void call_hook(WindowWait wait)
    {
        if (wait_hook)
            wait_hook(wait);
    }

    // Take the signals and the window's events.
    void take_input()
    {
        handle_signals(take_signals());
        SDL_Event event;
        while (SDL_PollEvent(&event))
            take_event(event);
    }

    void take_event(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_QUIT:
            exit_process(131);
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                exit_process(131);
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SHOWN || event.window.event == SDL_WINDOWEVENT_RESTORED)
                redraw_ = true;
            break;
        case SDL_KEYDOWN:
            take_key_down(event.key.keysym);
            break;
        case SDL_TEXTINPUT:
            take_text(event.text.text);
            break;
        default:
            break;
        }
    }

    // Keys that are not plain text. A Ctrl or Alt letter taken here drops
    // the text the same key press may also give.
    void take_key_down(const SDL_Keysym& keysym)
    {
        drop_text_ = false;
        const bool ctrl = keysym.mod & KMOD_CTRL, alt = keysym.mod & KMOD_ALT, shift = keysym.mod & KMOD_SHIFT;
        const SDL_Keycode sym = keysym.sym;
        const bool letter = sym >= SDLK_a && sym <= SDLK_z;
        const uint8_t scan = letter ? ascii_key(static_cast<uint8_t>(sym)).scan : 0;
        if (ctrl && (sym == SDLK_PAUSE || sym == SDLK_CANCEL)) {
            press_ctrl_break();
        } else if (ctrl != alt && letter) {
            if (ctrl && sym == SDLK_c)
                press_ctrl_c();
            else
                queue_key({scan, static_cast<uint8_t>(ctrl ? sym - SDLK_a + 1 : 0)});
            drop_text_ = true;
        } else if (sym == SDLK_TAB) {
            queue_key({15, static_cast<uint8_t>(shift ? 0 : 9)});
        } else if (const Key* key = find_key(extended_keys, sym)) {
            queue_key(*key);
        } else if (const Key* pad = find_key(keypad_keys, sym); pad && !(keysym.mod & KMOD_NUM)) {
            queue_key(*pad);
        }
    }

    // Printable characters as code page 437.
    void take_text(const char* text)
    {
        if (drop_text_) {
            drop_text_ = false;
            return;
        }
        const std::string_view typed = text;
        for (std::size_t at = 0; at < typed.size();) {
            char32_t code = 0;
            const std::size_t length = decode_utf8(typed.substr(at), code);
            at += length ? length : 1;  // a bad byte is skipped
            if (length == 0)
                continue;
            if (code >= 32 && code < 127) {
                queue_key(ascii_key(static_cast<uint8_t>(code)));
            } else if (code >= 127) {
                const int character = unicode_to_cp437(code);
                if (character >= 32)
                    queue_key({0, static_cast<uint8_t>(character)});
            }
        }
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
        return redraw_ || !drawn_ || std::memcmp(&shown_state_, &display, sizeof display) != 0 ||
               phase.cells_on != shown_phase_.cells_on || phase.cursor_on != shown_phase_.cursor_on;
    }

    // The time the window must next be looked after: the next frame while a
    // change is undrawn, else the next blink toggle.
    int64_t next_wake() const
    {
        const int64_t now = clock_->now();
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

    // Sleep until a time or until input or a signal arrives.
    void wait_for_events(int64_t until)
    {
        if (virtual_clock_) {
            clock_->wait_until(until == NEVER ? clock_->now() + FRAME_NS : until);
            return;
        }
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
            return;
        int timeout = -1;
        if (until != NEVER) {
            const int64_t left = std::max<int64_t>(0, until - clock_->now());
            timeout = static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, INT_MAX));
        }
        if (events_ == Events::SDL_WAIT) {
            SDL_WaitEventTimeout(nullptr, timeout < 0 ? SDL_WAIT_MS : std::min(timeout, SDL_WAIT_MS));
            return;
        }
        if (events_ == Events::UNWATCHED && (timeout < 0 || timeout > UNWATCHED_POLL_MS))
            timeout = UNWATCHED_POLL_MS;
        pollfd fds[2];
        int count = 0;
        if (signal_fd_ >= 0)
            fds[count++] = {signal_fd_, POLLIN, 0};
        if (display_fd_ >= 0)
            fds[count++] = {display_fd_, POLLIN, 0};
        ::poll(fds, static_cast<nfds_t>(count), timeout);
    }

    // Draw the model if it changed and this frame has not been drawn yet.
    void present_if_due()
    {
        if (!window_)
            return;
        const int64_t frame = frame_of(clock_->now());
        if (drawn_ && frame == shown_frame_)
            return;
        const BlinkPhase phase = phase_of(frame);
        if (!picture_changed(phase))
            return;
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface)
            return;
        const bool all = redraw_ || !drawn_ || surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_;
        if (all)
            place_picture(surface);
        bool rows[SCREEN_ROWS];
        changed_rows(phase, all, rows);
        draw_rows(phase, rows);
        const uint16_t recoloured = update_colours(surface->format);

        std::memcpy(&shown_state_, &display, sizeof display);
        shown_phase_ = phase;
        shown_frame_ = frame;
        drawn_ = true;
        redraw_ = false;
        send_rows(surface, rows, recoloured, all);
    }

    // Fit the picture in a new or resized surface: the largest whole scale, centred on black.
    void place_picture(SDL_Surface* surface)
    {
        surface_ = surface;
        surface_w_ = surface->w;
        surface_h_ = surface->h;
        scale_ = std::max(1, std::min(surface->w / RASTER_WIDTH, surface->h / RASTER_HEIGHT));
        left_ = (surface->w - RASTER_WIDTH * scale_) / 2;
        top_ = (surface->h - RASTER_HEIGHT * scale_) / 2;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }

    // Mark the text rows whose pixels differ from the picture shown.
    void changed_rows(BlinkPhase phase, bool all, bool rows[SCREEN_ROWS]) const
    {
        const bool every = all || std::memcmp(shown_state_.font, display.font, FONT_BYTES) != 0;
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

    // Rasterize the changed rows into the picture of colour numbers.
    void draw_rows(BlinkPhase phase, const bool rows[SCREEN_ROWS])
    {
        std::memcpy(&numbers_state_, &display, sizeof display);
        std::memcpy(numbers_state_.dac, number_dac().data(), PALETTE_BYTES);
        const std::span<uint8_t, RASTER_BYTES> rgb(numbers_rgb_.data(), RASTER_BYTES);
        for (int first = 0; first < SCREEN_ROWS;) {
            if (!rows[first]) {
                ++first;
                continue;
            }
            int end = first;
            while (end < SCREEN_ROWS && rows[end])
                ++end;
            rasterize_rows(numbers_state_, phase, first, end, rgb);
            const std::size_t from = std::size_t{RASTER_WIDTH} * BAND_LINES * first;
            const std::size_t to = std::size_t{RASTER_WIDTH} * BAND_LINES * end;
            for (std::size_t pixel = from; pixel < to; ++pixel)
                numbers_[pixel] = number_of_red()[numbers_rgb_[pixel * 3]];
            for (int line = first * BAND_LINES; line < end * BAND_LINES; ++line) {
                uint16_t used = 0;
                for (const uint8_t* number = numbers_.data() + std::size_t{RASTER_WIDTH} * line, *last = number + RASTER_WIDTH;
                     number < last; ++number)
                    used |= static_cast<uint16_t>(1u << *number);
                line_colours_[line] = used;
            }
            first = end;
        }
    }

    // The pixel values of the 16 text colours from the DAC; a bit for each that changed.
    uint16_t update_colours(const SDL_PixelFormat* format)
    {
        uint16_t changed = 0;
        for (int colour = 0; colour < 16; ++colour) {
            const uint8_t* entry = display.dac + colour_palette_entry[colour] * 3;
            const Uint32 value =
                SDL_MapRGB(format, dac_level_8bit(entry[0]), dac_level_8bit(entry[1]), dac_level_8bit(entry[2]));
            if (value != colours_[colour])
                changed |= static_cast<uint16_t>(1u << colour);
            colours_[colour] = value;
        }
        for (int pair = 0; pair < 256; ++pair) {
            const uint64_t left = colours_[pair >> 4], right = colours_[pair & 15];
            colour_pairs_[pair] = SDL_BYTEORDER == SDL_LIL_ENDIAN ? left | right << 32 : left << 32 | right;
        }
        return changed;
    }

    // Write the lines of changed rows, and the lines that show a colour
    // whose value changed, to the window; show them.
    void send_rows(SDL_Surface* surface, const bool rows[SCREEN_ROWS], uint16_t recoloured, bool all)
    {
        rects_.clear();
        SDL_LockSurface(surface);
        for (int line = 0; line < RASTER_HEIGHT; ++line) {
            if (!all && !rows[line / BAND_LINES] && !(line_colours_[line] & recoloured))
                continue;
            draw_line(surface, line);
            const int y = top_ + line * scale_;
            if (!rects_.empty() && rects_.back().y + rects_.back().h == y)
                rects_.back().h += scale_;
            else
                rects_.push_back({left_, y, RASTER_WIDTH * scale_, scale_});
        }
        SDL_UnlockSurface(surface);
        if (all)
            SDL_UpdateWindowSurface(window_);
        else if (!rects_.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }

    // Write one line of the picture `scale_` times, clipped to the surface.
    void draw_line(SDL_Surface* surface, int line)
    {
        const int bpp = surface->format->BytesPerPixel;
        const uint8_t* numbers = numbers_.data() + std::size_t{RASTER_WIDTH} * line;
        const int x0 = std::max(0, left_), x1 = std::min(surface->w, left_ + RASTER_WIDTH * scale_);
        const int y0 = top_ + line * scale_;
        if (x1 <= x0)
            return;
        uint8_t* pixels = static_cast<uint8_t*>(surface->pixels);
        const bool inside = x0 == left_ && x1 == left_ + RASTER_WIDTH * scale_ && y0 >= 0 && y0 + scale_ <= surface->h;
        if (bpp == 4 && inside && scale_ <= 2) {
            // The common cases straight into the surface, two pixels a store.
            uint8_t* out = pixels + y0 * surface->pitch + x0 * 4;
            if (scale_ == 1)
                for (int x = 0; x < RASTER_WIDTH; x += 2, out += 8)
                    std::memcpy(out, &colour_pairs_[numbers[x] << 4 | numbers[x + 1]], 8);
            else
                for (int x = 0; x < RASTER_WIDTH; ++x, out += 8)
                    std::memcpy(out, &colour_pairs_[numbers[x] * 17], 8);
            if (scale_ == 2)
                std::memcpy(out - RASTER_WIDTH * 8 + surface->pitch, out - RASTER_WIDTH * 8, RASTER_WIDTH * 8);
            return;
        }
        row_.resize(static_cast<std::size_t>(RASTER_WIDTH * scale_));
        for (int x = 0; x < RASTER_WIDTH; ++x)
            std::fill_n(row_.begin() + x * scale_, scale_, colours_[numbers[x]]);
        for (int y = std::max(0, y0); y < std::min(surface->h, y0 + scale_); ++y) {
            uint8_t* out = pixels + y * surface->pitch + x0 * bpp;
            const Uint32* from = row_.data() + (x0 - left_);
            if (bpp == 4) {
                std::memcpy(out, from, static_cast<std::size_t>(x1 - x0) * 4);
            } else {
                for (int x = x0; x < x1; ++x, out += bpp, ++from)
                    std::memcpy(out, from, static_cast<std::size_t>(bpp));  // the low bytes, little-endian
            }
        }
    }

    // A DAC that shows text colour n as red level n, so the rasterizer's
    // picture of it tells each pixel's colour number.
    static const std::array<uint8_t, PALETTE_BYTES>& number_dac()
    {
        static const std::array<uint8_t, PALETTE_BYTES> dac = [] {
            std::array<uint8_t, PALETTE_BYTES> levels{};
            for (int colour = 0; colour < 16; ++colour)
                levels[colour_palette_entry[colour] * 3] = static_cast<uint8_t>(colour);
            return levels;
        }();
        return dac;
    }

    // The colour number of each 8-bit red level that number_dac() gives.
    static const std::array<uint8_t, 256>& number_of_red()
    {
        static const std::array<uint8_t, 256> numbers = [] {
            std::array<uint8_t, 256> table{};
            for (int colour = 0; colour < 16; ++colour)
                table[dac_level_8bit(static_cast<uint8_t>(colour))] = static_cast<uint8_t>(colour);
            return table;
        }();
        return numbers;
    }

    std::unique_ptr<FrameClock> clock_;
    bool virtual_clock_;
    SDL_Window* window_ = nullptr;
    int signal_fd_ = -1;
    // How the display's events can be waited for: poll() on its connection
    // (X11); SDL's own wait (Wayland); none come but the program's own
    // (offscreen, dummy); or polled every few milliseconds.
    enum class Events { ON_DESCRIPTOR, SDL_WAIT, ONLY_PUSHED, UNWATCHED } events_ = Events::UNWATCHED;
    int display_fd_ = -1;
    bool drop_text_ = false;

    Display shown_state_{};  // the model as the window shows it
    BlinkPhase shown_phase_{true, true};
    int64_t shown_frame_ = 0;
    bool drawn_ = false;
    bool redraw_ = false;
    // The picture in colour numbers: the rasterizer's work, redone only for
    // rows that change; the DAC only picks the 16 pixel values in colours_.
    Display numbers_state_{};
    std::vector<uint8_t> numbers_rgb_ = std::vector<uint8_t>(RASTER_BYTES);
    std::vector<uint8_t> numbers_ = std::vector<uint8_t>(std::size_t{RASTER_WIDTH} * RASTER_HEIGHT);
    uint16_t line_colours_[RASTER_HEIGHT] = {};  // a bit for each colour number a line shows
    Uint32 colours_[16] = {};
    uint64_t colour_pairs_[256] = {};  // two neighbouring pixels as they lie in memory
    std::vector<Uint32> row_;
    std::vector<SDL_Rect> rects_;

    SDL_Surface* surface_ = nullptr;
    int surface_w_ = 0, surface_h_ = 0;
    int scale_ = 1, left_ = 0, top_ = 0;
};

}  // namespace

std::unique_ptr<Host> make_window_host() { return make_window_host(std::make_unique<RealClock>()); }

std::unique_ptr<Host> make_window_host(std::unique_ptr<FrameClock> clock)
{
    return std::make_unique<WindowHost>(std::move(clock));
}

void set_window_wait_hook(std::function<void(WindowWait)> hook) { wait_hook = std::move(hook); }

WindowSurface read_window_surface() { return open_window ? open_window->read_surface() : WindowSurface{}; }

BlinkPhase window_blink_phase() { return open_window ? open_window->phase() : BlinkPhase{true, true}; }

void resize_window(int width, int height)
{
    if (open_window && open_window->window())
        SDL_SetWindowSize(open_window->window(), width, height);
}
