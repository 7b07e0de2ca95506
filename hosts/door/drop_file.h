// The drop file a BBS writes before it starts a door: who is calling, how
// the caller is connected and how long the caller may stay.
//
// DOOR32.SYS is eleven text lines: comm type (0 local, 1 serial,
// 2 telnet), comm or socket handle, baud rate, BBS name, user record, real
// name, handle, security level, minutes left, emulation (0 ASCII, 1 ANSI,
// 2 Avatar, 3 RIP, 4 Max Graphics) and node number. DOOR.SYS is the older
// 31- or 52-line file: "COMn:" (COM0: local; some BBSes write no colon) on line 1, the node on line 4,
// the real name on line 10, the security level on line 15, the minutes left
// on line 19, the graphics mode (GR, NG, RIP, 7E) on line 20, the user
// record on line 26 and, in the
// 52-line file, the alias on line 36; it carries no socket handle. Lines end
// in CR LF or LF; spaces around a field do not count.
#pragma once

#include <string>
#include <string_view>

enum class CommType { LOCAL, SERIAL, TELNET };

struct DropFile {
    CommType comm = CommType::LOCAL;
    int handle = -1;        // the inherited socket or comm handle; -1 when the file gives none
    long baud = 0;
    std::string bbs_name;
    long user_number = 0;   // the caller's user record
    std::string real_name;
    std::string alias;
    int security_level = 0;
    int minutes_left = 0;
    bool ansi = true;       // false: the caller's emulation is plain ASCII
    int node = 1;
};

struct DropFileReading {
    bool ok = false;
    DropFile drop;
    std::string error;  // one line naming the problem, when not ok
};

// Read a DOOR32.SYS or DOOR.SYS, telling the two apart by their first line
// (a port or a number) or, where that is neither, by the file's name.
DropFileReading parse_drop_file(std::string_view text, std::string_view file_name = {});
