// The membership application: nineteen labels and answers on two pages,
// and the application file "DrEL.APP".
#pragma once

#include "console.h"

struct ApplicationForm {
    FieldString labels[20];  // indexed 1 to 19
    FieldString answers[20];
};

extern ApplicationForm application_form;

void fill_page_one();
void fill_page_two();
void write_application_file();
