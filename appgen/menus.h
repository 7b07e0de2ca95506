// The sound-device and music menus, and starting the chosen song.
#pragma once

#include <cstdint>
#include <string_view>

extern uint16_t sound_device;

// Run the sound-device menu and keep the chosen position in sound_device.
void select_sound_device();
// Change to the music screen, run the music menu and start the chosen song.
void select_music();
// Start a song file in the background on sound_device; the result is dropped.
void play_song(std::string_view file_name);
