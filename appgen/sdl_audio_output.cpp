// The audio output on SDL's audio device: the fill function runs in SDL's
// audio callback on SDL's audio thread; SDL converts to the host's rate.
//
// SDL2 is loaded only when a song first opens the output, so a run that
// never plays one (headless, a door, No Sound) never loads SDL2 and the
// libraries under it. Without SDL2 on the machine the song stays silent.
#include "audio_output.h"

#include <SDL.h>
#include <dlfcn.h>

namespace {

constexpr uint16_t OUTPUT_BUFFER_SAMPLES = 512;
constexpr const char* SDL_LIBRARY = "libSDL2-2.0.so.0";

// The SDL2 calls this output makes, looked up in the library once.
struct SdlCalls {
    decltype(&SDL_SetHint) set_hint = nullptr;
    decltype(&SDL_InitSubSystem) init_subsystem = nullptr;
    decltype(&SDL_QuitSubSystem) quit_subsystem = nullptr;
    decltype(&SDL_OpenAudioDevice) open_device = nullptr;
    decltype(&SDL_PauseAudioDevice) pause_device = nullptr;
    decltype(&SDL_CloseAudioDevice) close_device = nullptr;
    decltype(&SDL_LockAudioDevice) lock_device = nullptr;
    decltype(&SDL_UnlockAudioDevice) unlock_device = nullptr;
};

SdlCalls sdl;
bool sdl_looked_up = false;
bool sdl_loaded = false;

template <typename Function>
bool look_up(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Load SDL2 and find its calls; false when it or one of them is missing.
bool load_sdl()
{
    if (sdl_looked_up)
        return sdl_loaded;
    sdl_looked_up = true;
    void* library = ::dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    sdl_loaded = look_up(library, "SDL_SetHint", sdl.set_hint) && look_up(library, "SDL_InitSubSystem", sdl.init_subsystem) &&
                 look_up(library, "SDL_QuitSubSystem", sdl.quit_subsystem) &&
                 look_up(library, "SDL_OpenAudioDevice", sdl.open_device) &&
                 look_up(library, "SDL_PauseAudioDevice", sdl.pause_device) &&
                 look_up(library, "SDL_CloseAudioDevice", sdl.close_device) &&
                 look_up(library, "SDL_LockAudioDevice", sdl.lock_device) &&
                 look_up(library, "SDL_UnlockAudioDevice", sdl.unlock_device);
    return sdl_loaded;
}

SDL_AudioDeviceID output = 0;
bool audio_initialised = false;

}  // namespace

bool open_audio_output(uint32_t rate, AudioFill fill, void* userdata)
{
    if (!load_sdl())
        return false;
    sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.init_subsystem(SDL_INIT_AUDIO) != 0) return false;
    audio_initialised = true;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = OUTPUT_BUFFER_SAMPLES;
    wanted.callback = fill;
    wanted.userdata = userdata;
    SDL_AudioSpec obtained{};
    output = sdl.open_device(nullptr, 0, &wanted, &obtained, 0);
    if (output != 0) sdl.pause_device(output, 0);
    return output != 0;
}

void close_audio_output()
{
    if (output != 0) sdl.close_device(output);
    output = 0;
    if (audio_initialised) sdl.quit_subsystem(SDL_INIT_AUDIO);
    audio_initialised = false;
}

void lock_audio_output()
{
    if (output != 0) sdl.lock_device(output);
}

void unlock_audio_output()
{
    if (output != 0) sdl.unlock_device(output);
}
