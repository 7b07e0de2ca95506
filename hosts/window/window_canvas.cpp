// The window's canvases: SDL's window surface, and an X11 image that is
// sent without waiting for the server.
#include "window_canvas.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

class SdlCanvas final : public WindowCanvas {
public:
    explicit SdlCanvas(SDL_Window* window) : window_(window) {}
    SDL_Surface* surface() override { return SDL_GetWindowSurface(window_); }
    void show(const SDL_Rect* rects, int count, bool all) override
    {
        if (all)
            SDL_UpdateWindowSurface(window_);
        else if (count > 0)
            SDL_UpdateWindowSurfaceRects(window_, rects, count);
    }

private:
    SDL_Window* window_;
};

// Set while an attachment of shared memory is tried: the server refuses it when it is not local.
bool attach_failed = false;
int note_attach_error(::Display*, XErrorEvent*)
{
    attach_failed = true;
    return 0;
}

// The window's pixels as SDL's RGB888 lie in memory: one 32-bit word, in this machine's byte order.
constexpr int HOST_BYTE_ORDER = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// The image lives on a connection of the canvas's own: SDL reads its own
// connection and drops the server's completion events, and the completions
// here wake nothing; they are read when the next frame is due.
class X11Canvas final : public WindowCanvas {
public:
    X11Canvas(SDL_Window* window, ::Display* x, ::Window xwindow, Visual* visual, int depth)
        : window_(window), x_(x), xwindow_(xwindow), visual_(visual), depth_(depth),
          gc_(XCreateGC(x, xwindow, 0, nullptr)),
          shared_(ImageByteOrder(x) == HOST_BYTE_ORDER && XShmQueryExtension(x)),
          completion_(shared_ ? XShmGetEventBase(x) + ShmCompletion : -1)
    {
    }
    ~X11Canvas() override
    {
        release();
        XFreeGC(x_, gc_);
        XCloseDisplay(x_);  // waits until the server has taken every request
    }

    SDL_Surface* surface() override
    {
        int width = 0, height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        if (surface_ && width == surface_->w && height == surface_->h)
            return surface_;
        release();
        if (width > 0 && height > 0)
            make(width, height);
        return surface_;
    }

    bool ready() override
    {
        if (!reading_)
            return true;
        take_completions();
        return !reading_;
    }

    void show(const SDL_Rect* rects, int count, bool all) override
    {
        if (!image_)
            return;
        const SDL_Rect whole{0, 0, image_->width, image_->height};
        if (all) {
            rects = &whole;
            count = 1;
        }
        for (int i = 0; i < count; ++i) {
            const SDL_Rect& r = rects[i];
            // The server takes requests in order: the last put's completion tells of all of them.
            const bool last = i == count - 1;
            if (attached_)
                XShmPutImage(x_, xwindow_, gc_, image_, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                             static_cast<unsigned>(r.h), last ? True : False);
            else
                XPutImage(x_, xwindow_, gc_, image_, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                          static_cast<unsigned>(r.h));
        }
        // A put the server refused would send no completion, but its error ends the program (Xlib's handler).
        if (attached_ && count > 0)
            reading_ = true;
        XFlush(x_);  // sent, not waited for
    }

private:
    // Read the completions that have come, without waiting for any.
    void take_completions()
    {
        while (XEventsQueued(x_, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
            if (event.type == completion_ && attached_ &&
                reinterpret_cast<const XShmCompletionEvent&>(event).shmseg == segment_.shmseg)
                reading_ = false;
        }
    }

    void make(int width, int height)
    {
        if (shared_ && !make_shared(width, height))
            shared_ = false;  // a remote server: the pixels go in the requests
        if (!shared_) {
            image_ = XCreateImage(x_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
            if (!image_)
                return;
            image_->byte_order = HOST_BYTE_ORDER;  // Xlib turns the words round for a server of the other order
            image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line), height));
            if (!image_->data) {
                XDestroyImage(image_);
                image_ = nullptr;
                return;
            }
        }
        surface_ = SDL_CreateRGBSurfaceWithFormatFrom(image_->data, width, height, 32, image_->bytes_per_line,
                                                      SDL_PIXELFORMAT_RGB888);
    }

    bool make_shared(int width, int height)
    {
        image_ = XShmCreateImage(x_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image_)
            return false;
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
        segment_.shmaddr = segment_.shmid >= 0 ? static_cast<char*>(shmat(segment_.shmid, nullptr, 0)) : nullptr;
        if (segment_.shmaddr == reinterpret_cast<char*>(-1))
            segment_.shmaddr = nullptr;
        bool attached = false;
        if (segment_.shmaddr) {
            segment_.readOnly = False;
            attach_failed = false;
            XErrorHandler given = XSetErrorHandler(note_attach_error);
            XShmAttach(x_, &segment_);
            XSync(x_, False);  // the one wait: whether the server could attach
            XSetErrorHandler(given);
            attached = !attach_failed;
        }
        if (segment_.shmid >= 0)
            shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides let go
        if (!attached) {
            if (segment_.shmaddr)
                shmdt(segment_.shmaddr);
            XDestroyImage(image_);
            image_ = nullptr;
            segment_ = {};
            return false;
        }
        image_->data = segment_.shmaddr;
        attached_ = true;
        return true;
    }

    // The server lets go of the segment when it takes the detach; nothing waits for that.
    void release()
    {
        if (surface_)
            SDL_FreeSurface(surface_);
        surface_ = nullptr;
        if (!image_)
            return;
        if (attached_) {
            XShmDetach(x_, &segment_);
            image_->data = nullptr;
            XDestroyImage(image_);
            shmdt(segment_.shmaddr);
            segment_ = {};
            attached_ = false;
        } else {
            XDestroyImage(image_);  // frees the pixels too
        }
        image_ = nullptr;
    }

    SDL_Window* window_;
    ::Display* x_;
    ::Window xwindow_;
    Visual* visual_;
    int depth_;
    GC gc_;
    bool shared_;
    int completion_;  // the event type of the server's word that it has read an image
    bool attached_ = false;
    bool reading_ = false;  // an update is sent whose completion has not come
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    SDL_Surface* surface_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowCanvas> make_sdl_canvas(SDL_Window* window) { return std::make_unique<SdlCanvas>(window); }

// Whether the display keeps pixels of a depth in 32-bit words.
bool words_of_32_bits(::Display* x, int depth)
{
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(x, &count);
    bool found = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            found = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    return found;
}

std::unique_ptr<WindowCanvas> make_x11_canvas(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) || !attributes.visual)
        return nullptr;
    ::Display* x = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!x)
        return nullptr;
    // The pixels as SDL's RGB888: 32 bits, red, green and blue in bytes 2, 1, 0. SDL gives a
    // DirectColor window (its choice where there is one) a colour map that passes them as they are.
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(x, VisualIDMask, &wanted, &count);
    const bool fits = found && count > 0 && (found->c_class == TrueColor || found->c_class == DirectColor) && attributes.depth == 24 &&
                      found->red_mask == 0xFF0000 && found->green_mask == 0xFF00 && found->blue_mask == 0xFF &&
                      words_of_32_bits(x, attributes.depth);
    Visual* visual = fits ? found->visual : nullptr;
    if (found)
        XFree(found);
    if (!visual) {
        XCloseDisplay(x);
        return nullptr;
    }
    return std::make_unique<X11Canvas>(window, x, info.info.x11.window, visual, attributes.depth);
}
