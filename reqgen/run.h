// The request generator's run: its screens in order, from the first step
// to the exit code.
#pragma once

int reqgen_run();
