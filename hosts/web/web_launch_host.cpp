// The host a program starts with in a browser: always the page. The launch
// options have no say there: the page's own controls scale the canvas.
#include "launch/launch_host.h"

#include "web.h"

std::unique_ptr<Host> make_launch_host(const LaunchOptions&) { return make_web_host(); }
