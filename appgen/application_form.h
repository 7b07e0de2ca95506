// The membership application: nineteen labels and answers on two pages,
// and the application file "DrEL.APP".
#pragma once

#include "console.h"

struct ApplicationForm {
    FieldString labels[20];  // indexed 1 to 19
    FieldString answers[20];
};

extern ApplicationForm application_form;

// Read answers 1 to 11 on the first page.
void fill_page_one();
// Read answers 12 to 19 on the second page.
void fill_page_two();
// Write "DrEL.APP"; a failure stops the program.
void write_application_file();
