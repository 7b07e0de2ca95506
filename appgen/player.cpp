// The music player: the song file in memory, libxmp's player context and
// the audio output (audio_output.h) that pulls mixed samples from it. Song
// files are found as data files (data_files.h).
//
// State lives at file scope for the run: the channel volumes, whether audio
// output is allowed, and the one Song (libxmp context, whether the output is
// open, output stage). While a song plays, the output owns the context inside
// the fill function; the main thread touches it only with the output locked,
// or after closing it. The module image (file bytes) lives only during
// play_module: libxmp keeps its own copy of patterns and samples.
#include "player.h"

#include "audio_output.h"
#include "common/data_files.h"
#include "common/process.h"

#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t INSTRUMENTS_OFFSET = 20;
constexpr std::size_t INSTRUMENT_SIZE = 30;
constexpr std::size_t INSTRUMENT_COUNT = 31;
constexpr std::size_t SAMPLE_LENGTH_OFFSET = 22;  // big-endian length in words
constexpr std::size_t SONG_LENGTH_OFFSET = 950;
constexpr std::size_t RESTART_OFFSET = 951;
constexpr std::size_t ORDERS_OFFSET = 952;
constexpr std::size_t ORDER_COUNT = 128;
constexpr std::size_t PATTERN_CELL_SIZE = 4;
constexpr uint8_t EFFECT_VOLUME_SLIDE = 0x0A;

// The most a module can use: 256 patterns and 31 samples of 65535 words.
constexpr std::size_t MAX_MODULE_SIZE =
    MODULE_HEADER_SIZE + 256 * MODULE_PATTERN_SIZE + INSTRUMENT_COUNT * 2 * 65535;

constexpr uint32_t DISNEY_RATE = 7000;
constexpr uint32_t HIGHEST_RATE = 48000;
constexpr uint8_t SILENT_LEVEL = 0x80;

struct Song {
    xmp_context context = nullptr;
    bool output_open = false;
    uint8_t level_mask = 0xFF;
    int loops = 0;  // xmp_play_buffer's loop limit; 0 repeats forever
    bool ended = false;
};

bool audio_output_enabled = true;
bool exit_hook_added = false;
bool playing = false;
uint8_t channel_volumes[4] = {255, 255, 255, 255};
Song song;

// Scale a 0-255 channel volume to libxmp's 0-100.
int xmp_volume(uint8_t volume) { return (volume * 100 + 127) / 255; }

// Apply the channel volumes to the playing context.
void apply_channel_volumes()
{
    for (int channel = 0; channel < 4; ++channel)
        xmp_channel_vol(song.context, channel, xmp_volume(channel_volumes[channel]));
}

// Fill the output's buffer with the next mixed samples, shaped by the output stage.
void fill_audio(void* userdata, uint8_t* stream, int length)
{
    Song& current = *static_cast<Song*>(userdata);
    if (!current.ended && xmp_play_buffer(current.context, stream, length, current.loops) != 0)
        current.ended = true;
    if (current.ended) {
        std::memset(stream, SILENT_LEVEL, static_cast<std::size_t>(length));
        return;
    }
    for (int i = 0; i < length; ++i) stream[i] &= current.level_mask;
}

// Open the host's audio output for the song; any failure leaves it silent.
void open_audio(const OutputStage& stage) { song.output_open = open_audio_output(stage.rate, fill_audio, &song); }

// Close the audio output.
void close_audio()
{
    close_audio_output();
    song.output_open = false;
}

// Release libxmp's player, module and context.
void release_context()
{
    if (song.context == nullptr) return;
    xmp_end_player(song.context);
    xmp_release_module(song.context);
    xmp_free_context(song.context);
    song.context = nullptr;
}

// Read a song file into memory, as far as a module can reach: 0, 1 when it
// cannot be opened or read or is no regular file, 4 without memory. Bytes
// past the most a module can use are never looked at, as the bytes after a
// module's samples are not, so a file of any size costs at most that much.
uint16_t read_module_file(const std::string& name, std::vector<uint8_t>& image)
{
    // O_NONBLOCK so that a FIFO opens at once; then only a regular file is
    // read, as a FIFO with a silent writer would hold the program in read()
    // (a regular file's reads never wait, O_NONBLOCK or not).
    int fd = open(data_file_path(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return PLAY_READ_FAILED;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return PLAY_READ_FAILED;
    }
    const std::size_t limit = static_cast<std::size_t>(std::min<off_t>(status.st_size, MAX_MODULE_SIZE));
    try {
        image.resize(limit);
    } catch (const std::bad_alloc&) {
        close(fd);
        return PLAY_NO_MEMORY;
    }
    std::size_t filled = 0;
    while (filled < limit) {
        ssize_t got = read(fd, image.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            image.clear();
            return PLAY_READ_FAILED;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    image.resize(filled);
    return PLAY_OK;
}

// Load a prepared image into a new libxmp context and start its player.
uint16_t start_song(const std::vector<uint8_t>& image, const OutputStage& stage, uint8_t end_mode)
{
    song = Song{};
    song.context = xmp_create_context();
    if (song.context == nullptr) return PLAY_NO_MEMORY;
    int loaded = xmp_load_module_from_memory(song.context, image.data(), static_cast<long>(image.size()));
    if (loaded == 0) {
        loaded = xmp_start_player(song.context, static_cast<int>(stage.rate),
                                  XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED | XMP_FORMAT_MONO);
        if (loaded != 0) xmp_release_module(song.context);
    }
    if (loaded != 0) {
        xmp_free_context(song.context);
        song.context = nullptr;
        return loaded == -XMP_ERROR_SYSTEM ? PLAY_NO_MEMORY : PLAY_READ_FAILED;
    }
    xmp_set_player(song.context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    apply_channel_volumes();
    song.level_mask = stage.level_mask;
    song.loops = end_mode == END_MODE_REPEAT ? 0 : 1;
    return PLAY_OK;
}

// Count the patterns stored: one more than the highest of all 128 orders.
std::size_t pattern_count(const std::vector<uint8_t>& image)
{
    auto orders = image.begin() + ORDERS_OFFSET;
    return 1u + *std::max_element(orders, orders + ORDER_COUNT);
}

// Run at every way out of the program: stop the song and close audio.
void stop_music_at_exit() { stop_music(); }

}  // namespace

std::size_t module_size_needed(const std::vector<uint8_t>& image)
{
    if (image.size() < MODULE_HEADER_SIZE) return MODULE_HEADER_SIZE;
    std::size_t patterns = pattern_count(image);
    std::size_t samples = 0;
    for (std::size_t i = 0; i < INSTRUMENT_COUNT; ++i) {
        const uint8_t* length = &image[INSTRUMENTS_OFFSET + i * INSTRUMENT_SIZE + SAMPLE_LENGTH_OFFSET];
        samples += 2 * (length[0] * 256u + length[1]);
    }
    return MODULE_HEADER_SIZE + patterns * MODULE_PATTERN_SIZE + samples;
}

uint16_t prepare_module_image(std::vector<uint8_t>& image, uint8_t effects_switch)
{
    std::size_t needed = module_size_needed(image);
    if (image.size() < needed) return PLAY_READ_FAILED;
    // Read as the 31-instrument 4-channel layout whatever the signature says.
    std::memcpy(&image[MODULE_SIGNATURE_OFFSET], "M.K.", 4);
    // The song repeats from its first position, not from a restart position.
    if (image[RESTART_OFFSET] < image[SONG_LENGTH_OFFSET]) image[RESTART_OFFSET] = 0;
    if (effects_switch == 1) {
        std::size_t patterns_end = MODULE_HEADER_SIZE + pattern_count(image) * MODULE_PATTERN_SIZE;
        for (std::size_t cell = MODULE_HEADER_SIZE; cell < patterns_end; cell += PATTERN_CELL_SIZE) {
            if ((image[cell + 2] & 0x0F) != EFFECT_VOLUME_SLIDE) continue;
            image[cell + 2] &= 0xF0;
            image[cell + 3] = 0;
        }
    }
    return PLAY_OK;
}

OutputStage output_stage(uint16_t device, uint16_t rate)
{
    uint32_t mixing_rate = std::clamp<uint32_t>(rate, XMP_MIN_SRATE, HIGHEST_RATE);
    if (device == DEVICE_PC_SPEAKER) return {mixing_rate, 0xFC};
    if (device == DEVICE_DISNEY) return {std::min(mixing_rate, DISNEY_RATE), 0xFF};
    return {mixing_rate, 0xFF};
}

void detect_sound_devices()
{
    // The outputs are the host's: the audio output finds them when play_module opens one.
}

void set_channel_volumes(uint8_t volume_1, uint8_t volume_2, uint8_t volume_3, uint8_t volume_4)
{
    if (song.output_open) lock_audio_output();
    channel_volumes[0] = volume_1;
    channel_volumes[1] = volume_2;
    channel_volumes[2] = volume_3;
    channel_volumes[3] = volume_4;
    if (playing) apply_channel_volumes();
    if (song.output_open) unlock_audio_output();
}

void play_module(uint16_t& result, uint16_t device, uint16_t rate, uint8_t effects_switch,
                 uint8_t end_mode, std::string_view file_name)
{
    if (!exit_hook_added) {
        add_exit_hook(stop_music_at_exit);
        exit_hook_added = true;
    }
    if (playing) {
        result = PLAY_BUSY;
        return;
    }
    if (file_name.size() > MAX_SONG_FILE_NAME) {
        result = PLAY_READ_FAILED;
        return;
    }
    OutputStage stage = output_stage(device, rate);
    std::vector<uint8_t> image;
    result = read_module_file(std::string(file_name), image);
    if (result == PLAY_OK) result = prepare_module_image(image, effects_switch);
    if (result == PLAY_OK) {
        try {
            result = start_song(image, stage, end_mode);
        } catch (const std::bad_alloc&) {
            release_context();
            result = PLAY_NO_MEMORY;
        }
    }
    if (result != PLAY_OK) return;
    playing = true;
    if (audio_output_enabled && device >= DEVICE_PC_SPEAKER && device <= DEVICE_DISNEY)
        open_audio(stage);
}

void stop_music()
{
    if (!playing) return;
    close_audio();
    release_context();
    playing = false;
}

void set_audio_output(bool enabled) { audio_output_enabled = enabled; }
