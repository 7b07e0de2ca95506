// kitty graphics commands: transmit and place, delete.
#include "kitty_graphics.h"

#include "common/base64.h"

#include <cstdio>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t CHUNK = 4096;

std::vector<uint8_t> deflated(const uint8_t* bytes, std::size_t count)
{
    uLongf size = compressBound(static_cast<uLong>(count));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes, static_cast<uLong>(count), 1) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// One command whose payload may run over several chunks: the keys go with the first.
void append_command(std::string& out, const std::string& keys, const uint8_t* rgb, std::size_t count)
{
    const std::vector<uint8_t> data = deflated(rgb, count);
    const std::string payload = base64(data.data(), data.size());
    for (std::size_t at = 0; at < payload.size() || at == 0; at += CHUNK) {
        const bool last = at + CHUNK >= payload.size();
        out += "\x1b_G";
        if (at == 0)
            out += keys + ",";
        out += last ? "m=0;" : "m=1;";
        out.append(payload, at, CHUNK);
        out += "\x1b\\";
        if (payload.empty())
            break;
    }
}

}  // namespace

void append_kitty_delete(std::string& out, uint32_t id)
{
    char command[64];
    std::snprintf(command, sizeof command, "\x1b_Ga=d,d=I,i=%u,q=2\x1b\\", static_cast<unsigned>(id));
    out += command;
}

void append_kitty_image(std::string& out, uint32_t id, const uint8_t* rgb, int width, int height,
                        const KittyPlace& place)
{
    // kitty keeps the memory of an image sent again under its id until it
    // runs out and drops the oldest images: the old one is freed first.
    append_kitty_delete(out, id);
    char keys[160];
    std::snprintf(keys, sizeof keys, "\x1b[%d;%dH", place.row + 1, place.column + 1);
    out += keys;
    std::snprintf(keys, sizeof keys, "a=T,i=%u,p=1,q=2,C=1,f=24,o=z,s=%d,v=%d,X=%d,Y=%d", static_cast<unsigned>(id),
                  width, height, place.x_offset, place.y_offset);
    append_command(out, keys, rgb, std::size_t{3} * width * height);
}
