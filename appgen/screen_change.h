// appgen's change of screen: every screen after the first comes in through
// solid blue.
#pragma once

#include "images.h"

// Fade to solid blue, decode a new image on a cleared screen, fade back.
void change_screen(const CrunchedImage& image);
