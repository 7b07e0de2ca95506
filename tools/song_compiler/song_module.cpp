// Lays out a 4-channel 31-instrument Protracker module: a 1084-byte header
// (20-byte title, 31 instrument records of 30 bytes, song length, restart
// byte, 128-entry order table, "M.K."), then every pattern from 0 to the
// highest one the order list plays, 1024 bytes each (64 rows of 4 cells of
// 4 bytes), then the sample data in instrument order. Lengths and loop
// points are big-endian counts of 2-byte words. The song's speed and tempo
// go into row 0 of the first pattern played, as F effects on channels that
// have no effect there.
#include "song.h"

#include <algorithm>

namespace {

const int periods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

void put_text(std::vector<uint8_t>& out, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void put_word(std::vector<uint8_t>& out, std::size_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Put speed and tempo effects into free effect slots of row 0.
Pattern with_timing(Pattern pattern, const Song& song)
{
    const uint8_t wanted[2] = {static_cast<uint8_t>(song.speed), static_cast<uint8_t>(song.tempo)};
    int next = 0;
    for (Cell& cell : pattern[0]) {
        if (next < 2 && cell.effect == 0 && cell.param == 0) {
            cell.effect = 0xF;
            cell.param = wanted[next++];
        }
    }
    if (next < 2)
        throw SongError(0, "row 0 of the first pattern needs two channels without an effect for speed and tempo");
    return pattern;
}

}  // namespace

int note_period(int note)
{
    return note >= 1 && note <= 36 ? periods[note - 1] : 0;
}

std::vector<uint8_t> write_module(const Song& song, const std::vector<Sample>& samples)
{
    std::vector<uint8_t> out;
    put_text(out, song.title, 20);
    for (int i = 0; i < song_instruments; ++i) {
        const Sample empty;
        const Sample& s = i < static_cast<int>(samples.size()) ? samples[i] : empty;
        put_text(out, s.name, 22);
        put_word(out, s.data.size() / 2);
        out.push_back(0);  // finetune
        out.push_back(static_cast<uint8_t>(s.volume));
        if (s.loop_length) {
            put_word(out, s.loop_start / 2);
            put_word(out, s.loop_length / 2);
        } else {
            put_word(out, 0);
            put_word(out, 1);
        }
    }
    out.push_back(static_cast<uint8_t>(song.order.size()));
    out.push_back(127);
    const int patterns = *std::max_element(song.order.begin(), song.order.end()) + 1;
    for (int i = 0; i < song_max_order; ++i)
        out.push_back(i < static_cast<int>(song.order.size()) ? static_cast<uint8_t>(song.order[i]) : 0);
    put_text(out, "M.K.", 4);

    for (int p = 0; p < patterns; ++p) {
        auto it = song.patterns.find(p);
        Pattern pattern = it != song.patterns.end() ? it->second : Pattern{};
        if (p == song.order.front())
            pattern = with_timing(pattern, song);
        for (const Row& row : pattern) {
            for (const Cell& c : row) {
                const int period = note_period(c.note);
                out.push_back(static_cast<uint8_t>((c.instrument & 0xF0) | (period >> 8)));
                out.push_back(static_cast<uint8_t>(period & 0xFF));
                out.push_back(static_cast<uint8_t>(((c.instrument & 0x0F) << 4) | c.effect));
                out.push_back(c.param);
            }
        }
    }
    for (const Sample& s : samples)
        for (int8_t v : s.data)
            out.push_back(static_cast<uint8_t>(v));
    return out;
}
