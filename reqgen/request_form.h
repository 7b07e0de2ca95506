// The art request form: eleven prompts and answers, the art-type selector,
// and the request file "drel.req".
#pragma once

#include "console.h"

struct RequestForm {
    FieldString prompts[12];  // indexed 1 to 11
    FieldString answers[12];
};

extern RequestForm request_form;

// Set the eleven prompts of the request file.
void init_request_prompts();
// Read the eleven answers on the form image.
void fill_request_form();
// Run the art-type selector and return the chosen option, 1 to 8.
uint8_t select_art_type();
// Write "drel.req"; a failure stops the program.
void write_request_file();
