// The frame encoder on any two displays, terminal sizes and colour modes:
// from a fresh mode 3 screen, the input builds a first display and
// terminal size, then edits for a second (cells, palette entries, cursor,
// blink frame, size). The bytes from nothing to the first frame, then from
// the first to the second, are replayed on libvterm, which must show each
// frame; the bytes stay within a full repaint's bound, and a frame with no
// change sends none.
#include "frame_oracle.h"
#include "model_edits.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>

namespace {

// Worst case of one frame: every cell with both colours in truecolor and a
// three-byte glyph, a cursor move per row, and the clearing of the terminal.
constexpr std::size_t FRAME_BYTE_BOUND = SCREEN_COLUMNS * SCREEN_ROWS * 48 + 256 * 64 + 4096;

// Apply a few edits the input picks to the model, its terminal size and frame.
void edit(FuzzedDataProvider& input, Display& model, int& columns, int& rows, int64_t& frame)
{
    for (int edits = input.ConsumeIntegralInRange(0, 24); edits > 0 && input.remaining_bytes() > 0; --edits) {
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: {  // a run of cells
            const int first = input.ConsumeIntegralInRange(0, SCREEN_COLUMNS * SCREEN_ROWS - 1);
            const int length = input.ConsumeIntegralInRange(1, SCREEN_COLUMNS * SCREEN_ROWS - first);
            const uint8_t character = input.ConsumeIntegral<uint8_t>(), attribute = input.ConsumeIntegral<uint8_t>();
            for (int cell = first; cell < first + length; ++cell) {
                model.screen_buffer[cell * 2] = static_cast<uint8_t>(character + cell);
                model.screen_buffer[cell * 2 + 1] = attribute;
            }
            break;
        }
        case 1:
            model.dac[input.ConsumeIntegralInRange<std::size_t>(0, PALETTE_BYTES - 1)] =
                input.ConsumeIntegralInRange<uint8_t>(0, 63);
            break;
        case 2:
            model.cursor_column = input.ConsumeIntegralInRange<uint8_t>(1, 80);
            model.cursor_row = input.ConsumeIntegralInRange<uint8_t>(1, 25);
            break;
        case 3:
            model.cursor_start = input.ConsumeIntegralInRange<uint8_t>(0, 7);
            model.cursor_end = input.ConsumeIntegralInRange<uint8_t>(0, 7);
            break;
        case 4:
            frame += input.ConsumeIntegralInRange(0, 64);
            break;
        default:
            columns = input.ConsumeIntegralInRange(1, 200);
            rows = input.ConsumeIntegralInRange(1, 70);
            break;
        }
    }
}

// Encode the step from shown to next, replay it, and stop if the terminal shows otherwise.
void replay(VirtualTerminal& terminal, const FrameSnapshot& shown, FrameSnapshot& next, ColourMode mode,
            bool synchronized)
{
    std::string bytes;
    encode_frame(shown, next, mode, synchronized, bytes);
    if (bytes.size() > FRAME_BYTE_BOUND)
        std::abort();
    terminal.resize(next.columns, next.rows);
    terminal.feed(bytes);
    const std::string difference = frame_difference(terminal, next, mode);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto mode = static_cast<ColourMode>(input.ConsumeIntegralInRange(0, 2));
    const bool synchronized = input.ConsumeBool();
    Display model = fresh_screen();
    int columns = 80, rows = 25;
    int64_t frame = 0;
    edit(input, model, columns, rows, frame);
    FrameSnapshot unknown, first, second;
    take_snapshot(model, columns, rows, frame, first);
    VirtualTerminal terminal(columns, rows);
    replay(terminal, unknown, first, mode, synchronized);

    edit(input, model, columns, rows, frame);
    take_snapshot(model, columns, rows, frame, second);
    replay(terminal, first, second, mode, synchronized);

    FrameSnapshot again = second;
    std::string bytes;
    encode_frame(second, again, mode, synchronized, bytes);
    if (!bytes.empty())
        std::abort();
    return 0;
}
