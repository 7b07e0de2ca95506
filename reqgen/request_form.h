// The art request form: eleven prompts and answers, the art-type selector,
// and the request file "drel.req".
#pragma once

#include "console.h"

struct RequestForm {
    FieldString prompts[12];  // indexed 1 to 11
    FieldString answers[12];
};

extern RequestForm request_form;

void init_request_prompts();
void fill_request_form();
uint8_t select_art_type();
void write_request_file();
