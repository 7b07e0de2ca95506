// Picks the presenter from the launch options.
#include "launch_host.h"

#include "default_host.h"
#include "door.h"
#include "window.h"

std::unique_ptr<Host> make_launch_host(const LaunchOptions& options)
{
    if (!options.door.empty())
        return make_door_host(options);
    if (options.window)
        return make_window_host(options);
    return make_default_host();
}
