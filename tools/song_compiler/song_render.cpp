// Renders a module to a 16-bit stereo WAV file with libxmp, for listening
// to a song and looking at it: song_render SONG OUT.wav [RATE [PLAYS [ONLY]]].
// PLAYS is how many times the song runs through its loop (default 1); ONLY
// is a list of the channels to hear, such as 13 (default all).
// Prints the song's length before it loops and the rendered length.
#include <xmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void put32(std::FILE* f, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: song_render SONG OUT.wav [RATE [PLAYS [ONLY]]]\n");
        return 2;
    }
    const int rate = argc > 3 ? std::atoi(argv[3]) : 22050;
    const int plays = argc > 4 ? std::atoi(argv[4]) : 1;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, argv[1]) != 0) {
        std::fprintf(stderr, "song_render: %s: libxmp cannot load it\n", argv[1]);
        return 1;
    }
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    if (xmp_start_player(ctx, rate, 0) != 0) {
        std::fprintf(stderr, "song_render: cannot start the player at %d Hz\n", rate);
        return 1;
    }
    if (argc > 5)
        for (int ch = 0; ch < info.mod->chn; ++ch)
            xmp_channel_mute(ctx, ch, std::strchr(argv[5], '1' + ch) ? 0 : 1);
    std::vector<int16_t> audio;
    std::vector<int16_t> chunk(4096);
    while (xmp_play_buffer(ctx, chunk.data(), int(chunk.size() * 2), plays) == 0)
        audio.insert(audio.end(), chunk.begin(), chunk.end());
    xmp_end_player(ctx);

    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) {
        std::fprintf(stderr, "song_render: %s: cannot write\n", argv[2]);
        return 1;
    }
    const uint32_t bytes = uint32_t(audio.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, uint32_t(rate));
    put32(f, uint32_t(rate) * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    std::fwrite(audio.data(), 2, audio.size(), f);
    std::fclose(f);
    std::printf("%s: \"%s\", %d channels, %d patterns, loop length %.1f s, rendered %.1f s\n", argv[1],
                info.mod->name, info.mod->chn, info.mod->pat, info.seq_data[0].duration / 1000.0,
                audio.size() / 2.0 / rate);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return 0;
}
