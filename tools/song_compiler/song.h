// A song as its score describes it, and the instrument samples made from it.
//
// A Song holds the header (title, artist, tempo in beats per minute, speed
// in ticks per row), up to 31 instrument recipes, the patterns by number
// and the order list. A pattern is 64 rows of 4 cells; a cell holds a note
// (0 for none, 1 to 36 for C-1 to B-3 in Protracker octaves), an
// instrument number (0 for none, 1 to 31), an effect and its parameter.
// A Sample is signed 8-bit data at the rate it was made at (8363 Hz for
// note C-2 for pitched sounds; a drum's own note's rate), with a loop given
// in bytes (loop_length 0 for a sound that plays once).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

constexpr int song_channels = 4;
constexpr int song_rows = 64;
constexpr int song_instruments = 31;
constexpr int song_max_patterns = 64;
constexpr int song_max_order = 128;
constexpr double sample_rate = 8363.0;

struct Cell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

using Row = std::array<Cell, song_channels>;
using Pattern = std::array<Row, song_rows>;

struct Instrument {
    int number = 0;
    std::string recipe;
    std::string name;
    std::map<std::string, std::string> params;
    int line = 0;
};

struct Song {
    std::string title;
    std::string artist;
    int tempo = 125;
    int speed = 6;
    std::vector<Instrument> instruments;
    std::map<int, Pattern> patterns;
    std::vector<int> order;
    // Text lines (the credits, the licence) for the names of the instrument
    // slots after the last instrument, as trackers show them.
    std::vector<std::string> messages;
};

struct Sample {
    std::string name;
    std::vector<int8_t> data;
    int volume = 64;
    std::size_t loop_start = 0;
    std::size_t loop_length = 0;
    double rate = sample_rate;
};

// A fault in the score, with the line it was found on (0 for the whole file).
struct SongError : std::runtime_error {
    int line;
    SongError(int at, const std::string& what) : std::runtime_error(what), line(at) {}
};

// Parse a score; throw SongError on the first fault.
Song parse_song(const std::string& text);

// Synthesise the sample an instrument recipe describes (all: the song's
// instruments, which a layer may name); throw SongError on bad parameters.
Sample synthesise(const Instrument& instrument, const std::vector<Instrument>& all);

// Lay out a Protracker "M.K." module from a song and its 31 samples.
std::vector<uint8_t> write_module(const Song& song, const std::vector<Sample>& samples);

// The Protracker period of a note 1 to 36 (C-1 to B-3) at finetune 0.
int note_period(int note);

// Read a note such as C-2, C#2 or --- into 1 to 36 (0 for ---); throw SongError otherwise.
int parse_note(const std::string& word, int line);
