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
constexpr int BANDS = RASTER_HEIGHT / BAND_LINES;
constexpr std::size_t BAND_BYTES = std::size_t{RASTER_WIDTH} * BAND_LINES * 3;
constexpr int CELL_BLINK_FRAMES = 16;
constexpr int CURSOR_BLINK_FRAMES = 8;
constexpr int64_t NEVER = INT64_MAX;
// Longest sleep when the display's events cannot be waited for on a descriptor.
constexpr int UNWATCHED_POLL_MS = 10;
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

// Decode one UTF-8 character at `at`, moving past it; -1 for a bad byte.
int32_t next_code_point(const char* text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at++);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0)
        return -1;
    int32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (; extra > 0; --extra) {
        if ((byte(at) & 0xC0) != 0x80)
            return -1;
        code = code << 6 | (byte(at++) & 0x3F);
    }
    return code;
}

class WindowHost;
WindowHost* open_window = nullptr;
std::function<void(WindowWait)> wait_hook;

class WindowHost final : public Host {
public:
    explicit WindowHost(std::unique_ptr<FrameClock> clock)
        : clock_(std::move(clock)), virtual_clock_(dynamic_cast<VirtualClock*>(clock_.get()) != nullptr),
          picture_(RASTER_BYTES), shown_(RASTER_BYTES)
    {
        signal_fd_ = install_signal_pipe();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
        if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
            display_fd_ = ConnectionNumber(info.info.x11.display);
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
            if (ctrl && sym == SDLK_c && break_handling)
                press_ctrl_break();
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
        for (std::size_t at = 0; text[at];) {
            const int32_t code = next_code_point(text, at);
            if (code >= 32 && code < 127) {
                queue_key(ascii_key(static_cast<uint8_t>(code)));
            } else if (code >= 127) {
                const int character = unicode_to_cp437(static_cast<char32_t>(code));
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
            phase.cells_on = frame / CELL_BLINK_FRAMES % 2 == 0;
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
            wake = std::min(wake, (frame / CELL_BLINK_FRAMES + 1) * CELL_BLINK_FRAMES * FRAME_NS);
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
        if (display_fd_ < 0 && (timeout < 0 || timeout > UNWATCHED_POLL_MS))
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
        std::memcpy(&shown_state_, &display, sizeof display);
        shown_phase_ = phase;
        shown_frame_ = frame;
        rasterize(shown_state_, phase, std::span<uint8_t, RASTER_BYTES>(picture_.data(), RASTER_BYTES));
        send_picture();
        drawn_ = true;
    }

    // Copy the bands of the picture that changed to the window surface and show them.
    void send_picture()
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface)
            return;
        bool all = redraw_ || !drawn_ || surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_;
        redraw_ = false;
        if (all) {
            surface_ = surface;
            surface_w_ = surface->w;
            surface_h_ = surface->h;
            scale_ = std::max(1, std::min(surface->w / RASTER_WIDTH, surface->h / RASTER_HEIGHT));
            left_ = (surface->w - RASTER_WIDTH * scale_) / 2;
            top_ = (surface->h - RASTER_HEIGHT * scale_) / 2;
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        }
        SDL_Rect rects[BANDS];
        int count = 0;
        SDL_LockSurface(surface);
        for (int band = 0; band < BANDS; ++band) {
            const std::size_t at = band * BAND_BYTES;
            if (!all && std::memcmp(picture_.data() + at, shown_.data() + at, BAND_BYTES) == 0)
                continue;
            std::memcpy(shown_.data() + at, picture_.data() + at, BAND_BYTES);
            for (int line = band * BAND_LINES; line < (band + 1) * BAND_LINES; ++line)
                draw_line(surface, line);
            if (count > 0 && rects[count - 1].y + rects[count - 1].h == top_ + band * BAND_LINES * scale_)
                rects[count - 1].h += BAND_LINES * scale_;
            else
                rects[count++] = {left_, top_ + band * BAND_LINES * scale_, RASTER_WIDTH * scale_, BAND_LINES * scale_};
        }
        SDL_UnlockSurface(surface);
        if (all)
            SDL_UpdateWindowSurface(window_);
        else if (count > 0)
            SDL_UpdateWindowSurfaceRects(window_, rects, count);
    }

    // Convert one line of the picture and write it `scale_` times, clipped to the surface.
    void draw_line(SDL_Surface* surface, int line)
    {
        const SDL_PixelFormat* format = surface->format;
        const int bpp = format->BytesPerPixel;
        const uint8_t* rgb = picture_.data() + std::size_t{RASTER_WIDTH} * line * 3;
        row_.resize(static_cast<std::size_t>(RASTER_WIDTH * scale_));
        for (int x = 0; x < RASTER_WIDTH; ++x, rgb += 3) {
            Uint32 pixel;
            if (bpp == 4)
                pixel = Uint32{rgb[0]} >> format->Rloss << format->Rshift | Uint32{rgb[1]} >> format->Gloss << format->Gshift |
                        Uint32{rgb[2]} >> format->Bloss << format->Bshift | format->Amask;
            else
                pixel = SDL_MapRGB(format, rgb[0], rgb[1], rgb[2]);
            std::fill_n(row_.begin() + x * scale_, scale_, pixel);
        }
        const int x0 = std::max(0, left_), x1 = std::min(surface->w, left_ + RASTER_WIDTH * scale_);
        if (x1 <= x0)
            return;
        for (int copy = 0; copy < scale_; ++copy) {
            const int y = top_ + line * scale_ + copy;
            if (y < 0 || y >= surface->h)
                continue;
            uint8_t* out = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x0 * bpp;
            const Uint32* from = row_.data() + (x0 - left_);
            if (bpp == 4) {
                std::memcpy(out, from, static_cast<std::size_t>(x1 - x0) * 4);
            } else {
                for (int x = x0; x < x1; ++x, out += bpp, ++from)
                    std::memcpy(out, from, static_cast<std::size_t>(bpp));  // little-endian low bytes
            }
        }
    }

    std::unique_ptr<FrameClock> clock_;
    bool virtual_clock_;
    SDL_Window* window_ = nullptr;
    int signal_fd_ = -1;
    int display_fd_ = -1;
    bool drop_text_ = false;

    Display shown_state_{};
    BlinkPhase shown_phase_{true, true};
    int64_t shown_frame_ = 0;
    bool drawn_ = false;
    bool redraw_ = false;
    std::vector<uint8_t> picture_;  // the frame just rasterized
    std::vector<uint8_t> shown_;    // the frame in the window
    std::vector<Uint32> row_;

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
