// How far each drum note had faded when the next note on its channel (or a
// note cut) stopped it, over one play of a module up to its loop.
//
// A drum is a sample that plays once (no loop). Playing follows the order
// list, jumps (Bxx), breaks (Dxx) and speed and tempo (Fxx) until a
// position is reached a second time. A DrumCut names the drum note (order
// position, row, channel, sample) and what stopped it (the sample number
// of the next note, 0 for a cut by effect or volume), and gives its level
// then: the sample's envelope at the point reached, over its peak, scaled
// by any volume change since the note began (0 when it had already ended).
#pragma once

#include "module_file.h"

#include <vector>

struct DrumCut {
    int position = 0;
    int row = 0;
    int channel = 0;  // 0 to 3
    int sample = 0;   // 1 to 31
    int next_sample = 0;
    double seconds = 0;  // from the drum note to what stopped it
    double level = 0;
};

// Every drum note that something stopped before the end of its sample.
std::vector<DrumCut> drum_cuts(const ModuleFile& module);

// The playback rate of a sample played at an Amiga period (NTSC clock, as trackers use).
double period_rate(int period);

// The sample's envelope, the largest magnitude within 20 ms of a point, over the sample's peak.
double envelope_at(const ModuleSample& sample, double position, double rate);
