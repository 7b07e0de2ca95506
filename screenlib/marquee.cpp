// The marquee writes the screen buffer directly: each step shifts the
// stretch one cell left (cells keep their own attribute) and puts the next
// message character, in the settings' attribute, into the last column.
#include "marquee.h"

#include "console.h"
#include "failure.h"
#include "keyboard.h"

#include <cstring>

namespace {

uint8_t scrolling_row = 0;

// The marquee's row, for as long as it scrolls.
class ScrollingRow {
public:
    explicit ScrollingRow(uint8_t row) { scrolling_row = row; }
    ~ScrollingRow() { scrolling_row = 0; }
    ScrollingRow(const ScrollingRow&) = delete;
    ScrollingRow& operator=(const ScrollingRow&) = delete;
};

}  // namespace

uint8_t marquee_row() { return scrolling_row; }

uint8_t run_marquee(const MarqueeSettings& settings)
{
    if (settings.row < 1 || settings.row > SCREEN_ROWS || settings.first_column < 1 ||
        settings.first_column > SCREEN_COLUMNS || settings.last_column < 1 || settings.last_column > SCREEN_COLUMNS ||
        settings.message.empty() || settings.message.size() > 255)
        run_time_error(ERROR_RANGE_CHECK);

    const ScrollingRow scrolling(settings.row);
    uint8_t* row = display.screen_buffer + (settings.row - 1) * 160;
    const std::size_t length = settings.message.size();
    std::size_t index = 1;
    for (;;) {
        // The row changes right at the start of a retrace.
        while (in_vertical_retrace()) {
        }
        while (!in_vertical_retrace()) {
        }
        if (settings.first_column < settings.last_column)
            std::memmove(row + (settings.first_column - 1) * 2, row + settings.first_column * 2,
                         static_cast<std::size_t>(settings.last_column - settings.first_column) * 2);
        row[(settings.last_column - 1) * 2] = static_cast<uint8_t>(settings.message[index - 1]);
        row[(settings.last_column - 1) * 2 + 1] = settings.attribute;
        index = index % length + 1;
        if (settings.step_delay != 0)
            delay_ms(settings.step_delay);
        if (key_pressed())
            return settings.reads_key ? read_key() : 0;
    }
}
