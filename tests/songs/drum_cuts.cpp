// Walks a module row by row and tick by tick as a player does, keeping per
// channel the drum note sounding (its sample, start time, rate and start
// volume) and the channel volume as Cxx and Axy change it; a new note, a
// note cut (ECx) or a volume of 0 ends the drum note and records its level.
#include "drum_cuts.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace {

// Start is in seconds and rate in sample bytes per second, so elapsed time times rate gives the
// point reached in the data.
struct Sounding {
    bool active = false;
    int position = 0, row = 0, sample = 0;
    double start = 0, rate = 0;
    int start_volume = 0;
};

// The volume outlives the drum note, since later cells can change it while the drum sounds.
struct Channel {
    Sounding drum;
    int volume = 0;
};

// Sample numbers count from 1; 0 means the channel has not taken a sample yet.
bool is_drum(const ModuleFile& m, int sample)
{
    return sample >= 1 && sample <= 31 && m.samples[static_cast<std::size_t>(sample - 1)].loop_length == 0 &&
           !m.samples[static_cast<std::size_t>(sample - 1)].data.empty();
}

// End the drum note on a channel at a time, recording its level if the sample had not ended.
void stop(const ModuleFile& m, Channel& ch, int channel, double now, int next_sample, std::vector<DrumCut>& out)
{
    if (!ch.drum.active)
        return;
    // Cleared before the tests below, so a note that ran out or began at volume 0 is dropped and
    // cannot be recorded by a later stop.
    ch.drum.active = false;
    const ModuleSample& s = m.samples[static_cast<std::size_t>(ch.drum.sample - 1)];
    const double position = (now - ch.drum.start) * ch.drum.rate;
    if (position >= static_cast<double>(s.data.size()) || ch.drum.start_volume == 0)
        return;
    DrumCut cut{ch.drum.position, ch.drum.row, channel, ch.drum.sample, next_sample, now - ch.drum.start, 0};
    // A drum begun at volume 64 and now at 32 has its envelope halved; the test above keeps the
    // divisor from being 0.
    cut.level = envelope_at(s, position, ch.drum.rate) * ch.volume / ch.drum.start_volume;
    out.push_back(cut);
}

}  // namespace

double period_rate(int period)
{
    // Period 428 gives 7159090.5 / 856, about 8363 Hz.
    return period > 0 ? 7159090.5 / (2.0 * period) : 0.0;
}

double envelope_at(const ModuleSample& sample, double position, double rate)
{
    int peak = 0, near = 0;
    const std::size_t from = static_cast<std::size_t>(std::max(0.0, position));
    // The window only looks forward from the point: at 8363 Hz it spans 168 samples, fewer near
    // the end of the data.
    const std::size_t to = std::min(sample.data.size(), from + static_cast<std::size_t>(rate * 0.02) + 1);
    for (std::size_t i = 0; i < sample.data.size(); ++i) {
        const int v = std::abs(static_cast<int>(sample.data[i]));
        peak = std::max(peak, v);
        if (i >= from && i < to)
            near = std::max(near, v);
    }
    return peak > 0 ? static_cast<double>(near) / peak : 0.0;
}

std::vector<DrumCut> drum_cuts(const ModuleFile& m)
{
    std::vector<DrumCut> out;
    std::array<Channel, 4> channels{};
    std::array<int, 4> sample_of{};  // the sample each channel last took
    std::set<std::pair<int, int>> seen;
    int speed = 6, tempo = 125, position = 0, row = 0;
    double now = 0;
    // The set holds each row played, so a song that jumps back ends the walk; running past the
    // order list ends it too.
    while (position < static_cast<int>(m.order.size()) && seen.insert({position, row}).second) {
        const ModuleRow& cells = m.patterns[static_cast<std::size_t>(m.order[static_cast<std::size_t>(position)])][static_cast<std::size_t>(row)];
        // Speed and tempo are taken from all four cells first, because the tick length and the
        // cuts below depend on them.
        for (const ModuleCell& c : cells)
            if (c.effect == 0xF && c.param > 0)
                (c.param < 32 ? speed : tempo) = c.param;
        // Tempo 125 gives 0.02 s a tick, so a row at speed 6 lasts 0.12 s.
        const double tick = 2.5 / tempo;
        int next_position = position, next_row = row + 1;
        for (int ch = 0; ch < 4; ++ch) {
            const ModuleCell& c = cells[static_cast<std::size_t>(ch)];
            Channel& state = channels[static_cast<std::size_t>(ch)];
            // Effects 3 and 5 slide towards the period given, so the drum already sounding goes
            // on.
            const bool note = c.period && c.effect != 3 && c.effect != 5;
            int& sample = sample_of[static_cast<std::size_t>(ch)];
            // This must come before the volume changes below, or the old drum would be measured at
            // the new note's volume.
            if (note)
                stop(m, state, ch, now, c.instrument ? c.instrument : sample, out);
            if (c.instrument) {
                sample = c.instrument;
                state.volume = m.samples[static_cast<std::size_t>(c.instrument - 1)].volume;
            }
            if (c.effect == 0xC)
                state.volume = std::min(c.param, 64);
            // Cxx has been applied by now, so the start volume includes it.
            if (note && is_drum(m, sample))
                state.drum = {true, position, row, sample, now, period_rate(c.period), state.volume};
            if (c.effect == 0xC && state.volume == 0)
                stop(m, state, ch, now, 0, out);
            // EC3 cuts three ticks into the row; a tick at or past the speed never comes.
            if (c.effect == 0xE && (c.param >> 4) == 0xC && (c.param & 15) < speed)
                stop(m, state, ch, now + (c.param & 15) * tick, 0, out);
            if (c.effect == 0xA) {
                const int step = (c.param >> 4) ? (c.param >> 4) : -(c.param & 15);
                // The slide skips tick 0: A04 at speed 6 lowers the volume by 20.
                for (int t = 1; t < speed; ++t) {
                    state.volume = std::clamp(state.volume + step, 0, 64);
                    if (state.volume == 0)
                        stop(m, state, ch, now + t * tick, 0, out);
                }
            }
            if (c.effect == 0xB)
                next_position = c.param, next_row = 0;
            // The parameter's digits are read as decimal, so D32 goes to row 32.
            if (c.effect == 0xD)
                next_position = position + 1, next_row = (c.param >> 4) * 10 + (c.param & 15);
        }
        now += speed * tick;
        if (next_row >= 64)
            ++next_position, next_row = 0;
        position = next_position;
        row = next_row;
    }
    // Drums still sounding here are not reported, as nothing stopped them.
    return out;
}
