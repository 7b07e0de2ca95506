// The request form on the form image: answers 1-8 typed in the right-hand
// boxes, the art type chosen with the arrow keys in the left panel, then
// the pay and the preferred artist. Each answer follows its prompt in
// "drel.req", one CR LF line each.
#include "request_form.h"

#include "text_files.h"
#include "keyboard.h"

RequestForm request_form;

namespace {

constexpr const char* PROMPTS[12] = {
    "",           "handle: ", "bbs name: ", "bbs sysop: ", "bbs number: ", "bbs software: ",
    "info 1: ",   "info 2: ", "info 3: ",   "art type: ",  "will pay: ",   "preferred artist: ",
};

struct ArtType {
    uint8_t marker_column;
    uint8_t marker_row;
    const char* answer;
};

// Options 1-8: down the left column, then down the right one.
constexpr ArtType ART_TYPES[9] = {
    {0, 0, ""},         {6, 14, "25 line logo"}, {6, 15, "25+ line ansi"}, {6, 16, "ascii"}, {6, 17, "lit"},
    {21, 14, "vga"},    {21, 15, "rip"},         {21, 16, "loader"},       {21, 17, "other"},
};

constexpr uint8_t MARKER = 254;

uint8_t art_type;
uint8_t marker_column;
uint8_t marker_row;

// Overwrite the marker with itself in black.
void erase_marker()
{
    set_text_colour(0);
    set_cursor_pos(marker_column, marker_row);
    write_char(MARKER);
}

// Move the marker to an option and draw it in light cyan.
void draw_marker(uint8_t option)
{
    art_type = option;
    marker_column = ART_TYPES[option].marker_column;
    marker_row = ART_TYPES[option].marker_row;
    set_cursor_pos(marker_column, marker_row);
    set_text_colour(11);
    write_char(MARKER);
}

}  // namespace

void init_request_prompts()
{
    for (int k = 1; k <= 11; ++k)
        request_form.prompts[k] = field_string(PROMPTS[k]);
}

void fill_request_form()
{
    set_cursor_shape(6, 7);
    for (int k = 1; k <= 8; ++k) {
        set_cursor_pos(37, static_cast<uint8_t>(k <= 6 ? 3 * k + 1 : k + 13));
        set_text_colour(11);
        request_form.answers[k] = read_line();
    }
    request_form.answers[9] = field_string(ART_TYPES[select_art_type()].answer);
    set_cursor_shape(6, 7);
    set_cursor_pos(28, 19);
    request_form.answers[10] = read_line();
    set_cursor_pos(4, 21);
    request_form.answers[11] = read_line();
}

uint8_t select_art_type()
{
    art_type = 1;
    marker_column = 6;
    marker_row = 14;
    set_cursor_pos(marker_column, marker_row);
    write_char(MARKER);
    set_cursor_shape(7, 0);
    uint8_t scan = read_scan_code();
    for (;;) {
        if (scan == SCAN_UP) {
            erase_marker();
            draw_marker(art_type == 1 ? 8 : static_cast<uint8_t>(art_type - 1));
        } else if (scan == SCAN_DOWN) {
            erase_marker();
            draw_marker(art_type == 8 ? 1 : static_cast<uint8_t>(art_type + 1));
        }
        scan = read_scan_code();
        if (scan == SCAN_ENTER)
            return art_type;
    }
}

void write_request_file()
{
    TextFile file;
    text_file_create(file, "drel.req");
    for (int k = 1; k <= 11; ++k) {
        text_file_write(file, request_form.prompts[k].view());
        text_file_write(file, request_form.answers[k].view());
        text_file_write(file, "\r\n");
        text_file_check(file);
    }
    text_file_close(file);
}
