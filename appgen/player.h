// The music player: four operations (detect, channel volumes, play, stop) over libxmp and SDL audio.
//
// One song at a time. play_module reads the song file (a regular file, at
// most as much as a module can use) into memory, checks it as a 4-channel 31-instrument module (a 1084-byte header of
// title, 31 instrument records, song length, restart byte, 128 orders and a
// 4-byte signature; then 1024-byte patterns, as many as the highest order
// entry needs; then the samples, their lengths taken from the instrument
// records) and hands it to libxmp. libxmp mixes it in SDL's audio callback
// on SDL's audio thread at the mixing rate, through an output stage that
// sounds like the chosen device; SDL converts to the host's rate. The main
// thread only starts and stops the song. Results: 0 playing, 1 the file
// cannot be opened or read in full or is no regular file, 2 a song already
// plays, 4 out of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr uint16_t PLAY_OK = 0;
constexpr uint16_t PLAY_READ_FAILED = 1;
constexpr uint16_t PLAY_BUSY = 2;
constexpr uint16_t PLAY_NO_MEMORY = 4;

constexpr uint16_t DEVICE_PC_SPEAKER = 1;
constexpr uint16_t DEVICE_LPT_DAC = 2;
constexpr uint16_t DEVICE_SOUND_BLASTER = 3;
constexpr uint16_t DEVICE_DISNEY = 4;
constexpr uint16_t DEVICE_NO_SOUND = 5;

constexpr uint8_t END_MODE_REPEAT = 4;
constexpr std::size_t MAX_SONG_FILE_NAME = 52;

constexpr std::size_t MODULE_HEADER_SIZE = 1084;
constexpr std::size_t MODULE_PATTERN_SIZE = 1024;
constexpr std::size_t MODULE_SIGNATURE_OFFSET = 1080;

// Look for the machine's sound outputs.
void detect_sound_devices();
// Set the volumes of channels 1 to 4 for this and later songs; 255 is full.
void set_channel_volumes(uint8_t volume_1, uint8_t volume_2, uint8_t volume_3, uint8_t volume_4);
// Load a song file and start it in the background on a device.
void play_module(uint16_t& result, uint16_t device, uint16_t rate, uint8_t effects_switch,
                 uint8_t end_mode, std::string_view file_name);
// Stop the song, close the output and release the module; nothing if silent.
void stop_music();

// Allow or forbid opening an audio output (headless runs open none).
void set_audio_output(bool enabled);

// Bytes a module image needs for its header, patterns and samples.
std::size_t module_size_needed(const std::vector<uint8_t>& image);
// Check a module image and prepare it for libxmp: PLAY_OK or PLAY_READ_FAILED.
uint16_t prepare_module_image(std::vector<uint8_t>& image, uint8_t effects_switch);

// How a device's output sounds: its mixing rate and the sample bits it keeps.
struct OutputStage {
    uint32_t rate;
    uint8_t level_mask;  // applied to 8-bit unsigned samples
};
// Give the output stage of a device for a requested mixing rate.
OutputStage output_stage(uint16_t device, uint16_t rate);
