// The door host: the program runs for a BBS caller on the far side of a
// telnet socket or of stdin and stdout, as an ANSI-BBS client shows it.
//
// The client is asked for its device attributes at start. A CTerm client
// (SyncTERM and its kin) gets the model's palette through OSC 4, so fades
// are palette changes, and the model's screen font loaded into a font slot
// whenever it is not the standard one; any other client gets each colour
// as the nearest of its 16 fixed ones and its own font. The caller's time
// is limited by the drop file's minutes left and by an idle limit; carrier
// loss hangs up at once. The audio never reaches a caller: none is opened.
// Data files are looked for beside the program, never in the current
// folder, which is the BBS's node folder.
#pragma once
#include "common/clock.h"
#include "common/command_line.h"
#include "host.h"

#include <memory>

// The host for a run as a door (options.door set): the door host, or none
// for a local session (the sysop at the console gets the default host). A drop file or handle that cannot
// serve: one line on stderr, exit 2, nothing sent to the caller. The time
// limits (the drop file's minutes left, the idle limit) run on
// `limit_clock` where one is given (a test's), else on the host's clock.
std::unique_ptr<Host> make_door_host(const LaunchOptions& options, const FrameClock* limit_clock = nullptr);
