// Compiles a song score into a Protracker module: reads the .song text,
// synthesises each instrument's sample and writes the module file. A fault
// in the score stops it with "FILE:LINE: message" and no output file.
#include "song.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: song_compiler SONG.song OUT.mod\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "song_compiler: %s: cannot open\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const Song song = parse_song(text.str());
        std::vector<Sample> samples(song_instruments);
        for (const Instrument& ins : song.instruments)
            samples[ins.number - 1] = synthesise(ins, song.instruments);
        // The message lines in the names of the slots after the last instrument.
        std::size_t next = 0;
        for (const Instrument& ins : song.instruments)
            next = std::max(next, static_cast<std::size_t>(ins.number));
        for (const std::string& line : song.messages)
            samples.at(next++).name = line;
        const std::vector<uint8_t> module = write_module(song, samples);
        const std::string temporary = std::string(argv[2]) + ".part";
        std::ofstream out(temporary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
        out.close();
        if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
            std::remove(temporary.c_str());
            std::fprintf(stderr, "song_compiler: %s: cannot write\n", argv[2]);
            return 1;
        }
    } catch (const SongError& e) {
        if (e.line)
            std::fprintf(stderr, "song_compiler: %s:%d: %s\n", argv[1], e.line, e.what());
        else
            std::fprintf(stderr, "song_compiler: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
