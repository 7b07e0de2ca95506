// kitty graphics commands: transmit and place, delete; the PNG files they carry.
#include "kitty_graphics.h"

#include "common/base64.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t CHUNK = 4096;

void append_be32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// A PNG chunk: its length, type, data and the CRC of type and data.
void append_chunk(std::string& out, const char type[4], const uint8_t* data, std::size_t size)
{
    append_be32(out, static_cast<uint32_t>(size));
    const std::size_t at = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    append_be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(size + 4))));
}

}  // namespace

std::string palette_png(const uint8_t* numbers, int width, int height,
                        const std::array<std::array<uint8_t, 3>, 16>& colours)
{
    // Scanlines of 4 bits a pixel, each after its filter byte: a line the
    // same as the one above (the picture scaled up) is filter "up", all zeros.
    const std::size_t stride = (static_cast<std::size_t>(width) + 1) / 2;
    std::vector<uint8_t> lines((stride + 1) * height);
    uint8_t* to = lines.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = numbers + static_cast<std::size_t>(y) * width;
        if (y > 0 && std::memcmp(line, line - width, static_cast<std::size_t>(width)) == 0) {
            *to = 2;
            to += stride + 1;
            continue;
        }
        *to++ = 0;
        for (int x = 0; x < width; x += 2)
            *to++ = static_cast<uint8_t>(line[x] << 4 | (x + 1 < width ? line[x + 1] : 0));
    }
    uLongf size = compressBound(static_cast<uLong>(lines.size()));
    std::vector<uint8_t> deflated(size);
    if (compress2(deflated.data(), &size, lines.data(), static_cast<uLong>(lines.size()), 1) != Z_OK)
        return {};

    std::string png("\x89PNG\r\n\x1a\n", 8);
    uint8_t header[13] = {};
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * k));
        header[4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * k));
    }
    header[8] = 4;  // bits a pixel
    header[9] = 3;  // colour type: palette
    append_chunk(png, "IHDR", header, sizeof header);
    uint8_t palette[48];
    for (int n = 0; n < 16; ++n)
        std::memcpy(palette + 3 * n, colours[n].data(), 3);
    append_chunk(png, "PLTE", palette, sizeof palette);
    append_chunk(png, "IDAT", deflated.data(), size);
    append_chunk(png, "IEND", nullptr, 0);
    return png;
}

void append_kitty_delete(std::string& out, uint32_t id)
{
    char command[64];
    std::snprintf(command, sizeof command, "\x1b_Ga=d,d=I,i=%u,q=2\x1b\\", static_cast<unsigned>(id));
    out += command;
}

void append_kitty_image(std::string& out, uint32_t id, const std::string& png, const KittyPlace& place)
{
    // kitty keeps the memory of an image sent again under its id until it
    // runs out and drops the oldest images: the old one is freed first.
    append_kitty_delete(out, id);
    char keys[200];
    std::snprintf(keys, sizeof keys, "\x1b[%d;%dH", place.row + 1, place.column + 1);
    out += keys;
    int length = std::snprintf(keys, sizeof keys, "a=T,i=%u,p=1,q=2,C=1,f=100,X=%d,Y=%d", static_cast<unsigned>(id),
                               place.x_offset, place.y_offset);
    if (place.columns > 0 && place.rows > 0)
        std::snprintf(keys + length, sizeof keys - static_cast<std::size_t>(length), ",c=%d,r=%d", place.columns,
                      place.rows);
    // The payload runs over chunks of 4096: the keys go with the first.
    const std::string payload = base64(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    for (std::size_t at = 0; at < payload.size() || at == 0; at += CHUNK) {
        out += "\x1b_G";
        if (at == 0)
            out += std::string(keys) + ",";
        out += at + CHUNK >= payload.size() ? "m=0;" : "m=1;";
        out.append(payload, at, CHUNK);
        out += "\x1b\\";
        if (payload.empty())
            break;
    }
}
