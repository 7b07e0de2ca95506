// The web host: the model shown as the VGA's 720x400 picture in a page's
// canvas, keys typed there queued as PC keys, the program compiled to
// WebAssembly with Asyncify so that its wait points return to the page.
//
// The picture is the text-mode rasterizer's (raster.h), so a canvas frame
// is the PNG preview of the same state pixel for pixel. Frames follow the
// real frame clock (clock.h): at a wait point the current model is drawn if
// it or the blink phase changed and this frame has not been drawn yet. Every
// wait sleeps in the page's event loop until its time or, for a key wait,
// until a key comes: nothing spins, and a hidden tab's throttled timers cost
// nothing. The page's script (web/page/drel.js) owns the canvas, the DOM keys
// and the audio graph; this side owns what they mean.
#pragma once
#include "host.h"

#include <memory>

// The web host on the page's clock.
std::unique_ptr<Host> make_web_host();
