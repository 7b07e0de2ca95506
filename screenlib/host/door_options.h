// The door's part of the command line: how a BBS starts the programs.
//
//   --door FILE    run as a door for the caller the drop file describes
//   --stdio        the caller is on stdin and stdout, not on the drop file's handle
//   --telnet       with --stdio: the stream is raw telnet (the BBS passes it untouched)
//   --out DIR      write the output file into DIR instead of the current folder
//   --idle MINUTES drop a caller who types nothing for this long (default 10)
//
// Each takes its argument as the next word or after "=". An unknown option,
// a missing argument or a door option without --door is a usage error.
#pragma once

#include "host_layer.h"

#include <span>
#include <string>
#include <string_view>

struct DoorOptions {
    std::string drop_file;   // empty: not a door
    bool stdio = false;
    bool telnet = false;
    std::string out_folder;  // empty: the current folder
    int idle_minutes = 10;
};

struct DoorCommandLine {
    DoorOptions options;
    std::string error;  // one line, empty when the command line is good
};

// Read the arguments after the program name.
DoorCommandLine parse_door_options(std::span<const std::string_view> arguments);

// Parse argv; on a usage error print "NAME: error" on stderr and exit 2.
DoorOptions read_door_options(int argc, char** argv);
