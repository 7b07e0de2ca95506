// A model source naming model headers: compiles with the model's include path.
#include "console.h"
#include "player.h"
#include "request_form.h"
