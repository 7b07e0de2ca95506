// Where the window's picture is drawn, and how drawn lines reach the screen.
//
// SDL's window surface (Wayland, the offscreen driver) waits for the X
// server's reply after every update under X11: a round trip, and a
// wake-up, each frame. Under X11 the picture is drawn instead into an
// image of its own, in memory shared with the server where it is local
// (MIT-SHM), and each update only sends its requests: nothing waits for
// the server but the creation of an image (at the start and after a resize).
// Shared memory is not drawn into again before the server says it has read
// the last update from it: a frame that finds it still being read is left
// for the next, which shows both frames' changes.
#pragma once
#include <SDL.h>

#include <memory>

class WindowCanvas {
public:
    virtual ~WindowCanvas() = default;
    // The surface to draw on, the window's size; null when there is none.
    virtual SDL_Surface* surface() = 0;
    // Show what was drawn: the whole surface, or the rectangles given.
    virtual void show(const SDL_Rect* rects, int count, bool all) = 0;
    // Whether the surface may be drawn on now; false while the display
    // still reads the last update from it. Never waits.
    virtual bool ready() { return true; }
};

// SDL's window surface.
std::unique_ptr<WindowCanvas> make_sdl_canvas(SDL_Window* window);
// An image of the window's own, on a connection of its own to the window's
// X11 display, where the window's visual is 24-bit TrueColor or DirectColor with pixels
// of 32 bits; null elsewhere (then SDL's surface serves).
std::unique_ptr<WindowCanvas> make_x11_canvas(SDL_Window* window);
