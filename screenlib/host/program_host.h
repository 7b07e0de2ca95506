// The host a build of a program runs on: the SDL window (built with
// DREL_WINDOW), the web page (DREL_WEB), else the terminal presenter or,
// with stdout not a terminal, the headless host.
#pragma once

#include "host_layer.h"
#if defined(DREL_WINDOW)
#include "window.h"
#elif defined(DREL_WEB)
#include "web.h"
#else
#include "default_host.h"
#endif

// The host of this build.
inline std::unique_ptr<Host> make_program_host()
{
#if defined(DREL_WINDOW)
    return make_window_host();
#elif defined(DREL_WEB)
    return make_web_host();
#else
    return make_default_host();
#endif
}
