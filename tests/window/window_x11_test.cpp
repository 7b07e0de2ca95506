// The window host on a real X server (an Xvfb of the test's own): the
// picture drawn into memory the server shares is not drawn into again
// before the server has read the last frame from it.
#include "window_support.h"

// Xlib's own Display type would clash with the model's.
#define Display XlibDisplay
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Display

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb BLUE{0, 0, 170}, RED{170, 0, 0}, GREEN{0, 170, 0};

// An Xvfb on a display number it picks itself; ended with the test.
class Xvfb {
public:
    Xvfb()
    {
        int numbers[2];
        if (pipe(numbers) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(numbers[0]);
            const std::string fd = std::to_string(numbers[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(numbers[1]);
        std::string number;
        pollfd wait{numbers[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&wait, 1, 60'000) > 0 && read(numbers[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(numbers[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }
    void stop() const { kill(pid_, SIGSTOP); }
    void go_on() const { kill(pid_, SIGCONT); }

private:
    pid_t pid_ = -1;
    std::string name_;
};

void fill_screen(uint8_t attribute)
{
    for (std::size_t i = 0; i < SCREEN_BYTES; i += 2) {
        display.screen_buffer[i] = ' ';
        display.screen_buffer[i + 1] = attribute;
    }
}

void next_frame() { host().delay(15); }

// The centre pixel of the window's own image.
Rgb drawn_centre()
{
    const WindowSurface surface = read_window_surface();
    const std::size_t at = 3 * (std::size_t(surface.height / 2) * surface.width + surface.width / 2);
    return {surface.rgb[at], surface.rgb[at + 1], surface.rgb[at + 2]};
}

// The centre pixel of the screen as the server shows it (the window is centred on it).
Rgb shown_centre(XlibDisplay* x)
{
    const int width = DisplayWidth(x, 0), height = DisplayHeight(x, 0);
    XImage* image = XGetImage(x, RootWindow(x, 0), width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
}

// Draw frames until the server shows a colour at the screen's centre.
void frames_until_shown(XlibDisplay* x, const Rgb& colour)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown_centre(x) != colour) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window never showed the frame";
        next_frame();
    }
}

// Guards against a frame drawn into the shared image while the server may
// still be copying the one before (a torn or mixed frame): with the server
// stopped, the frame sent last is never confirmed read, so a newer one must
// wait, and it comes once the server goes on.
TEST(WindowX11, NoFrameDrawnWhileTheServerReadsTheLast)
{
    Xvfb server;
    if (server.name().empty())
        GTEST_SKIP() << "no Xvfb to run the window on";
    setenv("DISPLAY", server.name().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    XlibDisplay* x = XOpenDisplay(server.name().c_str());
    ASSERT_NE(x, nullptr);
    auto window = window_console(std::make_unique<VirtualClock>());

    fill_screen(0x10);
    ASSERT_NO_FATAL_FAILURE(frames_until_shown(x, BLUE));  // the server has read the blue frame, and said so

    server.stop();
    fill_screen(0x40);
    next_frame();  // sent; the server does not read it while stopped
    EXPECT_EQ(drawn_centre(), RED);
    fill_screen(0x20);
    for (int i = 0; i < 5; ++i)
        next_frame();
    EXPECT_EQ(drawn_centre(), RED) << "a frame drawn over one the server has not read";

    server.go_on();
    ASSERT_NO_FATAL_FAILURE(frames_until_shown(x, GREEN));
    EXPECT_EQ(drawn_centre(), GREEN);
    window.reset();
    XCloseDisplay(x);
}

}  // namespace
