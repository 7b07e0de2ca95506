// The audio output under the music player: one mono stream of 8-bit
// unsigned samples at the mixing rate, pulled from the player's fill
// function whenever the output needs more. Natively SDL's audio device
// (sdl_audio_output.cpp), in a browser Web Audio (web_audio_output.cpp).
#pragma once

#include <cstdint>

// Fills `length` bytes of samples.
using AudioFill = void (*)(void* userdata, uint8_t* samples, int length);

// Open the output and start pulling samples; false leaves the song silent.
bool open_audio_output(uint32_t rate, AudioFill fill, void* userdata);
// Stop pulling and close the output; nothing when none is open.
void close_audio_output();
// Keep the fill function from running while the player changes its state.
void lock_audio_output();
void unlock_audio_output();
