// The trackers' own players run on a module file: openmpt123 and xmp
// loading it (and what they said), and openmpt123 rendering it to a WAV
// file at 44100 Hz, 16-bit stereo, with its default full Amiga panning.
#pragma once

#include <string>

struct PlayerReport {
    int status = -1;   // the exit status
    std::string said;  // stdout and stderr together
};

// openmpt123 --info on a module.
PlayerReport openmpt_info(const std::string& module);

// xmp --load-only on a module, verbosely, so that loader warnings show.
PlayerReport xmp_load(const std::string& module);

// Render a module once through to a WAV file with openmpt123; true when it did.
bool openmpt_render(const std::string& module, const std::string& wav);

// A module file with every looped sample silenced: only the drums sound.
bool write_drums_only(const std::string& module, const std::string& out);
