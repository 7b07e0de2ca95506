// The window host: the model shown as the VGA's 720x400 picture in an SDL2
// window (window_blit.h), keys typed there handed on as PC keys
// (window_keys.h).
//
// The picture is the text-mode rasterizer's (raster.h), so a window frame
// is the PNG preview of the same state pixel for pixel. Frames follow the
// model's own clock (clock.h) and the frame schedule: at a wait point the
// current model is drawn if it or the blink phase changed and this frame
// has not been drawn yet; nothing waits for the display's refresh.
// Alt+Enter switches full screen (the desktop's size, the picture centred
// at the largest whole factor) on and off; it reaches the program as no key.
#pragma once
#include "common/clock.h"
#include "common/command_line.h"
#include "host.h"

#include <memory>

// The window host on the real frame clock, shaped by the launch options
// (scale, full screen, 4:3); exits with a message when no window can be opened.
std::unique_ptr<Host> make_window_host(const LaunchOptions& options = {});
// The window host on a clock of the caller's (tests: a virtual clock).
std::unique_ptr<Host> make_window_host(std::unique_ptr<FrameClock> clock, const LaunchOptions& options = {});
