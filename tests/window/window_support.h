// Helpers for the window host's tests: a fresh console on a window host,
// keys typed into the window as SDL events, and the window's picture taken
// back to 720x400 at the scale the window size allows.
#pragma once

#include "console.h"
#include "window/window.h"
#include "window/window_test_hooks.h"
#include "raster.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// A key as a keyboard gives it: a key press and the text it types, if any.
struct TypedKey {
    SDL_Keycode sym;
    Uint16 mod = KMOD_NONE;
    const char* text = nullptr;
};

inline TypedKey letter(char c) { return {static_cast<SDL_Keycode>(c), KMOD_NONE, nullptr}; }

// Push the events of one key press into the window's queue.
inline void push_key(const TypedKey& key)
{
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.state = SDL_PRESSED;
    down.key.keysym.sym = key.sym;
    down.key.keysym.scancode = SDL_GetScancodeFromKey(key.sym);
    down.key.keysym.mod = key.mod;
    SDL_PushEvent(&down);
    if (key.text) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        SDL_strlcpy(text.text.text, key.text, sizeof text.text.text);
        SDL_PushEvent(&text);
    }
}

// The keys that type a string of printable ASCII.
inline std::vector<TypedKey> typed_text(const std::string& text)
{
    static std::deque<std::string> storage;  // the keys point into it; a deque never moves its strings
    std::vector<TypedKey> keys;
    for (char c : text) {
        storage.push_back(std::string(1, c));
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        keys.push_back({static_cast<SDL_Keycode>(lower), std::isupper(static_cast<unsigned char>(c)) ? Uint16{KMOD_LSHIFT} : Uint16{KMOD_NONE},
                        storage.back().c_str()});
    }
    return keys;
}

// Open a window host on a clock and start a fresh mode 3 console on it.
inline std::unique_ptr<Host> window_console(std::unique_ptr<FrameClock> clock, const LaunchOptions& options = {})
{
    std::unique_ptr<Host> window = make_window_host(std::move(clock), options);
    set_host(window.get());
    console_init();
    return window;
}

// The 720x400 picture in the window: checks that the window shows it at
// the largest whole scale that fits, centred, every pixel a square block,
// black around it.
inline std::vector<uint8_t> window_picture(int expected_scale = 0)
{
    const WindowSurface surface = read_window_surface();
    std::vector<uint8_t> picture(RASTER_BYTES);
    const int scale = std::max(1, std::min(surface.width / RASTER_WIDTH, surface.height / RASTER_HEIGHT));
    if (expected_scale) {
        EXPECT_EQ(scale, expected_scale);
    }
    const int left = (surface.width - RASTER_WIDTH * scale) / 2, top = (surface.height - RASTER_HEIGHT * scale) / 2;
    int wrong = 0;
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x) {
            const uint8_t* at = surface.rgb.data() + (std::size_t(y) * surface.width + x) * 3;
            const int px = (x - left) / scale, py = (y - top) / scale;
            const bool inside = x >= left && y >= top && px < RASTER_WIDTH && py < RASTER_HEIGHT;
            if (!inside) {
                wrong += at[0] || at[1] || at[2];
                continue;
            }
            uint8_t* out = picture.data() + (std::size_t(py) * RASTER_WIDTH + px) * 3;
            if ((x - left) % scale == 0 && (y - top) % scale == 0)
                std::copy(at, at + 3, out);
            else
                wrong += !std::equal(at, at + 3, out);
        }
    EXPECT_EQ(wrong, 0) << "pixels that are not black around the picture or not part of a square block";
    return picture;
}

// The 720x400 picture in a window in the 4:3 shape: checks that it fills a
// centred box of 4:3 whose height is a whole number of lines, each surface
// pixel the picture pixel of its nearest column, black around it; below
// two lines a line, square pixels at factor 1.
inline std::vector<uint8_t> aspect_window_picture(int expected_line_scale)
{
    if (expected_line_scale < 2)
        return window_picture(1);  // 4:3 at 400 lines would drop columns
    const WindowSurface surface = read_window_surface();
    std::vector<uint8_t> picture(RASTER_BYTES);
    const int scale = expected_line_scale, height = RASTER_HEIGHT * scale, width = (height * 4 + 1) / 3;
    const int left = (surface.width - width) / 2, top = (surface.height - height) / 2;
    std::vector<bool> seen(std::size_t{RASTER_WIDTH} * RASTER_HEIGHT);
    int wrong = 0;
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x) {
            const uint8_t* at = surface.rgb.data() + (std::size_t(y) * surface.width + x) * 3;
            if (x < left || y < top || x >= left + width || y >= top + height) {
                wrong += at[0] || at[1] || at[2];
                continue;
            }
            const int px = (x - left) * RASTER_WIDTH / width, py = (y - top) / scale;
            const std::size_t index = std::size_t(py) * RASTER_WIDTH + px;
            uint8_t* out = picture.data() + index * 3;
            if (!seen[index])
                std::copy(at, at + 3, out);
            else
                wrong += !std::equal(at, at + 3, out);
            seen[index] = true;
        }
    EXPECT_EQ(wrong, 0) << "pixels that are not black around the box or not their column's";
    return picture;
}

// The rasterizer's picture of the model as it is now, in the window's blink phase.
inline std::vector<uint8_t> model_picture()
{
    std::vector<uint8_t> picture(RASTER_BYTES);
    rasterize(display, window_blink_phase(), std::span<uint8_t, RASTER_BYTES>(picture.data(), RASTER_BYTES));
    return picture;
}

// How many pixels two pictures differ in.
inline int differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int count = 0;
    for (std::size_t i = 0; i + 2 < std::min(a.size(), b.size()); i += 3)
        count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return count + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size())) / 3;
}
