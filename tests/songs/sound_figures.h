// Figures of rendered sound: a 16-bit PCM WAV file read into samples
// between -1 and 1, and its peak, RMS, left/right balance and the highest
// frequency that still carries real energy.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<double> samples;  // interleaved, -1 to 1
};

struct Loudness {
    double peak = 0;      // largest magnitude, 0 to 1
    double rms_db = 0;    // RMS of all samples, dB below full scale
    double balance_db = 0;  // RMS of the left channel over the right, in dB
};

// Read a 16-bit PCM WAV file; nothing when it is not one.
std::optional<Sound> read_wav(const std::string& path);

// Peak, RMS and balance of a stereo sound (balance 0 for mono).
Loudness loudness(const Sound& sound);

// The highest frequency whose level in the averaged spectrum of the
// channels' mean is within `range_db` of the strongest frequency.
double highest_frequency(const std::vector<double>& mono, int rate, double range_db);

// The mean of a sound's channels.
std::vector<double> mono(const Sound& sound);
