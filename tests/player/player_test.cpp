// Tests of the music player: result codes of play_module, the module image
// checks, and the whole audio chain captured through SDL's disk driver.
//
// Each test runs in a fresh temporary directory holding songs written by
// make_module: a small 4-channel 31-instrument module (header, patterns,
// one 512-byte sample). SDL's dummy driver is the default output so that no
// test makes a sound; the capture tests switch to the disk driver, which
// writes the device's 8-bit mono samples to a file.
#include "player.h"

#include "host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The exit hooks the player registered; the host's own list in the program.
std::vector<void (*)()> exit_hooks;

}  // namespace

// Record an exit hook, standing in for the host layer.
void add_exit_hook(void (*hook)()) { exit_hooks.push_back(hook); }

namespace {

namespace fs = std::filesystem;

constexpr std::size_t SAMPLE_BYTES = 512;
constexpr uint8_t SILENT = 0x80;

// Put one pattern cell (period, instrument, effect, parameter) into a module.
void set_cell(std::vector<uint8_t>& module, int pattern, int row, int channel, uint16_t period,
              uint8_t instrument, uint8_t effect, uint8_t parameter)
{
    uint8_t* cell = &module[MODULE_HEADER_SIZE + pattern * MODULE_PATTERN_SIZE + (row * 4 + channel) * 4];
    cell[0] = static_cast<uint8_t>((instrument & 0xF0) | (period >> 8));
    cell[1] = static_cast<uint8_t>(period & 0xFF);
    cell[2] = static_cast<uint8_t>((instrument & 0x0F) << 4 | effect);
    cell[3] = parameter;
}

// Make a module of PATTERNS patterns played in order, one sawtooth sample, and a
// chord on the first row of pattern 0.
std::vector<uint8_t> make_module(int patterns = 1, bool looped = true)
{
    std::vector<uint8_t> module(MODULE_HEADER_SIZE + patterns * MODULE_PATTERN_SIZE + SAMPLE_BYTES);
    std::memcpy(module.data(), "player test song", 16);
    uint8_t* instrument = &module[20];
    std::memcpy(instrument, "saw", 3);
    instrument[22] = (SAMPLE_BYTES / 2) >> 8;
    instrument[23] = (SAMPLE_BYTES / 2) & 0xFF;
    instrument[25] = 64;  // volume
    instrument[28] = looped ? instrument[22] : 0;
    instrument[29] = looped ? instrument[23] : 1;
    for (int i = 1; i < 31; ++i) module[20 + 30 * i + 29] = 1;  // empty samples: loop length 1
    module[950] = static_cast<uint8_t>(patterns);
    module[951] = 0x7F;
    for (int i = 0; i < patterns; ++i) module[952 + i] = static_cast<uint8_t>(i);
    std::memcpy(&module[MODULE_SIGNATURE_OFFSET], "M.K.", 4);
    const uint16_t chord[4] = {428, 339, 285, 214};  // C-2 E-2 G-2 C-3
    for (int channel = 0; channel < 4; ++channel) set_cell(module, 0, 0, channel, chord[channel], 1, 0, 0);
    uint8_t* sample = &module[module.size() - SAMPLE_BYTES];
    for (std::size_t i = 0; i < SAMPLE_BYTES; ++i) sample[i] = static_cast<uint8_t>(i * 7);
    return module;
}

// Write bytes to a file.
void write_file(const std::string& name, const std::vector<uint8_t>& bytes, std::size_t size)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
}

void write_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    write_file(name, bytes, bytes.size());
}

// Read a whole file.
std::vector<uint8_t> read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Start a song with appgen's own arguments apart from the device.
uint16_t play(const std::string& name, uint16_t device = DEVICE_NO_SOUND, uint8_t effects_switch = 0,
              uint8_t end_mode = END_MODE_REPEAT)
{
    uint16_t result = 0xFFFF;
    play_module(result, device, 10000, effects_switch, end_mode, name);
    return result;
}

// The folder of a death test's child process, which ends in the test's
// exit() and never reaches TearDown: removed when it exits.
std::string death_test_child_folder;

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "player-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        if (!GTEST_FLAG_GET(internal_run_death_test).empty() && death_test_child_folder.empty()) {
            death_test_child_folder = folder;
            std::atexit([] {
                std::error_code ignored;
                fs::remove_all(death_test_child_folder, ignored);
            });
        }
        old_folder = fs::current_path();
        fs::current_path(folder);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        set_audio_output(true);
        set_channel_volumes(255, 255, 255, 255);
        write_file("drel1.000", make_module());
    }

    void TearDown() override
    {
        stop_music();
        fs::current_path(old_folder);
        fs::remove_all(folder);
    }

    // Capture what the audio output plays, through SDL's disk driver.
    std::vector<uint8_t> capture(uint16_t device, std::size_t bytes, uint16_t& result,
                                 uint8_t end_mode = END_MODE_REPEAT)
    {
        std::string file = folder + "/captured.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);  // ms between buffers: faster than real time
        result = play("drel1.000", device, 0, end_mode);
        for (int waited = 0; waited < 10000 && fs::exists(file) && fs::file_size(file) < bytes; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop_music();
        std::vector<uint8_t> captured = fs::exists(file) ? read_file(file) : std::vector<uint8_t>{};
        fs::remove(file);
        return captured;
    }

    std::string folder;
    fs::path old_folder;
};

// Guards against a valid module failing to load, or a result left unset.
TEST_F(PlayerTest, GoodModulePlaysOnEveryDevice)
{
    for (uint16_t device : {1, 2, 3, 4, 5, 0, 9}) {
        EXPECT_EQ(play("drel1.000", device), PLAY_OK) << "device " << device;
        stop_music();
    }
}

// Guards against a file that is missing or unreadable, or no regular file
// (a FIFO, a device), being taken as a song.
TEST_F(PlayerTest, UnreadableFilesGiveResultOne)
{
    fs::create_directory("folder.000");
    ASSERT_EQ(mkfifo("fifo.000", 0644), 0);
    fs::create_symlink("/dev/zero", "zero.000");
    write_file("empty.000", {});
    for (const char* name : {"missing.000", "folder.000", "fifo.000", "zero.000", "empty.000", ""}) {
        EXPECT_EQ(play(name), PLAY_READ_FAILED) << name;
        stop_music();
    }
}

// Guards against a file cut inside its patterns or samples being played.
TEST_F(PlayerTest, ShortFilesGiveResultOne)
{
    const std::vector<uint8_t> module = make_module(2);
    const std::size_t full = module.size();
    struct Case {
        std::size_t size;
        uint16_t expected;
    };
    const Case cases[] = {
        {1, PLAY_READ_FAILED},
        {MODULE_HEADER_SIZE - 1, PLAY_READ_FAILED},         // inside the header
        {MODULE_HEADER_SIZE, PLAY_READ_FAILED},             // no patterns
        {MODULE_HEADER_SIZE + 1500, PLAY_READ_FAILED},      // inside the second pattern
        {full - SAMPLE_BYTES / 2, PLAY_READ_FAILED},        // inside the sample
        {full - 1, PLAY_READ_FAILED},
        {full, PLAY_OK},
    };
    for (const Case& c : cases) {
        write_file("short.000", module, c.size);
        EXPECT_EQ(play("short.000"), c.expected) << c.size << " bytes";
        stop_music();
    }
    std::vector<uint8_t> longer = module;
    longer.resize(full + 100, 0xEE);
    write_file("long.000", longer);
    EXPECT_EQ(play("long.000"), PLAY_OK);
}

// Guards against the highest order entry past the song length being ignored.
TEST_F(PlayerTest, PatternsCountFromAllOrders)
{
    std::vector<uint8_t> module = make_module(1);
    module[952 + 127] = 3;  // pattern 3 named after the song's end: 4 patterns stored
    EXPECT_EQ(module_size_needed(module), MODULE_HEADER_SIZE + 4 * MODULE_PATTERN_SIZE + SAMPLE_BYTES);
    EXPECT_EQ(prepare_module_image(module, 0), PLAY_READ_FAILED);
}

// Guards against names over the player's 52-character limit being opened.
TEST_F(PlayerTest, FileNameLimitIs52Characters)
{
    const std::string name_52 = std::string(48, 'a') + ".000";
    const std::string name_53 = std::string(49, 'a') + ".000";
    write_file(name_52, make_module());
    write_file(name_53, make_module());
    EXPECT_EQ(play(name_52), PLAY_OK);
    stop_music();
    EXPECT_EQ(play(name_53), PLAY_READ_FAILED);
}

// Guards against a second song replacing or mixing into the one playing.
TEST_F(PlayerTest, SecondSongWhilePlayingGivesResultTwo)
{
    EXPECT_EQ(play("drel1.000"), PLAY_OK);
    EXPECT_EQ(play("drel1.000"), PLAY_BUSY);
    EXPECT_EQ(play("missing.000"), PLAY_BUSY);
    stop_music();
    EXPECT_EQ(play("drel1.000"), PLAY_OK);
}

// Guards against stop_music failing or leaving state behind when silent.
TEST_F(PlayerTest, StopWithoutSongDoesNothing)
{
    stop_music();
    stop_music();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(play("drel1.000"), PLAY_OK);
    stop_music();
    stop_music();
    EXPECT_EQ(play("drel1.000"), PLAY_OK);
}

// Guards against the signature deciding the layout: any four bytes read as M.K.
TEST_F(PlayerTest, AnySignatureReadsAsFourChannels)
{
    for (const char* signature : {"M.K.", "8CHN", "FLT8", "6CHN", "\xff\x00zz", "    "}) {
        std::vector<uint8_t> module = make_module(2);
        std::memcpy(&module[MODULE_SIGNATURE_OFFSET], signature, 4);
        write_file("odd.000", module);
        EXPECT_EQ(play("odd.000"), PLAY_OK) << signature;
        stop_music();
    }
}

// Guards against the effects switch missing volume slides or touching anything else.
TEST_F(PlayerTest, EffectsSwitchStripsVolumeSlides)
{
    struct Case {
        std::array<uint8_t, 4> cell;
        uint8_t effects_switch;
        std::array<uint8_t, 4> expected;
    };
    const Case cases[] = {
        {{0x11, 0xAC, 0xFA, 0x0F}, 1, {0x11, 0xAC, 0xF0, 0x00}},  // volume slide: gone
        {{0x11, 0xAC, 0xFA, 0x0F}, 0, {0x11, 0xAC, 0xFA, 0x0F}},  // switch 0: kept
        {{0x01, 0xAC, 0x1C, 0x20}, 1, {0x01, 0xAC, 0x1C, 0x20}},  // set volume: kept
        {{0x00, 0x00, 0x05, 0x0A}, 1, {0x00, 0x00, 0x05, 0x0A}},  // porta + slide: kept
        {{0x00, 0x00, 0xA0, 0x0A}, 1, {0x00, 0x00, 0xA0, 0x0A}},  // instrument 10: kept
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> module = make_module(2);
        const std::size_t last_cell = MODULE_HEADER_SIZE + 2 * MODULE_PATTERN_SIZE - 4;
        std::memcpy(&module[last_cell], c.cell.data(), 4);
        std::vector<uint8_t> sample_before(module.end() - SAMPLE_BYTES, module.end());
        ASSERT_EQ(prepare_module_image(module, c.effects_switch), PLAY_OK);
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), &module[last_cell]))
            << int(c.cell[2]) << " switch " << int(c.effects_switch);
        EXPECT_TRUE(std::equal(sample_before.begin(), sample_before.end(), module.end() - SAMPLE_BYTES));
    }
    write_file("slides.000", make_module(2));
    EXPECT_EQ(play("slides.000", DEVICE_NO_SOUND, 1), PLAY_OK);
}

// Guards against the song looping to its restart byte instead of its first position.
TEST_F(PlayerTest, PreparedImageRestartsFromFirstPosition)
{
    struct Case {
        uint8_t restart;
        uint8_t expected;
    };
    const Case cases[] = {{1, 0}, {0, 0}, {0x7F, 0x7F}, {2, 2}};  // 2 orders: 0x7F and 2 are past the end
    for (const Case& c : cases) {
        std::vector<uint8_t> module = make_module(2);
        module[951] = c.restart;
        ASSERT_EQ(prepare_module_image(module, 0), PLAY_OK);
        EXPECT_EQ(module[951], c.expected) << int(c.restart);
        EXPECT_EQ(std::memcmp(&module[MODULE_SIGNATURE_OFFSET], "M.K.", 4), 0);
    }
}

// Guards against a device's output stage using the wrong rate or resolution.
TEST_F(PlayerTest, OutputStagesFollowTheDevices)
{
    struct Case {
        uint16_t device;
        uint16_t rate;
        uint32_t expected_rate;
        uint8_t expected_mask;
    };
    const Case cases[] = {
        {DEVICE_PC_SPEAKER, 10000, 10000, 0xFC}, {DEVICE_LPT_DAC, 10000, 10000, 0xFF},
        {DEVICE_SOUND_BLASTER, 10000, 10000, 0xFF}, {DEVICE_DISNEY, 10000, 7000, 0xFF},
        {DEVICE_DISNEY, 5000, 5000, 0xFF}, {DEVICE_SOUND_BLASTER, 100, 4000, 0xFF},
        {DEVICE_SOUND_BLASTER, 65535, 48000, 0xFF},
    };
    for (const Case& c : cases) {
        OutputStage stage = output_stage(c.device, c.rate);
        EXPECT_EQ(stage.rate, c.expected_rate) << c.device << " at " << c.rate;
        EXPECT_EQ(stage.level_mask, c.expected_mask) << c.device;
    }
}

// Guards against the hook being registered per song or not closing audio.
TEST_F(PlayerTest, ExitHookClosesAudioOnce)
{
    EXPECT_EQ(play("drel1.000", DEVICE_SOUND_BLASTER), PLAY_OK);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    stop_music();
    EXPECT_EQ(play("drel1.000", DEVICE_SOUND_BLASTER), PLAY_OK);
    ASSERT_EQ(exit_hooks.size(), 1u);
    exit_hooks[0]();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(play("drel1.000"), PLAY_OK);  // the song was released: not busy
}

// Play a file under an address space of what the process holds now and `room` more; exit with the result.
[[noreturn]] void play_in_address_space(const char* name, rlim_t room)
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    rlimit memory{limit, limit};
    setrlimit(RLIMIT_AS, &memory);
    std::exit(play(name));
}

// Guards against a failed allocation of the module's memory crashing the
// run: a file as big as the largest module, with 1 MB of room.
TEST_F(PlayerTest, OutOfMemoryGivesResultFour)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_file("huge.000", make_module());
    fs::resize_file("huge.000", std::uintmax_t{2} << 30);  // sparse 2 GiB
    EXPECT_EXIT(play_in_address_space("huge.000", rlim_t{1} << 20), ::testing::ExitedWithCode(PLAY_NO_MEMORY), "");
}

// Guards against a song file being read whole whatever its size: a module
// in a sparse 3 GiB file is read only as far as a module can reach, and
// plays in 64 MB of room.
TEST_F(PlayerTest, HugeFileIsReadOnlyAsFarAsAModuleReaches)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_file("huge.000", make_module());
    fs::resize_file("huge.000", std::uintmax_t{3} << 30);
    EXPECT_EXIT(play_in_address_space("huge.000", rlim_t{64} << 20), ::testing::ExitedWithCode(PLAY_OK), "");
}

// Guards against a FIFO whose writer stays silent holding the program in
// read() (no signal or key acting meanwhile): it is refused at once.
TEST_F(PlayerTest, FifoWithASilentWriterIsRefusedAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(mkfifo("busy.000", 0644), 0);
    auto run = [] {
        const int writer = open("busy.000", O_RDWR | O_NONBLOCK);  // a writer that never writes
        alarm(3);                                                 // a hang ends the run here
        const uint16_t result = play("busy.000");
        close(writer);
        std::exit(result);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(PLAY_READ_FAILED), "");
}

// Guards against a file the user cannot read being played (as nobody
// where the tests run as root, who reads any file).
TEST_F(PlayerTest, FileWithoutReadPermissionGivesResultOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    chmod(folder.c_str(), 0755);
    chmod("drel1.000", 0);
    auto run = [] {
        if (geteuid() == 0) {  // nobody plays, in a process of its own: this one removes its folder as root
            const pid_t player = fork();
            if (player == 0) {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
                _exit(play("drel1.000"));
            }
            int status = 0;
            waitpid(player, &status, 0);
            std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
        }
        std::exit(play("drel1.000"));
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(PLAY_READ_FAILED), "");
}

// Guards against silent output, or a device stage that does not shape it.
TEST_F(PlayerTest, CapturedOutputSoundsOnDevicesOneToFour)
{
    struct Case {
        uint16_t device;
        bool six_bit_levels;
    };
    const Case cases[] = {{DEVICE_PC_SPEAKER, true}, {DEVICE_LPT_DAC, false},
                          {DEVICE_SOUND_BLASTER, false}, {DEVICE_DISNEY, false}};
    for (const Case& c : cases) {
        uint16_t result = 0xFFFF;
        std::vector<uint8_t> captured = capture(c.device, 8000, result);
        EXPECT_EQ(result, PLAY_OK);
        ASSERT_GE(captured.size(), 8000u) << "device " << c.device;
        std::size_t sounding = std::count_if(captured.begin(), captured.end(), [](uint8_t b) { return b != SILENT; });
        std::size_t fine_levels = std::count_if(captured.begin(), captured.end(), [](uint8_t b) { return (b & 3) != 0; });
        EXPECT_GT(sounding, captured.size() / 2) << "device " << c.device;
        EXPECT_EQ(fine_levels == 0, c.six_bit_levels) << "device " << c.device;
    }
}

// Guards against channel volumes being ignored by the mixer.
TEST_F(PlayerTest, ZeroChannelVolumesAreSilent)
{
    set_channel_volumes(0, 0, 0, 0);
    uint16_t result = 0xFFFF;
    std::vector<uint8_t> captured = capture(DEVICE_SOUND_BLASTER, 8000, result);
    EXPECT_EQ(result, PLAY_OK);
    ASSERT_GE(captured.size(), 8000u);
    EXPECT_EQ(std::count(captured.begin(), captured.end(), SILENT), static_cast<long>(captured.size()));
}

// Guards against the song stopping at its end, or looping to its restart byte.
TEST_F(PlayerTest, EndModeFourRepeatsFromFirstPosition)
{
    // Two patterns at speed 1 (64 frames of 200 samples each at 10000 Hz); a short
    // unlooped note opens pattern 0 only, and the restart byte points at pattern 1.
    std::vector<uint8_t> module = make_module(2, false);
    module[951] = 1;
    set_cell(module, 0, 0, 0, 0, 0, 0x0F, 1);
    write_file("drel1.000", module);
    const std::size_t pass = 2 * 64 * 200;
    struct Case {
        uint8_t end_mode;
        bool second_pass_sounds;
    };
    for (const Case& c : {Case{END_MODE_REPEAT, true}, Case{0, false}}) {
        uint16_t result = 0xFFFF;
        std::vector<uint8_t> captured = capture(DEVICE_SOUND_BLASTER, pass + 8000, result, c.end_mode);
        // The output may open with silence before the first callback: positions count from the first sound.
        const auto first_sound = std::find_if(captured.begin(), captured.end(), [](uint8_t b) { return b != SILENT; });
        const auto start = static_cast<std::size_t>(first_sound - captured.begin());
        ASSERT_LT(start, 4000u) << int(c.end_mode) << ": the song does not sound at its start";
        ASSERT_GE(captured.size(), start + pass + 1000);
        auto sounds = [&](std::size_t from, std::size_t to) {
            return std::any_of(captured.begin() + static_cast<long>(start + from),
                               captured.begin() + static_cast<long>(start + to), [](uint8_t b) { return b != SILENT; });
        };
        EXPECT_FALSE(sounds(pass / 2 + 200, pass - 200)) << int(c.end_mode);
        EXPECT_EQ(sounds(pass, pass + 1000), c.second_pass_sounds) << int(c.end_mode);
    }
}

// Guards against device 5 or a headless run opening an audio output.
TEST_F(PlayerTest, NoSoundAndHeadlessCaptureNothing)
{
    uint16_t result = 0xFFFF;
    EXPECT_TRUE(capture(DEVICE_NO_SOUND, 1, result).empty());
    EXPECT_EQ(result, PLAY_OK);
    set_audio_output(false);
    EXPECT_TRUE(capture(DEVICE_SOUND_BLASTER, 1, result).empty());
    EXPECT_EQ(result, PLAY_OK);
    EXPECT_EQ(play("drel1.000", DEVICE_SOUND_BLASTER), PLAY_OK);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(play("drel1.000"), PLAY_BUSY);  // loaded and playing, only unheard
}

}  // namespace
