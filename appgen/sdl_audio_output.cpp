// The audio output on SDL's audio device: the fill function runs in SDL's
// audio callback on SDL's audio thread; SDL converts to the host's rate.
#include "audio_output.h"

#include <SDL.h>

namespace {

constexpr uint16_t OUTPUT_BUFFER_SAMPLES = 512;

SDL_AudioDeviceID output = 0;
bool audio_initialised = false;

}  // namespace

bool open_audio_output(uint32_t rate, AudioFill fill, void* userdata)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audio_initialised = true;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = OUTPUT_BUFFER_SAMPLES;
    wanted.callback = fill;
    wanted.userdata = userdata;
    SDL_AudioSpec obtained{};
    output = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (output != 0) SDL_PauseAudioDevice(output, 0);
    return output != 0;
}

void close_audio_output()
{
    if (output != 0) SDL_CloseAudioDevice(output);
    output = 0;
    if (audio_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_initialised = false;
}

void lock_audio_output()
{
    if (output != 0) SDL_LockAudioDevice(output);
}

void unlock_audio_output()
{
    if (output != 0) SDL_UnlockAudioDevice(output);
}
