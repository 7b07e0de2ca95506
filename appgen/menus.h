// The sound-device and music menus, and starting the chosen song.
#pragma once

#include <cstdint>
#include <string_view>

extern uint16_t sound_device;

void select_sound_device();
void select_music();
void play_song(std::string_view file_name);
