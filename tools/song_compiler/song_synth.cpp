// Turns an instrument recipe into a sample.
//
// Drums (kick, snare, hihat) are one-shot sounds that fade to silence, made
// at the rate of the note they are written to play at (`note`, E-3 unless
// given: 21056 Hz, so a hat keeps its highs up to 10 kHz). Pitched recipes
// are made at 8363 Hz for note C-2.
// Pitched recipes (bass, lead, pad, chip) are built so that their loop is
// exactly periodic: the loop holds a whole number of cycles of every
// oscillator (and of the lead's vibrato), and envelopes only move before the
// loop starts, so the sound can sustain for as long as a note is held
// without a click where it wraps. Tones are sums of harmonics below half the
// sample rate, each weighted by a resonant two-pole low-pass response, so
// "filtered saw" means the harmonics a filter would leave. A pitched recipe's
// `octave` says which octave note C-2 sounds in (4: C-2 is middle C,
// 261.3 Hz, a cycle of 32 samples; 3 doubles the cycle, and so on).
#include "song.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace {

constexpr double pi = 3.14159265358979323846;

struct Recipe {
    const char* name;
    bool one_shot;  // a drum: made at the rate of the note it plays at
    std::set<std::string> keys;
    std::function<std::vector<double>(const Instrument&, Sample&)> make;
};

// Read a numeric parameter, or its default, and check its range.
double param(const Instrument& ins, const std::string& key, double fallback, double low, double high)
{
    auto it = ins.params.find(key);
    if (it == ins.params.end())
        return fallback;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || *end != '\0' || !std::isfinite(v))
        throw SongError(ins.line, "parameter " + key + " is not a number: " + it->second);
    if (v < low || v > high)
        throw SongError(ins.line, "parameter " + key + " must be " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

// Read a word parameter that must be one of the given choices.
std::string choice(const Instrument& ins, const std::string& key, const std::string& fallback,
                   std::initializer_list<const char*> allowed)
{
    auto it = ins.params.find(key);
    if (it == ins.params.end())
        return fallback;
    for (const char* a : allowed)
        if (it->second == a)
            return it->second;
    throw SongError(ins.line, "parameter " + key + " has no choice '" + it->second + "'");
}

// A repeatable noise source, so a build gives the same bytes every time.
struct Noise {
    uint32_t state;
};

double next_noise(Noise& n)
{
    n.state = n.state * 1664525u + 1013904223u;
    return static_cast<double>(n.state >> 8) / 8388608.0 - 1.0;
}

std::size_t seconds(double s, double rate = sample_rate)
{
    return static_cast<std::size_t>(std::lround(s * rate));
}

// The magnitude of a resonant two-pole low-pass filter at a frequency.
double lowpass(double f, double cutoff, double resonance)
{
    const double x = f / cutoff;
    const double q = 0.7071 + resonance * 6.0;
    return 1.0 / std::sqrt((1 - x * x) * (1 - x * x) + (x / q) * (x / q));
}

// The amplitude of harmonic k of a wave shape before filtering.
double harmonic(const std::string& wave, int k, double width)
{
    if (wave == "saw")
        return 1.0 / k;
    if (wave == "square")
        return (k % 2) ? 1.0 / k : 0.0;
    if (wave == "triangle")
        return (k % 2) ? ((k % 4 == 1) ? 1.0 : -1.0) / (k * k) : 0.0;
    return std::sin(pi * k * width) / k;  // pulse
}

int cycle_of(const Instrument& ins)
{
    const int octave = static_cast<int>(param(ins, "octave", 4, 1, 6));
    return 32 << (4 - std::min(octave, 4)) >> (std::max(octave, 4) - 4);
}

// Round a wanted loop length up to whole cycles.
std::size_t loop_cycles(const Instrument& ins, int cycle, double fallback)
{
    const double s = param(ins, "loop", fallback, 0.01, 4.0);
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(s * sample_rate / cycle)));
}

std::vector<double> make_kick(const Instrument& ins, Sample& s)
{
    const double rate = s.rate;
    const double start = param(ins, "start", 150, 20, 2000), end = param(ins, "end", 45, 20, 1000);
    const double sweep = param(ins, "sweep", 0.04, 0.001, 1), decay = param(ins, "decay", 0.15, 0.005, 2);
    const double click = param(ins, "click", 0.2, 0, 1), drive = param(ins, "drive", 1, 1, 10);
    std::vector<double> out(seconds(param(ins, "length", 0.35, 0.02, 3), rate));
    Noise noise{0x4B1Cu};
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i / rate;
        const double f = end + (start - end) * std::exp(-t / sweep);
        double v = std::sin(phase) * std::exp(-t / decay);
        v += click * next_noise(noise) * std::exp(-t / 0.003);
        out[i] = std::tanh(v * drive) / std::tanh(drive);
        phase += 2 * pi * f / rate;
    }
    return out;
}

std::vector<double> make_snare(const Instrument& ins, Sample& s)
{
    const double rate = s.rate;
    const double tone = param(ins, "tone", 180, 40, 2000), tone_decay = param(ins, "tone_decay", 0.05, 0.002, 1);
    const double mix = param(ins, "noise", 0.7, 0, 1), decay = param(ins, "decay", 0.12, 0.005, 2);
    const double snap = param(ins, "snap", 0.5, 0, 1);
    std::vector<double> out(seconds(param(ins, "length", 0.3, 0.02, 3), rate));
    Noise noise{0x5A4Eu + static_cast<uint32_t>(ins.number)};
    double previous = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i / rate;
        const double white = next_noise(noise);
        const double bright = white - snap * previous;  // a first difference lifts the highs
        previous = white;
        const double body = std::sin(2 * pi * tone * t) * 0.7 + std::sin(2 * pi * tone * 1.6 * t) * 0.3;
        out[i] = (1 - mix) * body * std::exp(-t / tone_decay) + mix * bright * std::exp(-t / decay);
    }
    return out;
}

std::vector<double> make_hihat(const Instrument& ins, Sample& s)
{
    const double rate = s.rate;
    const double decay = param(ins, "decay", 0.03, 0.002, 10);
    const double cutoff = param(ins, "cutoff", 2500, 50, 0.45 * rate);
    std::vector<double> out(seconds(param(ins, "length", 0.1, 0.01, 12), rate));
    Noise noise{0x4A7Au + static_cast<uint32_t>(ins.number)};
    // Two one-pole high-pass stages.
    const double a = 1.0 / (1.0 + 2 * pi * cutoff / rate);
    double x1 = 0, y1 = 0, z1 = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i / rate;
        const double x = next_noise(noise);
        const double y = a * (y1 + x - x1);
        const double z = a * (z1 + y - y1);
        x1 = x, y1 = y, z1 = z;
        out[i] = z * std::exp(-t / decay);
    }
    return out;
}

// Sum harmonics of one voice at a phase, with a filter cutoff.
double voice(const std::string& wave, double width, double phase, double f0, double cutoff, double resonance)
{
    double v = 0;
    for (int k = 1; k * f0 < sample_rate / 2 - 100; ++k) {
        const double a = harmonic(wave, k, width);
        if (a != 0)
            v += a * lowpass(k * f0, cutoff, resonance) * std::sin(k * phase);
    }
    return v;
}

std::vector<double> make_bass(const Instrument& ins, Sample& s)
{
    const std::string wave = choice(ins, "wave", "saw", {"saw", "square", "pulse"});
    const double width = param(ins, "width", 0.5, 0.05, 0.95);
    const double cutoff = param(ins, "cutoff", 500, 40, 4000), peak = param(ins, "env_cutoff", 2000, 40, 4000);
    const double env_time = param(ins, "env_time", 0.08, 0.001, 2), resonance = param(ins, "resonance", 0.2, 0, 1);
    const double decay = param(ins, "decay", 0.25, 0.001, 4), sustain = param(ins, "sustain", 0.6, 0, 1);
    const int cycle = cycle_of(ins);
    const double f0 = sample_rate / cycle;
    const std::size_t loop = loop_cycles(ins, cycle, 0.25) * cycle;
    const std::size_t head = (seconds(3 * std::max(decay, env_time)) + 1) & ~std::size_t{1};
    std::vector<double> out(head + loop);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = std::min(i, head) / sample_rate;
        const double fc = cutoff + (peak - cutoff) * std::exp(-t / env_time);
        const double amp = sustain + (1 - sustain) * std::exp(-t / decay);
        const double attack = std::min(1.0, i / (0.003 * sample_rate));
        out[i] = attack * amp * voice(wave, width, 2 * pi * static_cast<double>(i) / cycle, f0, fc, resonance);
    }
    s.loop_start = head;
    s.loop_length = loop;
    return out;
}

std::vector<double> make_lead(const Instrument& ins, Sample& s)
{
    const std::string wave = choice(ins, "wave", "pulse", {"saw", "square", "pulse", "triangle"});
    const double width = param(ins, "width", 0.25, 0.05, 0.95);
    const double cutoff = param(ins, "cutoff", 3000, 100, 4000);
    const double rate = param(ins, "vibrato", 5, 0.5, 20), depth = param(ins, "depth", 0.15, 0, 2);
    const double delay = param(ins, "delay", 0.2, 0, 2), attack = param(ins, "attack", 0.01, 0.001, 2);
    const double decay = param(ins, "decay", 0.2, 0.001, 4), sustain = param(ins, "sustain", 0.8, 0, 1);
    const int cycle = cycle_of(ins);
    const double f0 = sample_rate / cycle;
    const std::size_t loop = loop_cycles(ins, cycle, 0.4) * cycle;
    // Whole vibrato cycles in the loop keep the phase seamless where it wraps.
    const double wobbles = std::max(1.0, std::round(rate * loop / sample_rate));
    const double vib = wobbles * sample_rate / loop;
    const std::size_t head = (seconds(std::max(delay * 2, attack + 3 * decay)) + loop - 1) / loop * loop;
    const double swing = std::pow(2.0, depth / 12) - 1;
    std::vector<double> out(head + loop);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = std::min(i, head) / sample_rate, ti = i / sample_rate;
        const double fade = delay > 0 ? std::clamp((t - delay) / delay, 0.0, 1.0) : 1.0;
        const double env = std::min(1.0, t / attack) * (sustain + (1 - sustain) * std::exp(-std::max(0.0, t - attack) / decay));
        out[i] = env * voice(wave, width, phase, f0 * (1 + swing), cutoff, 0.1);
        phase += 2 * pi * f0 / sample_rate * (1 + fade * swing * std::sin(2 * pi * vib * ti));
    }
    // The head is whole loops long, so the loop starts on a vibrato zero and the phase wraps exactly.
    s.loop_start = head;
    s.loop_length = loop;
    return out;
}

// Read a chord as semitones above the note played, one hex digit each ("037" is a minor triad).
std::vector<int> chord_of(const Instrument& ins)
{
    auto it = ins.params.find("chord");
    if (it == ins.params.end())
        return {0};
    std::vector<int> notes;
    for (char c : it->second) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) || notes.size() == 6)
            throw SongError(ins.line, "chord is up to 6 hex digits of semitones, got '" + it->second + "'");
        notes.push_back(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    return notes;
}

std::vector<double> make_pad(const Instrument& ins, Sample& s)
{
    const std::string wave = choice(ins, "wave", "saw", {"saw", "square", "pulse"});
    const int voices = static_cast<int>(param(ins, "voices", 3, 1, 7));
    const double detune = param(ins, "detune", 8, 0, 50), cutoff = param(ins, "cutoff", 1500, 100, 4000);
    const double attack = param(ins, "attack", 0.3, 0.001, 3);
    const std::vector<int> notes = chord_of(ins);
    const int cycle = cycle_of(ins);
    const std::size_t cycles = loop_cycles(ins, cycle, 1.0);
    const std::size_t loop = cycles * cycle;
    const std::size_t head = (seconds(attack) + 1) & ~std::size_t{1};
    std::vector<double> out(head + loop, 0.0);
    for (int note : notes) {
        const double base = cycles * std::pow(2.0, note / 12.0);
        for (int v = 0; v < voices; ++v) {
            // Each voice gets a whole number of cycles in the loop, spread around the middle voice.
            const double cents = voices > 1 ? detune * (2.0 * v / (voices - 1) - 1.0) : 0.0;
            double n = std::round(base * std::pow(2.0, cents / 1200));
            if (voices > 1 && n == std::round(base) && cents != 0)
                n += cents > 0 ? 1 : -1;
            const double f = n * sample_rate / loop;
            const double offset = 2 * pi * (v + 0.37 * note) / voices;
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] += voice(wave, 0.5, 2 * pi * n * static_cast<double>(i % loop) / loop + offset, f, cutoff, 0.05);
        }
    }
    for (std::size_t i = 0; i < head; ++i)
        out[i] *= std::pow(static_cast<double>(i) / head, 2.0);
    s.loop_start = head;
    s.loop_length = loop;
    return out;
}

std::vector<double> make_chip(const Instrument& ins, Sample& s)
{
    const std::string wave = choice(ins, "wave", "square", {"square", "pulse", "triangle", "saw"});
    const double width = wave == "square" ? 0.5 : param(ins, "width", 0.25, 0.05, 0.95);
    const int cycle = cycle_of(ins);
    const std::size_t cycles = static_cast<std::size_t>(param(ins, "cycles", 4, 1, 64));
    std::vector<double> out(cycle * cycles);
    // A raw, unfiltered wave: the edges are the point of a chip sound.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = static_cast<double>(i % cycle) / cycle;
        if (wave == "triangle")
            out[i] = x < 0.5 ? 4 * x - 1 : 3 - 4 * x;
        else if (wave == "saw")
            out[i] = 1 - 2 * x;
        else
            out[i] = x < width ? 1.0 : -1.0;
    }
    s.loop_start = 0;
    s.loop_length = out.size();
    return out;
}

const std::set<std::string> common = {"volume", "gain", "layer", "layer_gain"};

const Recipe recipes[] = {
    {"kick", true, {"note", "gate", "start", "end", "sweep", "decay", "click", "drive", "length"}, make_kick},
    {"snare", true, {"note", "gate", "tone", "tone_decay", "noise", "decay", "snap", "length"}, make_snare},
    {"hihat", true, {"note", "gate", "decay", "cutoff", "length"}, make_hihat},
    {"bass", false, {"wave", "width", "cutoff", "env_cutoff", "env_time", "resonance", "decay", "sustain", "octave", "loop"}, make_bass},
    {"lead", false, {"wave", "width", "cutoff", "vibrato", "depth", "delay", "attack", "decay", "sustain", "octave", "loop"}, make_lead},
    {"pad", false, {"wave", "voices", "detune", "cutoff", "attack", "octave", "loop", "chord"}, make_pad},
    {"chip", false, {"wave", "width", "octave", "cycles"}, make_chip},
};

const Recipe& recipe_of(const Instrument& ins)
{
    for (const Recipe& r : recipes)
        if (ins.recipe == r.name)
            return r;
    throw SongError(ins.line, "unknown recipe '" + ins.recipe + "'");
}

// The rate a drum is made at: that of the note it is written to play at (`note`, E-3 unless given).
double one_shot_rate(const Instrument& ins)
{
    auto it = ins.params.find("note");
    const int note = parse_note(it == ins.params.end() ? "E-3" : it->second, ins.line);
    if (note == 0)
        throw SongError(ins.line, "parameter note must be a note such as E-3");
    return 3579545.25 / note_period(note);
}

// Make an instrument's wave, at the sample's rate, before it is scaled to 8 bits.
std::vector<double> raw_wave(const Instrument& ins, Sample& s)
{
    const Recipe& recipe = recipe_of(ins);
    for (const auto& [key, value] : ins.params)
        if (!recipe.keys.count(key) && !common.count(key))
            throw SongError(ins.line, ins.recipe + " has no parameter '" + key + "'");
    return recipe.make(ins, s);
}

// Mix in the one-shot instrument named by `layer`, scaled to this wave's peak times `layer_gain`.
void add_layer(const Instrument& ins, const std::vector<Instrument>& all, std::vector<double>& wave, const Sample& s)
{
    auto it = ins.params.find("layer");
    if (it == ins.params.end())
        return;
    const Instrument* other = nullptr;
    for (const Instrument& i : all)
        if (it->second.size() == 2 && std::strtol(it->second.c_str(), nullptr, 16) == i.number)
            other = &i;
    if (!other || other == &ins || other->params.count("layer"))
        throw SongError(ins.line, "layer must name another instrument without a layer, got '" + it->second + "'");
    Sample under;
    under.rate = s.rate;  // the layer is made at this sample's rate, so both play together
    std::vector<double> extra = raw_wave(*other, under);
    if (s.loop_length || under.loop_length)
        throw SongError(ins.line, "only one-shot sounds can be layered");
    double peak = 0, extra_peak = 0;
    for (double v : wave)
        peak = std::max(peak, std::fabs(v));
    for (double v : extra)
        extra_peak = std::max(extra_peak, std::fabs(v));
    const double k = extra_peak > 0 ? param(ins, "layer_gain", 1, 0, 4) * peak / extra_peak : 0;
    if (extra.size() > wave.size())
        wave.resize(extra.size(), 0.0);
    for (std::size_t i = 0; i < extra.size(); ++i)
        wave[i] += k * extra[i];
}

// End a drum early where `gate` says: a 15 ms fade from then on, so that it has died away before the next note.
void apply_gate(const Instrument& ins, std::vector<double>& wave, double rate)
{
    if (!ins.params.count("gate"))
        return;
    const std::size_t start = seconds(param(ins, "gate", 1, 0.005, 10), rate), fade = seconds(0.015, rate);
    if (start + fade >= wave.size())
        return;
    wave.resize(start + fade);
    for (std::size_t i = 0; i < fade; ++i)
        wave[start + i] *= 0.5 + 0.5 * std::cos(pi * static_cast<double>(i) / fade);
}

}  // namespace

Sample synthesise(const Instrument& ins, const std::vector<Instrument>& all)
{
    Sample s;
    s.name = ins.name;
    s.volume = static_cast<int>(param(ins, "volume", 64, 0, 64));
    const double gain = param(ins, "gain", 0.9, 0.05, 1);
    s.rate = recipe_of(ins).one_shot ? one_shot_rate(ins) : sample_rate;
    std::vector<double> wave = raw_wave(ins, s);
    add_layer(ins, all, wave, s);
    if (recipe_of(ins).one_shot)
        apply_gate(ins, wave, s.rate);
    if (wave.size() % 2)
        wave.push_back(0.0);  // lengths are counted in 2-byte words
    if (s.loop_length == 0) {
        // One-shots end in silence: a short fade, then a zero word.
        const std::size_t fade = std::min<std::size_t>(64, wave.size() / 4);
        for (std::size_t i = 0; i < fade; ++i)
            wave[wave.size() - 1 - i] *= static_cast<double>(i) / fade;
        wave[0] = wave[1] = 0.0;
    }
    if (wave.size() > 131070)
        throw SongError(ins.line, "the sample is longer than 131070 bytes");
    double peak = 0;
    for (double v : wave)
        peak = std::max(peak, std::fabs(v));
    const double scale = peak > 0 ? gain * 127.0 / peak : 0.0;
    s.data.resize(wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i)
        s.data[i] = static_cast<int8_t>(std::clamp(std::lround(wave[i] * scale), -127L, 127L));
    return s;
}
