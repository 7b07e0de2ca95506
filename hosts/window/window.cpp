// The SDL2 window host: the wait points, the window's events and the
// frame schedule. Drawing is the picture's (window_blit.h), keys the key
// map's (window_keys.h).
//
// Without a display (DISPLAY and WAYLAND_DISPLAY unset, or a display that
// cannot be reached) SDL would fall back to a driver that shows nothing
// (offscreen, dummy): the program says so in one line and exits with code
// 1, unless SDL_VIDEODRIVER names that driver (the tests ask for offscreen).
// A run-time error report also goes to a message box when standard output
// is not a terminal (started from a desktop menu), so the person sees why
// the window closed.
//
// Waiting: a delay that ends before the next retrace (a fade's step
// delay) does not sleep: the program's time runs ahead by it and the
// retrace wait after it sleeps it off, so fades wake once a frame; other
// short delays sleep on the frame clock; key waits and long delays sleep in
// poll() on the signal pipe and the display connection, until the
// schedule's next wake: the next blink toggle, or the next frame when a
// change is still undrawn. Frames reach an X server without waiting for
// its reply (window_canvas.h).
//
// A display that never answers (a hung server, a stopped one, a dead ssh
// forward) must not hold the program: a thread of its own, asleep but for
// signals, ends the program with a line on stderr and exit code 1 when the
// display has not answered within DISPLAY_ANSWER_NS, and with 128 + the
// signal's number when SIGTERM, SIGHUP or SIGQUIT has not ended it within
// SIGNAL_GRACE_NS, or SIGINT has not reached the program (its main thread
// waits on the display).
#include "window.h"

#include "common/frame_schedule.h"
#include "keyboard.h"
#include "common/process.h"
#include "common/signals.h"
#include "window_blit.h"
#include "window_canvas.h"
#include "window_keys.h"
#include "window_test_hooks.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib's own Display type would clash with the model's.
#define Display XlibDisplay
#include <SDL_syswm.h>
#undef Display

namespace {

// Longest sleep when the display's events cannot be waited for on a descriptor.
constexpr int UNWATCHED_POLL_MS = 10;
// Longest sleep in SDL's own event wait, which a signal does not end.
constexpr int SDL_WAIT_MS = 100;
// Delays up to this long sleep on the clock alone.
constexpr int64_t SHORT_DELAY_NS = 20'000'000;
// Full screen at the desktop's own size: no change of video mode.
constexpr Uint32 FULL_SCREEN = SDL_WINDOW_FULLSCREEN_DESKTOP;
constexpr int64_t DISPLAY_ANSWER_NS = 5'000'000'000;
constexpr int64_t SIGNAL_GRACE_NS = 1'000'000'000;

// The watch over the main thread (see above): one for the process.
class DisplayWatch {
public:
    // Start watching, once, as the display is about to be opened.
    void start()
    {
        if (started_.exchange(true))
            return;
        fd_ = signal_watch_pipe();
        display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        std::thread([this] { run(); }).detach();
    }
    // The display answered: the window is open.
    void answered() { answered_ = true; }
    // The main thread is at a wait point.
    void beat() { beats_.fetch_add(1, std::memory_order_relaxed); }

private:
    void run()
    {
        const int64_t deadline = monotonic_ns() + DISPLAY_ANSWER_NS;
        for (;;) {
            int timeout = -1;
            if (!answered_) {
                const int64_t left = deadline - monotonic_ns();
                if (left <= 0)
                    no_answer();
                timeout = static_cast<int>(left / 1'000'000 + 1);
            }
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, fd_ >= 0 ? 1 : 0, timeout) <= 0)
                continue;
            unsigned char numbers[32];
            const ssize_t got = ::read(fd_, numbers, sizeof numbers);
            for (ssize_t i = 0; i < got; ++i)
                if (numbers[i] == SIGTERM || numbers[i] == SIGHUP || numbers[i] == SIGQUIT || numbers[i] == SIGINT)
                    held_or_not(numbers[i]);
        }
    }

    [[noreturn]] void no_answer() const
    {
        std::fprintf(stderr, "%s: the display %s does not answer (no reply in %lld s)\n", program_invocation_short_name,
                     display_.c_str(), static_cast<long long>(DISPLAY_ANSWER_NS / 1'000'000'000));
        ::_exit(1);
    }

    // End the process for a signal where the main thread cannot.
    void held_or_not(int number) const
    {
        if (!answered_)
            ::_exit(128 + number);  // still opening the display: nothing to give back
        const unsigned before = beats_.load(std::memory_order_relaxed);
        const timespec grace{SIGNAL_GRACE_NS / 1'000'000'000, SIGNAL_GRACE_NS % 1'000'000'000};
        ::nanosleep(&grace, nullptr);
        // Still here: the program did not end, or (SIGINT, a key) never reached a wait point.
        if (number != SIGINT || beats_.load(std::memory_order_relaxed) == before)
            ::_exit(128 + number);
    }

    std::atomic<bool> started_{false};
    std::atomic<bool> answered_{false};
    std::atomic<unsigned> beats_{0};
    int fd_ = -1;
    std::string display_;
};

DisplayWatch display_watch;

class WindowHost;
WindowHost* open_window = nullptr;
std::function<void(WindowWait)> wait_hook;

class WindowHost final : public SystemHost {
public:
    WindowHost(std::unique_ptr<FrameClock> clock, const LaunchOptions& options)
        : clock_(std::move(clock)), virtual_clock_(dynamic_cast<VirtualClock*>(clock_.get()) != nullptr),
          picture_(options.aspect)
    {
        claim_standard_descriptors();
        signal_fd_ = install_signal_pipe();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window surface in plain memory (shared memory under X), not an
        // OpenGL texture: a software OpenGL costs more than the picture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The window's class (X11) and app id (Wayland) name its desktop
        // entry, drel-reqgen.desktop or drel-appgen.desktop.
        const std::string window_class = "drel-" + title();
        ::setenv("SDL_VIDEO_X11_WMCLASS", window_class.c_str(), 0);
        ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", window_class.c_str(), 0);
        const bool driver_chosen = choose_display_driver();
        display_watch.start();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (driver_chosen)
                fail_without_display();
            fail("cannot start the video");
        }
        if (!shows_a_picture())
            fail_without_display();
        SDL_Rect bounds{0, 0, RASTER_WIDTH, RASTER_HEIGHT};
        SDL_GetDisplayUsableBounds(0, &bounds);
        // Leave room for the title bar.
        const int usable_height = std::max(1, bounds.h - TITLE_BAR);
        const int fit = fit_picture(bounds.w, usable_height, options.aspect).line_scale;
        const int factor = options.scale ? options.scale : fit;
        PicturePlace size = picture_size(factor, options.aspect), smallest = picture_size(1, options.aspect);
        // On a real screen a window never outgrows it: a factor too large
        // gives a window as large as the screen, the picture centred in it
        // at the largest factor that fits (cut at the sides on a screen
        // smaller than 720x400). An offscreen window keeps its size.
        if (real_display())
            for (PicturePlace* place : {&size, &smallest}) {
                place->width = std::min(place->width, bounds.w);
                place->height = std::min(place->height, usable_height);
            }
        window_ = SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, SDL_WINDOW_RESIZABLE | (options.fullscreen ? FULL_SCREEN : 0));
        if (!window_)
            fail("cannot open the window");
        SDL_SetWindowMinimumSize(window_, smallest.width, smallest.height);
        show_mouse_in_window();
        SDL_StartTextInput();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        const bool known = SDL_GetWindowWMInfo(window_, &info);
        if (known && info.subsystem == SDL_SYSWM_X11) {
            events_ = Events::ON_DESCRIPTOR;
            display_fd_ = ConnectionNumber(info.info.x11.display);
            canvas_ = make_x11_canvas(window_);
        } else if (known && info.subsystem == SDL_SYSWM_WAYLAND) {
            events_ = Events::SDL_WAIT;
        } else if (const char* driver = SDL_GetCurrentVideoDriver();
                   driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            events_ = Events::ONLY_PUSHED;
        }
        if (!canvas_)
            canvas_ = make_sdl_canvas(window_);
        display_watch.answered();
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
        const int64_t end = std::max(clock_->now(), ahead_until_) + int64_t{ms} * 1'000'000;
        take_input();
        present_if_due();
        call_hook(WindowWait::DELAY);
        if (!virtual_clock_ && end <= next_retrace_start(clock_->now())) {
            ahead_until_ = end;
            return;
        }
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
        SDL_Surface* surface = canvas_ ? canvas_->surface() : nullptr;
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

    BlinkPhase phase() const { return picture_.phase(); }
    SDL_Window* window() const { return window_; }

    // A run-time error's report goes to standard output as always; with
    // standard output not a terminal nobody may see it there, so it is
    // also shown in a message box over the window, which waits for OK.
    [[noreturn]] void end(int exit_code, std::string_view report) override
    {
        if (!report.empty() && window_ && !::isatty(STDOUT_FILENO) && real_display()) {
            std::string text(report);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            text += "\n\nThe program has ended (exit code " + std::to_string(exit_code) + ").";
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title().c_str(), text.c_str(), window_);
        }
        SystemHost::end(exit_code, report);
    }

private:
    // Room left for the window's title bar.
    static constexpr int TITLE_BAR = 32;

    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, SDL_GetError());
        exit_process(1);
    }

    [[noreturn]] static void fail_without_display()
    {
        std::fprintf(stderr,
                     "%s: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset or cannot be "
                     "reached)\n",
                     program_invocation_short_name);
        exit_process(1);
    }

    // Without SDL_VIDEODRIVER, try only the display the environment names
    // (X11 or Wayland), so that a missing one is not looked for (libwayland
    // prints a line of its own) and no invisible driver is fallen back to.
    // Whether a driver was chosen here; exits when there is no display.
    static bool choose_display_driver()
    {
        if (SDL_GetHint(SDL_HINT_VIDEODRIVER))
            return false;
        auto named = [](const char* variable) {
            const char* value = std::getenv(variable);
            return value && *value;
        };
        const bool x11 = named("DISPLAY"), wayland = named("WAYLAND_DISPLAY");
        if (!x11 && !wayland)
            fail_without_display();
        if (x11 && wayland)
            return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
        return true;
    }

    // Whether SDL's video driver shows its windows: not offscreen or dummy.
    static bool real_display()
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        return !driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
    }

    // Whether the window may open: on a real display, or on a driver that
    // SDL_VIDEODRIVER asked for by name.
    static bool shows_a_picture()
    {
        if (real_display())
            return true;
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if (!asked)
            return false;
        const std::string_view names = asked, name = driver;
        for (std::size_t start = 0; start <= names.size();) {
            const std::size_t comma = std::min(names.find(',', start), names.size());
            if (names.substr(start, comma - start) == name)
                return true;
            start = comma + 1;
        }
        return false;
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
        canvas_.reset();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void call_hook(WindowWait wait)
    {
        if (wait_hook)
            wait_hook(wait);
    }

    // Take the signals and the window's events, and hand them to the model.
    void take_input()
    {
        display_watch.beat();
        handle_signals(take_signals());
        SDL_Event event;
        while (SDL_PollEvent(&event))
            take_event(event);
        deliver_input(waiting_);
    }

    void take_event(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_QUIT:
            waiting_.push_back({InputEvent::QUIT, {}});
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                waiting_.push_back({InputEvent::QUIT, {}});
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SHOWN || event.window.event == SDL_WINDOWEVENT_RESTORED)
                redraw_ = true;
            break;
        case SDL_KEYDOWN:
            if (is_alt_enter(event.key.keysym)) {
                if (!event.key.repeat)
                    toggle_full_screen();
                break;
            }
            keys_.key_down(event.key.keysym, waiting_);
            break;
        case SDL_TEXTINPUT:
            keys_.text(event.text.text, waiting_);
            break;
        default:
            break;
        }
    }

    // Alt+Enter, the full-screen key of PC emulators.
    static bool is_alt_enter(const SDL_Keysym& keysym)
    {
        return (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER) && (keysym.mod & KMOD_ALT) &&
               !(keysym.mod & (KMOD_CTRL | KMOD_SHIFT));
    }

    // Switch between the window and the desktop-sized full screen.
    void toggle_full_screen()
    {
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
        SDL_SetWindowFullscreen(window_, full ? 0 : FULL_SCREEN);
        show_mouse_in_window();
        redraw_ = true;
    }

    // The mouse pointer is hidden over a full-screen picture.
    void show_mouse_in_window() const
    {
        SDL_ShowCursor(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN ? SDL_DISABLE : SDL_ENABLE);
    }

    // The blink phase of a frame: the window draws the cursor's blink itself.
    BlinkPhase phase_of(int64_t frame) const
    {
        return blink_phase(frame, has_blinking_cells(display.screen_buffer), cursor_visible(display));
    }

    bool picture_changed(BlinkPhase phase) const { return redraw_ || picture_.changed(display, phase); }

    // The time the window must next be looked after.
    int64_t next_wake() const
    {
        const int64_t now = clock_->now();
        return schedule_.next_wake(now, picture_changed(phase_of(frame_of(now))),
                                   has_blinking_cells(display.screen_buffer), cursor_visible(display));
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
        const int64_t now = clock_->now();
        if (!schedule_.frame_due(now))
            return;
        const BlinkPhase phase = phase_of(frame_of(now));
        if (!picture_changed(phase) || !canvas_->ready())
            return;  // a frame that finds the image still being read goes with the next
        picture_.draw(*canvas_, display, phase, redraw_);
        schedule_.presented(now);
        redraw_ = false;
    }

    std::unique_ptr<FrameClock> clock_;
    bool virtual_clock_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<WindowCanvas> canvas_;
    int64_t ahead_until_ = 0;  // the end of a delay that ran ahead of the clock
    int signal_fd_ = -1;
    // How the display's events can be waited for: poll() on its connection
    // (X11); SDL's own wait (Wayland); none come but the program's own
    // (offscreen, dummy); or polled every few milliseconds.
    enum class Events { ON_DESCRIPTOR, SDL_WAIT, ONLY_PUSHED, UNWATCHED } events_ = Events::UNWATCHED;
    int display_fd_ = -1;
    WindowKeys keys_;
    InputQueue waiting_;
    WindowPicture picture_;
    FrameSchedule schedule_;
    bool redraw_ = false;
};

}  // namespace

std::unique_ptr<Host> make_window_host(const LaunchOptions& options)
{
    return make_window_host(std::make_unique<RealClock>(), options);
}

std::unique_ptr<Host> make_window_host(std::unique_ptr<FrameClock> clock, const LaunchOptions& options)
{
    return std::make_unique<WindowHost>(std::move(clock), options);
}

void set_window_wait_hook(std::function<void(WindowWait)> hook) { wait_hook = std::move(hook); }

WindowSurface read_window_surface() { return open_window ? open_window->read_surface() : WindowSurface{}; }

BlinkPhase window_blink_phase() { return open_window ? open_window->phase() : BlinkPhase{true, true}; }

void resize_window(int width, int height)
{
    if (open_window && open_window->window())
        SDL_SetWindowSize(open_window->window(), width, height);
}

bool window_full_screen()
{
    return open_window && open_window->window() && (SDL_GetWindowFlags(open_window->window()) & SDL_WINDOW_FULLSCREEN);
}
