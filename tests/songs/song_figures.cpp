// Prints the listening figures of built songs, as the trackers' players
// play them: song_figures MODULE...  For each module: peak, RMS and
// left/right balance of openmpt123's render; the highest frequency within
// 60 dB of the strongest one in a drums-only render; and the drum notes cut
// loudest by the next note on their channel.
#include "drum_cuts.h"
#include "module_file.h"
#include "sound_figures.h"
#include "third_party.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: song_figures MODULE...\n");
        return 2;
    }
    const std::string scratch = "/tmp/song_figures." + std::to_string(getpid());
    int status = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string path = argv[a];
        const std::optional<ModuleFile> m = read_module(read_bytes(path));
        std::optional<Sound> full, drums;
        if (m && openmpt_render(path, scratch + ".wav"))
            full = read_wav(scratch + ".wav");
        if (m && write_drums_only(path, scratch + ".mod") && openmpt_render(scratch + ".mod", scratch + ".drums.wav"))
            drums = read_wav(scratch + ".drums.wav");
        for (const char* suffix : {".wav", ".mod", ".drums.wav"})
            std::remove((scratch + suffix).c_str());
        if (!m || !full || !drums) {
            std::fprintf(stderr, "song_figures: %s: cannot read or render it\n", path.c_str());
            status = 1;
            continue;
        }
        const Loudness l = loudness(*full);
        std::printf("%s \"%s\": peak %.3f, RMS %.1f dBFS, left/right %+.1f dB, drums up to %.0f Hz (40 dB), %.0f Hz (60 dB)\n",
                    path.c_str(), m->title.c_str(), l.peak, l.rms_db, l.balance_db,
                    highest_frequency(mono(*drums), drums->rate, 40), highest_frequency(mono(*drums), drums->rate, 60));
        std::vector<DrumCut> cuts = drum_cuts(*m);
        std::sort(cuts.begin(), cuts.end(), [](const DrumCut& x, const DrumCut& y) { return x.level > y.level; });
        std::size_t loud = 0;
        for (const DrumCut& c : cuts)
            loud += c.level > 0.25;
        std::printf("  %zu drum notes cut, %zu of them above a quarter of their peak\n", cuts.size(), loud);
        for (std::size_t i = 0; i < cuts.size() && i < 5; ++i) {
            const DrumCut& c = cuts[i];
            std::printf("  cut at %3.0f%%: position %d row %02X channel %d \"%s\" after %.3f s by %s\n", c.level * 100,
                        c.position, c.row, c.channel + 1, m->samples[static_cast<std::size_t>(c.sample - 1)].name.c_str(),
                        c.seconds,
                        c.next_sample ? ("\"" + m->samples[static_cast<std::size_t>(c.next_sample - 1)].name + "\"").c_str()
                                      : "a cut");
        }
    }
    return status;
}
