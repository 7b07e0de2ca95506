// The window host: the model shown as the VGA's 720x400 picture in an SDL2
// window, keys typed there queued as PC keys.
//
// The picture is the text-mode rasterizer's (raster.h), so a window frame
// is the PNG preview of the same state pixel for pixel. The window scales
// it by the largest whole factor that fits, nearest-neighbour, centred on
// black. Frames follow the model's own clock (clock.h): at a wait point the
// current model is drawn if it or the blink phase changed and this frame has
// not been drawn yet; nothing waits for the display's refresh. Blinking
// cells toggle every 16 frames, the cursor every 8.
#pragma once

#include "clock.h"
#include "host.h"
#include "raster.h"

#include <functional>
#include <memory>
#include <vector>

// The window host on the real frame clock; exits with a message when no
// window can be opened.
std::unique_ptr<Host> make_window_host();
// The window host on a clock of the caller's (tests: a virtual clock).
std::unique_ptr<Host> make_window_host(std::unique_ptr<FrameClock> clock);

// Test hooks, for the window host that is open.
enum class WindowWait { RETRACE, KEY_POLL, KEY_WAIT, DELAY };
// Call a function at every wait point, after input is taken and the frame drawn.
void set_window_wait_hook(std::function<void(WindowWait)> hook);
// The whole window surface read back as RGB, row-major.
struct WindowSurface {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
WindowSurface read_window_surface();
// The blink phase the picture in the window was drawn with.
BlinkPhase window_blink_phase();
// Resize the window as a user would.
void resize_window(int width, int height);
