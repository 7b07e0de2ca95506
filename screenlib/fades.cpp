// Palette capture and fades, with the 16-bit arithmetic of the original:
// a result outside its 16-bit range is run-time error 215, a DAC value
// outside 0-255 run-time error 201. Only the low 6 bits of a value reach
// the DAC.
#include "fades.h"

#include "failure.h"

#include <cstring>

Palette saved_palette;
int16_t fade_level = 0;

namespace {

// Check a signed 16-bit result.
int32_t signed_16(int32_t value)
{
    if (value < -32768 || value > 32767)
        run_time_error(ERROR_ARITHMETIC_OVERFLOW);
    return value;
}

// Write one DAC value after the range check of a byte.
void write_dac(std::size_t index, int32_t value)
{
    if (value < 0 || value > 255)
        run_time_error(ERROR_RANGE_CHECK);
    display.dac[index] = static_cast<uint8_t>(value & 0x3F);
}

enum class Blend { LEVEL, COLOUR };

// Run the 64 steps of a fade from one level to another.
void fade(Blend blend, int16_t first, int16_t last, const int16_t target[3], int16_t step_delay)
{
    const int16_t step = first < last ? 1 : -1;
    fade_level = first;
    for (;;) {
        wait_retrace();
        if (blend == Blend::LEVEL)
            apply_palette_level(static_cast<uint8_t>(fade_level));
        else
            apply_palette_blend(target[0], target[1], target[2], fade_level);
        delay_ms(step_delay);
        if (fade_level == last)
            return;
        fade_level = static_cast<int16_t>(fade_level + step);
    }
}

}  // namespace

void capture_palette(Palette& palette) { std::memcpy(palette.levels, display.dac, PALETTE_BYTES); }

void wait_retrace()
{
    while (!in_vertical_retrace()) {
    }
    while (in_vertical_retrace()) {
    }
}

void apply_palette_level(uint8_t level)
{
    for (std::size_t i = 0; i < PALETTE_BYTES; ++i) {
        const uint32_t product = uint32_t{saved_palette.levels[i]} * level;  // at most 255 * 255: no overflow
        write_dac(i, static_cast<int32_t>(product / 63));
    }
}

void apply_palette_blend(int16_t red, int16_t green, int16_t blue, int16_t level)
{
    const int16_t target[3] = {red, green, blue};
    for (std::size_t i = 0; i < PALETTE_BYTES; ++i) {
        const int32_t saved = saved_palette.levels[i];
        const int32_t difference = signed_16(target[i % 3] - saved);
        const int32_t product = signed_16(difference * level);
        write_dac(i, signed_16(saved + product / 63));  // the quotient truncates toward zero
    }
}

void fade_out(int16_t step_delay) { fade(Blend::LEVEL, 63, 0, nullptr, step_delay); }

void fade_in(int16_t step_delay) { fade(Blend::LEVEL, 0, 63, nullptr, step_delay); }

void fade_to_colour(uint8_t red, uint8_t green, uint8_t blue, int16_t step_delay)
{
    const int16_t target[3] = {red, green, blue};
    fade(Blend::COLOUR, 0, 63, target, step_delay);
}

void fade_from_colour(uint8_t red, uint8_t green, uint8_t blue, int16_t step_delay)
{
    const int16_t target[3] = {red, green, blue};
    fade(Blend::COLOUR, 63, 0, target, step_delay);
}
