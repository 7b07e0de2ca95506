// The drop file reader: DOOR32.SYS and DOOR.SYS fields by line number, and
// one clear error for every malformed file.
#include "door/drop_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const DOOR32 =
    "2\r\n7\r\n115200\r\nSynchronet BBS 3.20\r\n42\r\nJane Doe\r\nj4ne\r\n90\r\n45\r\n1\r\n3\r\n";

// A 52-line DOOR.SYS with the lines the door reads filled in.
std::string door_sys(const char* port, const char* graphics, int lines = 52)
{
    std::string text;
    for (int line = 1; line <= lines; ++line) {
        switch (line) {
        case 1: text += port; break;
        case 2: text += "38400"; break;
        case 4: text += "5"; break;
        case 10: text += "John Smith"; break;
        case 15: text += "30"; break;
        case 19: text += "61"; break;
        case 20: text += graphics; break;
        case 26: text += "1234"; break;
        case 36: text += "jsmith"; break;
        default: text += "0"; break;
        }
        text += "\r\n";
    }
    return text;
}

// Guards against fields read from the wrong line or lost in the parse.
TEST(DropFile, Door32FieldsComeFromTheirLines)
{
    const DropFileReading reading = parse_drop_file(DOOR32);
    ASSERT_TRUE(reading.ok) << reading.error;
    const DropFile& drop = reading.drop;
    EXPECT_EQ(drop.comm, CommType::TELNET);
    EXPECT_EQ(drop.handle, 7);
    EXPECT_EQ(drop.baud, 115200);
    EXPECT_EQ(drop.bbs_name, "Synchronet BBS 3.20");
    EXPECT_EQ(drop.real_name, "Jane Doe");
    EXPECT_EQ(drop.alias, "j4ne");
    EXPECT_EQ(drop.security_level, 90);
    EXPECT_EQ(drop.minutes_left, 45);
    EXPECT_TRUE(drop.ansi);
    EXPECT_EQ(drop.node, 3);
    EXPECT_EQ(drop.user_number, 42);
}

// Guards against a Linux-written file (LF only, stray spaces) being refused,
// and Avatar, RIP or Max Graphics callers losing ANSI.
TEST(DropFile, UnixLineEndsSpacesAndOtherEmulations)
{
    struct Case {
        const char* text;
        bool ansi;
    } cases[] = {
        {"0\n0\n0\nMystic\n1\nA B\nab\n10\n5 \n0\n1\n", false},
        {" 2\n4\n0\nMystic\n1\nA B\nab\n10\n5\n2\n1\n\n\n", true},
        {"2\n4\n0\nMystic\n1\nA B\nab\n10\n5\n3\n1", true},
        {"2\n4\n0\nMystic\n1\nA B\nab\n10\n5\n4\n1\nextra line\n", true},
    };
    for (const Case& c : cases) {
        const DropFileReading reading = parse_drop_file(c.text);
        ASSERT_TRUE(reading.ok) << c.text << reading.error;
        EXPECT_EQ(reading.drop.ansi, c.ansi) << c.text;
        EXPECT_EQ(reading.drop.minutes_left, 5) << c.text;
    }
}

// Guards against the 52-line and 31-line DOOR.SYS being misread.
TEST(DropFile, DoorSysFieldsComeFromTheirLines)
{
    const DropFileReading reading = parse_drop_file(door_sys("COM1:", "GR"));
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_EQ(reading.drop.comm, CommType::SERIAL);
    EXPECT_EQ(reading.drop.handle, -1);
    EXPECT_EQ(reading.drop.node, 5);
    EXPECT_EQ(reading.drop.real_name, "John Smith");
    EXPECT_EQ(reading.drop.alias, "jsmith");
    EXPECT_EQ(reading.drop.security_level, 30);
    EXPECT_EQ(reading.drop.minutes_left, 61);
    EXPECT_TRUE(reading.drop.ansi);
    EXPECT_EQ(reading.drop.user_number, 1234);

    const DropFileReading local = parse_drop_file(door_sys("COM0:", "NG", 31));
    ASSERT_TRUE(local.ok) << local.error;
    EXPECT_EQ(local.drop.comm, CommType::LOCAL);
    EXPECT_EQ(local.drop.alias, "John Smith");
    EXPECT_FALSE(local.drop.ansi);
}

// Guards against a DOOR.SYS taken for a DOOR32.SYS and refused (or the
// reverse): a port on line 1, with or without its colon, is a DOOR.SYS, a
// number a DOOR32.SYS; a line 1 that is neither goes by the file's name,
// so that the error names the right format.
TEST(DropFile, FormatComesFromTheContentThenTheName)
{
    struct Case {
        std::string text;
        const char* file_name;
        CommType comm;
        int minutes;  // -1: refused, with `error`
        const char* error = "";
    } cases[] = {
        {door_sys("COM1", "GR"), "", CommType::SERIAL, 61},
        {door_sys("COM0", "GR", 31), "/bbs/e/1/temp/door.sys", CommType::LOCAL, 61},
        {door_sys("COM1:", "GR"), "/bbs/door32.sys", CommType::SERIAL, 61},
        {DOOR32, "/bbs/DOOR.SYS", CommType::TELNET, 45},
        {door_sys("1", "GR"), "/bbs/node1/Door.Sys", CommType::LOCAL, -1,
         "DOOR32.SYS line 10 (emulation) is not a number from 0 to 4: \"John Smith\""},
        {door_sys("serial", "GR"), "/bbs/node1/Door.Sys", CommType::LOCAL, -1,
         "DOOR.SYS line 1 (comm port) is not COM0: to COM255: \"serial\""},
        {door_sys("serial", "GR"), "/bbs/node1/door32.sys", CommType::LOCAL, -1,
         "DOOR32.SYS line 1 (comm type) is not a number from 0 to 2: \"serial\""},
        {door_sys("COM256", "GR"), "", CommType::LOCAL, -1, "DOOR.SYS line 1 (comm port) is not COM0: to COM255: \"COM256\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file_name) + " " + c.text.substr(0, 8));
        const DropFileReading reading = parse_drop_file(c.text, c.file_name);
        ASSERT_EQ(reading.ok, c.minutes >= 0) << reading.error;
        EXPECT_EQ(reading.error, c.error);
        if (reading.ok) {
            EXPECT_EQ(reading.drop.comm, c.comm);
            EXPECT_EQ(reading.drop.minutes_left, c.minutes);
        }
    }
}

// Guards against a malformed drop file being taken with made-up values.
TEST(DropFile, MalformedFilesNameTheProblem)
{
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "the drop file is empty"},
        {"\r\n\r\n", "the drop file is empty"},
        {"2\r\n7\r\n115200\r\n", "DOOR32.SYS has 3 lines, expected 11"},
        {"x\n7\n0\nB\n1\nA\nB\n1\n5\n1\n1\n", "DOOR32.SYS line 1 (comm type) is not a number from 0 to 2: \"x\""},
        {"3\n7\n0\nB\n1\nA\nB\n1\n5\n1\n1\n", "DOOR32.SYS line 1 (comm type) is not a number from 0 to 2: \"3\""},
        {"2\n-1\n0\nB\n1\nA\nB\n1\n5\n1\n1\n", "DOOR32.SYS line 2 (comm or socket handle) is not a number from 0 to 1000000000: \"-1\""},
        {"2\n7\n0\nB\n1\nA\nB\n1\n5 min\n1\n1\n", "DOOR32.SYS line 9 (minutes left) is not a number from 0 to 1000000: \"5 min\""},
        {"2\n7\n0\nB\n1\nA\nB\n1\n5\n9\n1\n", "DOOR32.SYS line 10 (emulation) is not a number from 0 to 4: \"9\""},
        {door_sys("COM1:", "GR", 20), "DOOR.SYS has 20 lines, expected 31 or 52"},
        {door_sys("COMx:", "GR"), "DOOR.SYS line 1 (comm port) is not COM0: to COM255: \"COMx:\""},
    };
    for (const Case& c : cases) {
        const DropFileReading reading = parse_drop_file(c.text);
        EXPECT_FALSE(reading.ok) << c.text;
        EXPECT_EQ(reading.error, c.error) << c.text;
    }
}

}  // namespace
