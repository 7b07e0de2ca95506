// The four songs appgen plays, as libxmp reads and plays them: each is a
// 4-channel module with its title and artist, runs 1 to 3 minutes before it
// loops, and renders to sound that is neither silent nor clipped. As the
// trackers' own players take them: openmpt123 and xmp load them without a
// word of warning, openmpt123's render (full Amiga panning) has a set
// loudness and balance, the drums keep their highs, and no drum note is cut
// by the next note on its channel while still loud. Also the song
// compiler's answers to broken scores, and the checks' own answers to a
// small song that cuts its drums.
#include "drum_cuts.h"
#include "module_file.h"
#include "sound_figures.h"
#include "third_party.h"

#include "process_scratch.h"
#include "shell_commands.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct SongCase {
    const char* file;
    const char* title;
    const char* artist;
};

const SongCase songs[] = {
    {"drel1.000", "Voltage Avenue", "Hexmonk"},
    {"drel2.000", "Chip Funk Deluxe", "Pixelbrat"},
    {"drel3.000", "Ashes of Midnight", "Nocturne"},
    {"drel4.000", "Breakneck Static", "Morvask"},
};

std::string song_path(const char* file)
{
    return std::string(SONG_DIR) + "/" + file;
}

struct Rendered {
    std::vector<int16_t> audio;  // interleaved stereo
    int rate = 22050;
};

// Play a song once through its loop at 22050 Hz.
Rendered render(const std::string& path)
{
    Rendered r;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, const_cast<char*>(path.c_str())) != 0) {
        xmp_free_context(ctx);
        return r;
    }
    xmp_start_player(ctx, r.rate, 0);
    std::vector<int16_t> chunk(4096);
    while (xmp_play_buffer(ctx, chunk.data(), static_cast<int>(chunk.size() * 2), 1) == 0)
        r.audio.insert(r.audio.end(), chunk.begin(), chunk.end());
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return r;
}

class SongFile : public testing::TestWithParam<SongCase> {};

// Guards against a song that libxmp cannot load, the wrong module form, or a wrong title or artist.
TEST_P(SongFile, LoadsAsFourChannelModuleWithItsTitle)
{
    const SongCase& s = GetParam();
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module(ctx, const_cast<char*>(song_path(s.file).c_str())), 0) << s.file;
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    EXPECT_EQ(info.mod->chn, 4);
    EXPECT_EQ(info.mod->ins, 31);
    EXPECT_STREQ(info.mod->name, s.title);
    EXPECT_STREQ(info.mod->xxi[0].name, (std::string("by ") + s.artist).c_str());
    // The licence in the names of the free slots, as a tracker lists them.
    std::string names;
    for (int i = 0; i < info.mod->ins; ++i)
        names += std::string(info.mod->xxi[i].name) + "|";
    EXPECT_NE(names.find("|(c) 2026 drel prods.|licensed CC BY 4.0:|creativecommons.org/|licenses/by/4.0/|"),
              std::string::npos)
        << names;
    EXPECT_NE(std::string(info.mod->type).find("M.K."), std::string::npos) << info.mod->type;
    const int seconds = info.seq_data[0].duration / 1000;
    EXPECT_GE(seconds, 60);
    EXPECT_LE(seconds, 180);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}

// Guards against a song that plays silence, clips, or falls silent for long stretches.
TEST_P(SongFile, RendersAudibleUnclippedSound)
{
    const Rendered r = render(song_path(GetParam().file));
    ASSERT_GT(r.audio.size(), static_cast<std::size_t>(r.rate) * 2 * 60);
    double sum = 0;
    std::size_t clipped = 0, clip_run = 0, longest_clip = 0;
    for (int16_t v : r.audio) {
        sum += static_cast<double>(v) * v;
        if (v >= 32767 || v <= -32767) {
            ++clipped;
            longest_clip = std::max(longest_clip, ++clip_run);
        } else {
            clip_run = 0;
        }
    }
    const double rms = std::sqrt(sum / r.audio.size());
    EXPECT_GT(rms, 1500.0);
    EXPECT_LT(clipped, r.audio.size() / 1000);
    EXPECT_LT(longest_clip, 64u);

    // No stretch of half a second or more in which the music is near silence.
    const std::size_t window = r.rate / 100 * 2;
    std::size_t quiet = 0, longest_quiet = 0;
    for (std::size_t at = 0; at + window <= r.audio.size(); at += window) {
        double e = 0;
        for (std::size_t i = at; i < at + window; ++i)
            e += static_cast<double>(r.audio[i]) * r.audio[i];
        quiet = std::sqrt(e / window) < 30 ? quiet + 1 : 0;
        longest_quiet = std::max(longest_quiet, quiet);
    }
    EXPECT_LT(longest_quiet, 50u) << "windows of 10 ms";
}

// Guards against a song that a tracker's player rejects or loads with a warning (a short sample, a bad loop).
TEST_P(SongFile, LoadsInTrackersPlayersWithoutWarnings)
{
    SKIP_WITHOUT("openmpt123");
    SKIP_WITHOUT("xmp");
    const std::string path = song_path(GetParam().file);
    const PlayerReport openmpt = openmpt_info(path);
    EXPECT_EQ(openmpt.status, 0) << openmpt.said;
    EXPECT_NE(openmpt.said.find("ProTracker MOD (M.K.)"), std::string::npos) << openmpt.said;
    EXPECT_NE(openmpt.said.find(std::string("Title......: ") + GetParam().title), std::string::npos) << openmpt.said;
    const PlayerReport xmp = xmp_load(path);
    EXPECT_EQ(xmp.status, 0) << xmp.said;
    EXPECT_NE(xmp.said.find("Protracker M.K."), std::string::npos) << xmp.said;
    for (const PlayerReport* r : {&openmpt, &xmp}) {
        std::string lower = r->said;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* word : {"warning", "error", "truncated", "unrecognized", "invalid"})
            EXPECT_EQ(lower.find(word), std::string::npos) << word << " in:\n" << r->said;
    }
}

// Renders a module with openmpt123 into a WAV file of the test's own and reads it back.
Sound openmpt_sound(const std::string& module, const std::string& name)
{
    const std::string wav = process_scratch() + "/" + name + ".wav";
    EXPECT_TRUE(openmpt_render(module, wav)) << module;
    const std::optional<Sound> sound = read_wav(wav);
    std::remove(wav.c_str());
    EXPECT_TRUE(sound.has_value()) << wav;
    return sound.value_or(Sound{});
}

// Guards against a song that clips, is too quiet or too loud beside the others, or leans to one side in a tracker.
TEST_P(SongFile, OpenmptRenderIsUnclippedLevelAndBalanced)
{
    SKIP_WITHOUT("openmpt123");
    const std::string name = std::string(GetParam().file).substr(0, 5);
    const Sound sound = openmpt_sound(song_path(GetParam().file), name);
    ASSERT_EQ(sound.channels, 2);
    ASSERT_GT(sound.samples.size(), static_cast<std::size_t>(sound.rate) * 2 * 60);
    const Loudness l = loudness(sound);
    EXPECT_LT(l.peak, 0.9);
    EXPECT_GE(l.rms_db, -21.0);
    EXPECT_LE(l.rms_db, -15.0);
    EXPECT_LE(std::fabs(l.balance_db), 2.0) << "left over right, dB";
}

// Guards against drums sampled so low that their highs are gone (a hat with nothing above 4 kHz).
TEST_P(SongFile, DrumsKeepTheirHighs)
{
    SKIP_WITHOUT("openmpt123");
    const std::string name = std::string(GetParam().file).substr(0, 5);
    const std::string drums = process_scratch() + "/" + name + ".drums.mod";
    ASSERT_TRUE(write_drums_only(song_path(GetParam().file), drums));
    const Sound sound = openmpt_sound(drums, name + ".drums");
    std::remove(drums.c_str());
    EXPECT_GT(highest_frequency(mono(sound), sound.rate, 40), 8000.0) << "Hz within 40 dB of the strongest";
}

// Guards against a drum that the next note on its channel cuts off while it still sounds loud.
TEST_P(SongFile, NoDrumNoteIsCutLoud)
{
    const std::optional<ModuleFile> m = read_module(read_bytes(song_path(GetParam().file)));
    ASSERT_TRUE(m.has_value());
    std::size_t loud = 0;
    std::string first;
    for (const DrumCut& c : drum_cuts(*m)) {
        if (c.level < 0.25)
            continue;
        if (loud++ < 5)
            first += "position " + std::to_string(c.position) + " row " + std::to_string(c.row) + " channel " +
                     std::to_string(c.channel + 1) + ": \"" + m->samples[static_cast<std::size_t>(c.sample - 1)].name +
                     "\" at " + std::to_string(static_cast<int>(c.level * 100)) + "%\n";
    }
    EXPECT_EQ(loud, 0u) << "drum notes cut above a quarter of their peak, the first:\n" << first;
}

INSTANTIATE_TEST_SUITE_P(Songs, SongFile, testing::ValuesIn(songs),
                         [](const testing::TestParamInfo<SongCase>& i) { return std::string(i.param.file).substr(0, 5); });

struct BrokenScore {
    const char* what;
    std::string text;
    const char* message;
};

const char* const good_head =
    "title \"T\"\nartist \"A\"\ntempo 125\nspeed 6\n"
    "instrument 01 kick \"by A\"\n";

std::string rows(int count, const char* cell = "--- -- ---")
{
    std::string out;
    char line[80];
    for (int r = 0; r < count; ++r) {
        std::snprintf(line, sizeof line, "%02X | %s | --- -- --- | --- -- --- | --- -- ---\n", r, r == 0 ? cell : "--- -- ---");
        out += line;
    }
    return out;
}

// Compile a score, returning the exit status and what it said.
int compile(const std::string& score, std::string& said, std::string& module)
{
    // Tests may run at once in separate processes: each gets files of its own.
    const std::string base = process_scratch() + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string in = base + ".song", out = base + ".mod", err = base + ".err";
    std::ofstream(in) << score;
    std::remove(out.c_str());
    const int status = std::system((std::string(SONG_COMPILER) + " " + in + " " + out + " 2>" + err).c_str());
    std::ifstream e(err);
    said.assign(std::istreambuf_iterator<char>(e), {});
    std::ifstream m(out, std::ios::binary);
    module.assign(std::istreambuf_iterator<char>(m), {});
    return status;
}

// Guards against a broken score crashing the compiler, writing a module anyway, or giving no useful message.
TEST(SongCompiler, RejectsBrokenScoresWithALineAndReason)
{
    const std::string head = good_head;
    const BrokenScore cases[] = {
        {"short pattern", head + "pattern 00\n" + rows(63) + "order 00\n", ":70: pattern ends after 63 of 64 rows"},
        {"bad note", head + "pattern 00\n" + rows(64, "H-2 01 ---") + "order 00\n", ":7: bad note 'H-2'"},
        {"octave 4", head + "pattern 00\n" + rows(64, "C-4 01 ---") + "order 00\n", "outside octaves 1 to 3"},
        {"undefined instrument", head + "pattern 00\n" + rows(64, "C-2 02 ---") + "order 00\n", "instrument 2, which is not defined"},
        {"undefined pattern", head + "pattern 00\n" + rows(64) + "order 00 01\n", "pattern 1, which is not defined"},
        {"unknown recipe", head + "instrument 02 drum \"x\"\npattern 00\n" + rows(64) + "order 00\n", ":6: unknown recipe 'drum'"},
        {"unknown parameter", head + "instrument 02 kick \"x\" wobble=3\npattern 00\n" + rows(64) + "order 00\n", "kick has no parameter 'wobble'"},
        {"long title", "title \"This title is far too long\"\n", "1 to 20 characters"},
        {"no order", head + "pattern 00\n" + rows(64), "order list"},
        {"garbage", "\x01\x02\xff\xfe garbage\n", "unknown line"},
        {"drum note", head + "instrument 02 hihat \"x\" note=H-3\npattern 00\n" + rows(64) + "order 00\n", ":6: bad note 'H-3'"},
        {"like another recipe", head + "instrument 02 hihat \"x\" like=01\npattern 00\n" + rows(64) + "order 00\n",
         ":6: like must name another hihat"},
        {"like nothing", head + "instrument 02 kick \"x\" like=1F\npattern 00\n" + rows(64) + "order 00\n", "like must name"},
        {"long message", head + "message \"twenty-three characters\"\npattern 00\n" + rows(64) + "order 00\n",
         ":6: a message line holds at most 22 characters"},
        {"messages past slot 31", head + "instrument 1F hihat \"x\"\nmessage \"m\"\npattern 00\n" + rows(64) + "order 00\n",
         "do not fit in the 0 instrument names after instrument 31"},
    };
    for (const BrokenScore& c : cases) {
        std::string said, module;
        EXPECT_NE(compile(c.text, said, module), 0) << c.what;
        EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
        EXPECT_TRUE(module.empty()) << c.what;
    }
}

// Guards against a wrong module layout: header size, signature, pattern and sample placement, tempo effects.
TEST(SongCompiler, WritesProtrackerLayout)
{
    std::string said, module;
    const std::string score = std::string(good_head) + "pattern 00\n" + rows(64, "A-1 01 C20") + "order 00\n";
    ASSERT_EQ(compile(score, said, module), 0) << said;
    ASSERT_GT(module.size(), 1084u + 1024u);
    EXPECT_EQ(module.substr(1080, 4), "M.K.");
    EXPECT_EQ(module.substr(0, 2), std::string("T\0", 2));
    EXPECT_EQ(module.substr(20, 4), "by A");
    EXPECT_EQ(static_cast<uint8_t>(module[950]), 1);  // song length
    // Row 0, channel 1: instrument 1, period 508, effect C20.
    const std::string cell = module.substr(1084, 4);
    EXPECT_EQ(cell, std::string("\x01\xFC\x1C\x20", 4));
    // Speed and tempo go to the first free channels of row 0.
    EXPECT_EQ(module.substr(1088 + 2, 2), std::string("\x0F\x06", 2));
    EXPECT_EQ(module.substr(1092 + 2, 2), std::string("\x0F\x7D", 2));
    const std::size_t words = (static_cast<uint8_t>(module[42]) << 8) | static_cast<uint8_t>(module[43]);
    EXPECT_EQ(module.size(), 1084u + 1024u + words * 2);
}

// Guards against message lines written over an instrument's name, in the wrong order, or cut short.
TEST(SongCompiler, WritesMessagesAfterTheLastInstrument)
{
    std::string said, module;
    const std::string score = std::string(good_head) + "instrument 03 hihat \"hat\"\n" +
                              "message \"first line\"\nmessage \"twenty-two characters!\"\n" + "pattern 00\n" +
                              rows(64) + "order 00\n";
    ASSERT_EQ(compile(score, said, module), 0) << said;
    auto name = [&module](int n) { return module.substr(20 + static_cast<std::size_t>(n - 1) * 30, 22); };
    EXPECT_EQ(name(2), std::string(22, '\0')) << "a free slot before the last instrument stays free";
    EXPECT_EQ(name(3), "hat" + std::string(19, '\0'));
    EXPECT_EQ(name(4), "first line" + std::string(12, '\0'));
    EXPECT_EQ(name(5), "twenty-two characters!");
    EXPECT_EQ(name(6), std::string(22, '\0'));
    EXPECT_EQ(module.substr(20 + 3 * 30 + 22, 2), std::string("\0\0", 2)) << "a message slot has no sample";
}

// The length in bytes of sample N (1-31) of a module.
std::size_t sample_bytes(const std::string& module, int n)
{
    const std::size_t at = 20 + static_cast<std::size_t>(n - 1) * 30 + 22;
    return ((static_cast<uint8_t>(module[at]) << 8) | static_cast<uint8_t>(module[at + 1])) * 2u;
}

// Guards against drums made at the pitched sounds' 8363 Hz, or a gate or likeness that does not shorten them.
TEST(SongCompiler, DrumsAreMadeAtTheirNotesRate)
{
    std::string said, module;
    const std::string score = std::string(good_head) +
                              "instrument 02 kick \"low\" note=C-2 length=0.35\n"
                              "instrument 03 kick \"gated\" like=01 gate=0.08\n"
                              "pattern 00\n" + rows(64) + "order 00\n";
    ASSERT_EQ(compile(score, said, module), 0) << said;
    EXPECT_NEAR(static_cast<double>(sample_bytes(module, 1)), 0.35 * 21056, 2);  // E-3 unless told
    EXPECT_NEAR(static_cast<double>(sample_bytes(module, 2)), 0.35 * 8363, 2);
    EXPECT_NEAR(static_cast<double>(sample_bytes(module, 3)), (0.08 + 0.015) * 21056, 2);
}

// Row lines with the given cells ("NOT II EFF" by row and channel) and the rest empty.
std::string rows_with(const std::map<std::pair<int, int>, std::string>& cells)
{
    std::string out;
    for (int r = 0; r < 64; ++r) {
        char head[8];
        std::snprintf(head, sizeof head, "%02X", r);
        out += head;
        for (int ch = 0; ch < 4; ++ch) {
            auto it = cells.find({r, ch});
            out += " | " + (it != cells.end() ? it->second : std::string("--- -- ---"));
        }
        out += "\n";
    }
    return out;
}

// Guards against the cut check missing a loud cut, or blaming a drum on another channel or one that has died away.
TEST(DrumCutCheck, FindsLoudCutsOnTheSameChannelOnly)
{
    const std::string head = std::string(good_head) + "instrument 02 hihat \"hat\"\ninstrument 03 kick \"gated\" like=01 gate=0.08\n";
    struct Case {
        const char* what;
        std::map<std::pair<int, int>, std::string> cells;
        std::size_t cuts;
        double loudest_above;
    };
    const Case cases[] = {
        {"hat after the kick on its channel", {{{0, 0}, "E-3 01 ---"}, {{1, 0}, "E-3 02 ---"}}, 1, 0.5},
        {"note cut of the kick", {{{0, 0}, "E-3 01 EC3"}}, 1, 0.5},
        {"hat on another channel", {{{0, 0}, "E-3 01 ---"}, {{1, 1}, "E-3 02 ---"}}, 0, 0},
        {"gated kick has died away", {{{0, 0}, "E-3 03 ---"}, {{1, 0}, "E-3 02 ---"}}, 0, 0},
        {"kick faded by volume", {{{0, 0}, "E-3 01 ---"}, {{1, 0}, "--- -- C00"}, {{2, 0}, "E-3 02 ---"}}, 1, -1},
    };
    for (const Case& c : cases) {
        std::string said, module;
        ASSERT_EQ(compile(head + "pattern 00\n" + rows_with(c.cells) + "order 00\n", said, module), 0) << c.what << said;
        const std::optional<ModuleFile> m = read_module(std::vector<uint8_t>(module.begin(), module.end()));
        ASSERT_TRUE(m.has_value()) << c.what;
        const std::vector<DrumCut> cuts = drum_cuts(*m);
        EXPECT_EQ(cuts.size(), c.cuts) << c.what;
        for (const DrumCut& cut : cuts) {
            EXPECT_GT(cut.level, c.loudest_above) << c.what;
            EXPECT_LE(cut.level, c.loudest_above < 0 ? 0.0 : 1.0) << c.what;
        }
    }
}

}  // namespace
