// Reads "broadway.fnt" whole and loads its first half into the font the
// screen shows; codes 128-255 keep their glyphs.
#include "font_loader.h"

#include "console.h"
#include "text_files.h"

#include <cstring>

void load_font_file()
{
    FontImage font;
    read_record_file("broadway.fnt", font.glyphs);
    load_screen_font(font, 0);
}

void load_screen_font(FontImage font, uint8_t block)
{
    if (block == 0)  // the block text mode 3 displays; the model keeps no other
        std::memcpy(display.font, font.glyphs, 128 * 16);
}
