// The PNG chunks written by hand over zlib: IHDR, acTL and fcTL/fdAT for an
// animation, IDAT, IEND.
#include "animated_png.h"

#include "common/clock.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A display frame is 1/70.086 s = 500/35043 s.
constexpr uint32_t FRAME_DELAY_NUMERATOR = 500;
constexpr uint32_t FRAME_DELAY_DENOMINATOR = 35043;

void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_u16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void put_chunk(std::vector<uint8_t>& file, const char type[4], const std::vector<uint8_t>& data)
{
    put_u32(file, static_cast<uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    const uLong crc = crc32(0, file.data() + start, static_cast<uInt>(file.size() - start));
    put_u32(file, static_cast<uint32_t>(crc));
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The smallest box holding every pixel where two pictures differ (none: 1x1 at the top left).
Box changed_box(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width, int height)
{
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (std::size_t(y) * width + x) * 3;
            if (std::memcmp(&before[at], &after[at], 3) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

// The box's rows, each after its filter byte (Up, None for the first row), compressed.
std::vector<uint8_t> compressed_rows(const std::vector<uint8_t>& rgb, int width, const Box& box)
{
    const std::size_t row_bytes = std::size_t(box.width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((row_bytes + 1) * box.height);
    for (int y = 0; y < box.height; ++y) {
        const uint8_t* row = &rgb[(std::size_t(box.y + y) * width + box.x) * 3];
        const uint8_t* above = y == 0 ? nullptr : row - std::size_t(width) * 3;
        raw.push_back(above ? 2 : 0);
        for (std::size_t i = 0; i < row_bytes; ++i)
            raw.push_back(static_cast<uint8_t>(row[i] - (above ? above[i] : 0)));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// fcTL: the frame's box and how long it shows; drawn over what was there.
std::vector<uint8_t> frame_control(uint32_t sequence, const Box& box, int frames)
{
    std::vector<uint8_t> data;
    put_u32(data, sequence);
    put_u32(data, static_cast<uint32_t>(box.width));
    put_u32(data, static_cast<uint32_t>(box.height));
    put_u32(data, static_cast<uint32_t>(box.x));
    put_u32(data, static_cast<uint32_t>(box.y));
    const uint32_t numerator = FRAME_DELAY_NUMERATOR * static_cast<uint32_t>(frames);
    if (numerator <= 0xFFFF) {
        put_u16(data, numerator);
        put_u16(data, FRAME_DELAY_DENOMINATOR);
    } else {  // longer than 131 frames: in milliseconds, rounded
        put_u16(data, static_cast<uint32_t>((static_cast<int64_t>(frames) * FRAME_NS + 500'000) / 1'000'000));
        put_u16(data, 1000);
    }
    data.push_back(0);  // dispose: leave the frame as it is
    data.push_back(0);  // blend: replace the box's pixels
    return data;
}

}  // namespace

bool write_animated_png(const std::string& path, int width, int height, const std::vector<AnimationFrame>& frames)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> file(signature, signature + 8);
    std::vector<uint8_t> header;
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, standard filters, no interlace
    put_chunk(file, "IHDR", header);
    const bool animated = frames.size() > 1;
    if (animated) {
        std::vector<uint8_t> control;
        put_u32(control, static_cast<uint32_t>(frames.size()));
        put_u32(control, 0);  // repeat endlessly
        put_chunk(file, "acTL", control);
    }
    // An animation's default image, for viewers that show no animation, is
    // its last frame, and not one of its frames.
    if (animated) {
        std::vector<uint8_t> data = compressed_rows(frames.back().rgb, width, Box{0, 0, width, height});
        if (data.empty())
            return false;
        put_chunk(file, "IDAT", data);
    }
    uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Box box = i == 0 ? Box{0, 0, width, height} : changed_box(frames[i - 1].rgb, frames[i].rgb, width, height);
        std::vector<uint8_t> data = compressed_rows(frames[i].rgb, width, box);
        if (data.empty())
            return false;
        if (!animated) {
            put_chunk(file, "IDAT", data);
            continue;
        }
        put_chunk(file, "fcTL", frame_control(sequence++, box, frames[i].frames));
        std::vector<uint8_t> numbered;
        put_u32(numbered, sequence++);
        numbered.insert(numbered.end(), data.begin(), data.end());
        put_chunk(file, "fdAT", numbered);
    }
    put_chunk(file, "IEND", {});
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}
