// The -window programs: the window host in this process.
#include "window_launch.h"

#include "window/window.h"

std::unique_ptr<Host> make_window_launch(const LaunchOptions& options) { return make_window_host(options); }
