// Reads arbitrary bytes as a drop file, a CTerm reply and a caller's telnet
// stream (in chunks the input picks), and checks what must always hold: a
// parse either succeeds or names its problem; a reply's numbers and a
// window size are in range; the telnet filter never
// makes data, gives the same data however the stream is cut, and gives
// back exactly what escape_telnet_output sent.
#include "door/cterm.h"
#include "door/drop_file.h"
#include "door/telnet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string filtered(const uint8_t* data, std::size_t size, std::size_t chunk)
{
    TelnetInput input;
    std::string out;
    for (std::size_t at = 0; at < size; at += chunk)
        input.filter(data + at, at + chunk <= size ? chunk : size - at, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t chunk = 1 + data[0] % 16;
    data += 1;
    size -= 1;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const DropFileReading reading = parse_drop_file(text);
    if (reading.ok != reading.error.empty())
        std::abort();
    (void)is_cterm_attributes(text);
    // A reply is taken only with its numbers in range: font slots 0-255, a free one from 1, sizes 1-255.
    if (const auto state = parse_font_state(text)) {
        if (text.back() != 'n' || state->first_free_slot < 1 || state->first_free_slot > 255)
            std::abort();
        for (const int slot : state->selected)
            if (slot < 0 || slot > 255)
                std::abort();
    }
    if (const auto position = position_of_report(text);
        position && (position->row < 1 || position->row > 255 || position->column < 1 || position->column > 255 ||
                     text.back() != 'R'))
        std::abort();
    TelnetInput sized;
    std::string ignored;
    sized.filter(data, size, ignored);
    if (sized.window_rows() < 0 || sized.window_rows() > 255)
        std::abort();

    const std::string whole = filtered(data, size, size ? size : 1);
    if (whole.size() > size || filtered(data, size, chunk) != whole)
        std::abort();
    // Data without CR, escaped for the wire, comes back as it was.
    std::string plain;
    for (const char c : text)
        if (c != '\r')
            plain += c;
    std::string wire;
    escape_telnet_output(plain, wire);
    if (filtered(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), chunk) != plain)
        std::abort();
    return 0;
}
