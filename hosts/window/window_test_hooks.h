// Test hooks into the window host that is open.
#pragma once
#include "raster.h"

#include <cstdint>
#include <functional>
#include <vector>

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
// Whether the window is full screen.
bool window_full_screen();
