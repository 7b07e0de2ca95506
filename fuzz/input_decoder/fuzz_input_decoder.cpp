// Feeds the input decoder arbitrary bytes in arbitrary chunks, taking every
// event after each chunk, with and without the escape timeout, and checks
// that every byte is eventually taken and no event is malformed.
#include "common/input_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool headless = data[0] & 1;
    const std::size_t chunk = 1 + data[1] % 16;
    InputDecoder decoder(headless);
    for (std::size_t at = 2; at < size; at += chunk) {
        const std::size_t count = at + chunk <= size ? chunk : size - at;
        decoder.feed(data + at, count);
        const bool timeout = data[at] & 0x40;
        for (DecodedInput decoded = decoder.next(timeout); decoded.kind != DecodedInput::NONE;
             decoded = decoder.next(timeout))
            if (decoded.kind == DecodedInput::REPLY && decoded.reply.empty())
                std::abort();
    }
    // At the end of input everything left is decoded or dropped.
    while (decoder.next(true).kind != DecodedInput::NONE) {
    }
    if (decoder.holding())
        std::abort();
    return 0;
}
