// Crunched screen images: a byte stream of colour codes, row breaks, runs
// and characters that decodes straight into the screen buffer.
//
// Codes: 0-15 set the foreground, 16-23 the background, 24 starts a new row
// below the row start, 25 n writes n + 1 spaces, 26 n c writes n + 1 cells of
// c, 27 toggles blink, 28-31 do nothing, 32-255 write one character. The
// decoder starts with attribute 0 at the destination and drops cells that
// fall beyond the screen buffer.
#pragma once

#include <cstdint>

struct CrunchedImage {
    const uint8_t* stream;
    uint16_t length;
};

// Decode a stream onto the screen from a cell of the screen buffer.
void uncrunch_image(const uint8_t* source, uint8_t* destination, uint16_t length);

// Decode an image onto the screen from its top-left cell.
void decode_image(const CrunchedImage& image);
