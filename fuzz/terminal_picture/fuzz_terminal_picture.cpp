// The picture path on any replies and sizes: the input picks a way to ask
// for (DREL_PICTURE), the terminal's kind, its size in cells and pixels
// (TIOCGWINSZ), the bytes it answers at start (fed to the input decoder and
// the reply parser), then edits of the model, each followed by a frame.
// Checked for every input:
// - the picture is at most 5 times the screen's size and inside the text area;
// - a frame's bytes stay under a bound set by the largest picture, and are
//   printable text and ESC only (no byte the terminal would take as a control);
// - a frame with no change sends nothing.
// Memory is bounded by libFuzzer's limit: a reply never sizes an allocation.
#include "common/input_decoder.h"
#include "model_edits.h"
#include "terminal/terminal_picture.h"
#include "terminal/terminal_queries.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The largest frame: the largest picture at a byte a pixel (sixel's worst
// case is a sixel character for each column of a band in each of its 16
// colours: 16 / 6 a pixel, sent twice over for the padding), with room for the rest.
constexpr std::size_t FRAME_BYTE_BOUND = std::size_t{720 * MAX_PICTURE_SCALE} * (400 * MAX_PICTURE_SCALE + 1024) * 6 + (1 << 20);

void check_frame(const std::string& bytes)
{
    if (bytes.size() > FRAME_BYTE_BOUND)
        fail("a frame larger than the largest picture");
    for (const char c : bytes)
        if ((static_cast<uint8_t>(c) < 0x20 && c != '\x1b') || static_cast<uint8_t>(c) >= 0x7F)
            fail("a control or 8-bit byte in a picture frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    TerminalEnvironment environment;
    const char* const ways[] = {"", "pixels", "kitty", "sixel"};
    environment.picture_choice = ways[input.ConsumeIntegralInRange(0, 3)];
    const auto kind = static_cast<TerminalKind>(input.ConsumeIntegralInRange(0, static_cast<int>(TerminalKind::LINUX_CONSOLE)));
    const int columns = input.ConsumeIntegralInRange(0, 65535), rows = input.ConsumeIntegralInRange(0, 65535);
    const int window_width = input.ConsumeIntegralInRange(0, 65535), window_height = input.ConsumeIntegralInRange(0, 65535);

    const std::string replies = input.ConsumeRandomLengthString(2048);
    InputDecoder decoder{false};
    decoder.feed(reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
    TerminalFacts facts;
    for (DecodedInput decoded = decoder.next(true); decoded.kind != DecodedInput::NONE; decoded = decoder.next(true))
        if (decoded.kind == DecodedInput::REPLY)
            note_reply(facts, decoded.reply);

    bool asked = false;
    const PictureMode mode = picture_mode_for(facts, environment, kind, asked);
    if (mode == PictureMode::CELLS)
        return 0;
    TerminalPicture picture(mode, facts);
    const PixelArea area = pixel_area(facts, columns, rows, window_width, window_height);
    picture.resize(area);
    if (!picture.fits())
        return 0;
    const PictureLayout& layout = picture.layout();
    if (layout.width > 720 * MAX_PICTURE_SCALE || layout.height > 400 * MAX_PICTURE_SCALE || layout.scale > MAX_PICTURE_SCALE)
        fail("a picture larger than five times the screen");
    if (layout.left < 0 || layout.top < 0 || layout.left + layout.width > area.width ||
        layout.top + layout.height > area.height)
        fail("a picture outside the text area");

    Display model = fresh_screen();
    std::mt19937 random(input.ConsumeIntegral<uint32_t>());
    int64_t frame = 0;
    for (int frames = input.ConsumeIntegralInRange(1, 4); frames > 0; --frames) {
        for (int edits = input.ConsumeIntegralInRange(0, 8); edits > 0; --edits)
            random_edit(model, random, input.ConsumeIntegralInRange(0, RANDOM_EDIT_KINDS - 1));
        frame += input.ConsumeIntegralInRange(0, 40);
        std::string bytes;
        if (picture.changed(model, frame))
            picture.encode(model, frame, bytes);
        check_frame(bytes);
        if (picture.changed(model, frame))
            fail("a frame left a change unsent");
    }
    return 0;
}
