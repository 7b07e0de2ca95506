// The line to a door's caller, as the drop file and the options give it:
// the descriptors to read and write, and whether telnet runs on them.
//
// Comm type 2 is the BBS's telnet socket, inherited under the handle the
// drop file names; --stdio puts the caller on stdin and stdout whatever the
// comm type (raw telnet only with --telnet); comm type 0 without --stdio is
// a local session on the normal terminal, unless line 2 names a connected
// socket: some BBSes write 0 for their telnet callers too. Anything else (serial ports, a
// handle that is not an open stream socket, a drop file that cannot be
// read or parsed) is refused with one line naming the problem.
#pragma once
#include "common/command_line.h"
#include "drop_file.h"

#include <string>

struct DoorLine {
    bool ok = false;
    std::string error;  // one line, when not ok
    bool local = false;  // comm type 0: the normal terminal
    int in_fd = -1;
    int out_fd = -1;
    bool telnet = false;
    DropFile drop;
};

// Read the drop file and check the descriptors it names; nothing is written.
DoorLine open_door_line(const LaunchOptions& options);
