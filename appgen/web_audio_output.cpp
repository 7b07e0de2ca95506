// The audio output in a browser: the page's audio graph (web/page/drel.js)
// asks for samples while its buffer runs low and calls drel_fill_audio
// between the program's wait points; the program and the fill function share
// the page's one thread, so nothing needs locking.
#include "audio_output.h"

#include <emscripten.h>

// Open the page's audio graph at a sample rate; it pulls through drel_fill_audio.
EM_JS(void, drel_page_open_audio, (int rate), { Module.drel.openAudio(rate); });
// Close the page's audio graph.
EM_JS(void, drel_page_close_audio, (), { Module.drel.closeAudio(); });

namespace {

constexpr int MOST_SAMPLES = 8192;

AudioFill current_fill = nullptr;
void* current_userdata = nullptr;
uint8_t samples[MOST_SAMPLES];

}  // namespace

// The page's audio graph: the next `length` samples (at most 8192), or
// null when no song plays.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* drel_fill_audio(int length)
{
    if (current_fill == nullptr || length < 0 || length > MOST_SAMPLES) return nullptr;
    current_fill(current_userdata, samples, length);
    return samples;
}

bool open_audio_output(uint32_t rate, AudioFill fill, void* userdata)
{
    current_fill = fill;
    current_userdata = userdata;
    drel_page_open_audio(static_cast<int>(rate));
    return true;
}

void close_audio_output()
{
    if (current_fill == nullptr) return;
    current_fill = nullptr;
    drel_page_close_audio();
}

void lock_audio_output() {}
void unlock_audio_output() {}
