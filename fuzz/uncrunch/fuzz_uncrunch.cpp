// Decodes the input as a crunched stream into the model's screen buffer.
// The stream is the fuzzer's own exact-size copy, so ASan catches a read past
// the length; the rest of the display model, filled with a pattern, must be
// unchanged afterwards, which catches a write past the screen buffer into the
// struct it lives in.
#include "console.h"
#include "images.h"

#include <cstdlib>
#include <cstring>

Display display;

namespace {

constexpr uint8_t PATTERN = 0xA5;

// Stop if any byte of the display model outside the screen buffer changed.
void check_rest_of_display()
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&display);
    for (std::size_t i = sizeof display.screen_buffer; i < sizeof display; ++i)
        if (bytes[i] != PATTERN)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const auto length = static_cast<uint16_t>(size > 65535 ? 65535 : size);
    std::memset(&display, PATTERN, sizeof display);
    uncrunch_image(data, display.screen_buffer, length);
    check_rest_of_display();

    if (size >= 2) {
        const std::size_t cell = (std::size_t{data[0]} << 8 | data[1]) % (SCREEN_COLUMNS * SCREEN_ROWS);
        std::memset(&display, PATTERN, sizeof display);
        uncrunch_image(data + 2, display.screen_buffer + cell * 2, static_cast<uint16_t>(length - 2));
        check_rest_of_display();
    }
    return 0;
}
