// Picks the presenter from the launch options.
#include "launch_host.h"

#include "default_host.h"
#include "door/door.h"
#include "window_launch.h"

// A door option wins over the window option; when make_door_host returns null, the default host is
// used without trying the window.
std::unique_ptr<Host> make_launch_host(const LaunchOptions& options)
{
    if (!options.door.empty()) {
        auto door = make_door_host(options);
        return door ? std::move(door) : make_default_host();
    }
    if (options.window)
        return make_window_launch(options);
    return make_default_host();
}
