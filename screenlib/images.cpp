// Crunched screen images decoded straight into the screen buffer.
//
// The decoder keeps the current attribute, the row start and the write
// position, the two positions as byte offsets from the destination. Every
// cell written goes through the clip: only cells that lie inside
// display.screen_buffer are stored, so a stream of any bytes and any length
// writes nothing outside the buffer and reads nothing past its length.
#include "images.h"

#include "console.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace {

constexpr std::size_t ROW_BYTES = SCREEN_COLUMNS * 2;

// Count the bytes of the screen buffer from a cell to the buffer's end.
std::size_t bytes_to_screen_end(const uint8_t* destination)
{
    const uint8_t* begin = display.screen_buffer;
    const uint8_t* end = display.screen_buffer + SCREEN_BYTES;
    if (std::less<const uint8_t*>{}(destination, begin) || !std::less<const uint8_t*>{}(destination, end))
        return 0;
    return static_cast<std::size_t>(end - destination);
}

// Write count cells of one character from a byte offset, clipped at the limit.
void fill_cells(uint8_t* destination, std::size_t at, std::size_t count, std::size_t limit, uint8_t character,
                uint8_t attribute)
{
    if (at >= limit)
        return;
    const std::size_t end = at + count * 2 < limit ? at + count * 2 : limit;
    for (std::size_t i = at; i + 1 < end; i += 2) {
        destination[i] = character;
        destination[i + 1] = attribute;
    }
}

}  // namespace

void uncrunch_image(const uint8_t* source, uint8_t* destination, uint16_t length)
{
    if (length == 0)
        return;
    const std::size_t limit = bytes_to_screen_end(destination);
    uint8_t attribute = 0;
    std::size_t row_start = 0;
    std::size_t write = 0;
    std::size_t read = 0;

    while (read < length) {
        const uint8_t code = source[read++];
        if (code < 16) {
            attribute = static_cast<uint8_t>((attribute & 0xF0) | code);
        } else if (code < 24) {
            attribute = static_cast<uint8_t>((attribute & 0x8F) | ((code - 16) << 4));
        } else if (code == 24) {
            row_start += ROW_BYTES;
            write = row_start;
        } else if (code == 25) {
            // A run cut off by the end of the stream is not drawn at all.
            if (length - read < 1)
                return;
            const std::size_t count = std::size_t{source[read++]} + 1;
            fill_cells(destination, write, count, limit, ' ', attribute);
            write += count * 2;
        } else if (code == 26) {
            if (length - read < 2)
                return;
            const std::size_t count = std::size_t{source[read]} + 1;
            const uint8_t character = source[read + 1];
            read += 2;
            fill_cells(destination, write, count, limit, character, attribute);
            write += count * 2;
        } else if (code == 27) {
            attribute ^= 0x80;
        } else if (code >= 32) {
            fill_cells(destination, write, 1, limit, code, attribute);
            write += 2;
        }
        // Codes 28-31 do nothing.
    }
}

void decode_image(const CrunchedImage& image) { uncrunch_image(image.stream, display.screen_buffer, image.length); }
