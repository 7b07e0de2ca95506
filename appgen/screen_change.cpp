// appgen's change of screen, hidden behind solid blue (red 0, green 0,
// blue 63) with 5 ms fade steps.
#include "screen_change.h"

#include "console.h"
#include "fades.h"

void change_screen(const CrunchedImage& image)
{
    fade_to_colour(0, 0, 63, 5);
    clear_screen();
    decode_image(image);
    fade_from_colour(0, 0, 63, 5);
}
