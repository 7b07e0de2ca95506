// Fuzz the song reader: file bytes as play_module sees them after the read.
//
// Each input is checked as it stands (a short or odd image must be refused,
// never read past). A refused input is then made to fit: padded with zeros
// to at least a header and one pattern, its orders wrapped to the patterns
// present and its sample lengths cut to the bytes left, so that every input
// also reaches libxmp's loader and a few frames of mixing.
#include "player.h"

#include "host.h"

#include <xmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The host's exit hooks are not part of this run.
void add_exit_hook(void (*)()) {}

namespace {

// Load a prepared image into libxmp and mix a few frames of it.
void load_and_mix(const std::vector<uint8_t>& image)
{
    xmp_context context = xmp_create_context();
    if (context == nullptr) return;
    if (xmp_load_module_from_memory(context, image.data(), static_cast<long>(image.size())) == 0) {
        if (xmp_start_player(context, 7000, XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED | XMP_FORMAT_MONO) == 0) {
            xmp_channel_vol(context, 0, 50);
            uint8_t buffer[512];
            for (int i = 0; i < 16; ++i) xmp_play_buffer(context, buffer, sizeof buffer, 0);
            xmp_end_player(context);
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
}

// Bend an image so that its orders and sample lengths fit the bytes it has.
void fit_image(std::vector<uint8_t>& image)
{
    std::size_t patterns = (image.size() - MODULE_HEADER_SIZE) / MODULE_PATTERN_SIZE;
    for (std::size_t order = 952; order < 952 + 128; ++order)
        image[order] = static_cast<uint8_t>(image[order] % patterns);
    std::size_t left = image.size() - MODULE_HEADER_SIZE - patterns * MODULE_PATTERN_SIZE;
    for (std::size_t instrument = 0; instrument < 31; ++instrument) {
        uint8_t* length = &image[20 + instrument * 30 + 22];
        std::size_t words = std::min<std::size_t>(length[0] * 256u + length[1], left / 2);
        length[0] = static_cast<uint8_t>(words >> 8);
        length[1] = static_cast<uint8_t>(words & 0xFF);
        left -= 2 * words;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const uint8_t effects_switch = size % 2;
    std::vector<uint8_t> image(data, data + size);
    if (prepare_module_image(image, effects_switch) == PLAY_OK) {
        load_and_mix(image);
        return 0;
    }
    std::vector<uint8_t> fitted(data, data + size);
    fitted.resize(std::max(size, MODULE_HEADER_SIZE + MODULE_PATTERN_SIZE));
    fit_image(fitted);
    if (prepare_module_image(fitted, effects_switch) != PLAY_OK) __builtin_trap();  // fitted must pass
    load_and_mix(fitted);
    return 0;
}
