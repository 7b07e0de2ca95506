// The application form: answers 1-11 on the first page (ten 16-dot boxes
// from column 61, then the internet address from column 48), answers 12-19
// on the second (two questions of four lines from column 48). Each answer
// follows its label and ": " in "DrEL.APP", one CR LF line each.
#include "application_form.h"

#include "text_files.h"
#include "keyboard.h"

namespace {

constexpr const char* LABELS[20] = {
    "",           "Handle",       "Real Name",   "Phone Number", "City/State", "Birthdate",  "Position",
    "Experience", "Years BBSing", "Affiliations", "Past Affils", "Internet Address",
    "Why Join 1", "Why Join 2",   "Why Join 3",  "Why Join 4",   "Can Do 1",   "Can Do 2",   "Can Do 3",
    "Can Do 4",
};

// A form with its labels set and every answer empty.
ApplicationForm make_form()
{
    ApplicationForm form;
    for (int k = 1; k <= 19; ++k)
        form.labels[k] = field_string(LABELS[k]);
    return form;
}

// Start a page: light grey text and the visible underline cursor.
void begin_page()
{
    set_text_colour(7);
    set_cursor_shape(6, 7);
}

}  // namespace

ApplicationForm application_form = make_form();

void fill_page_one()
{
    begin_page();
    for (int k = 1; k <= 10; ++k) {
        set_cursor_pos(61, static_cast<uint8_t>(k + 4));
        application_form.answers[k] = read_line();
    }
    set_cursor_pos(48, 16);
    application_form.answers[11] = read_line();
}

void fill_page_two()
{
    begin_page();
    for (int k = 1; k <= 4; ++k) {
        set_cursor_pos(48, static_cast<uint8_t>(k + 6));
        application_form.answers[k + 11] = read_line();
    }
    for (int k = 1; k <= 4; ++k) {
        set_cursor_pos(48, static_cast<uint8_t>(k + 11));
        application_form.answers[k + 15] = read_line();
    }
}

void write_application_file()
{
    TextFile file;
    text_file_create(file, "DrEL.APP");
    for (int k = 1; k <= 19; ++k) {
        text_file_write(file, application_form.labels[k].view());
        text_file_write(file, ": ");
        text_file_write(file, application_form.answers[k].view());
        text_file_write(file, "\r\n");
        text_file_check(file);
    }
    text_file_close(file);
}
