// Whole door runs behind the stand-in BBS: a scripted CTerm client and a
// plain client type a run of reqgen on the telnet socket; the request file
// in the node's folder must be exact, the wire must carry ANSI-BBS only,
// with CTerm's palette fades and broadway font, and everything the door
// changed in the client must be given back at the end.
#include "console.h"
#include "door_caller.h"
#include "door/cterm.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using namespace door_test;
using namespace std::string_literals;

const std::string DOWN = "\x1b[B";
// The marquee key, handle zed, answers 2-8 empty, the selector moved down
// twice, pay 20, then the closing and credits keys.
const std::string WHOLE_RUN = "xzed\r\r\r\r\r\r\r\r" + DOWN + DOWN + "\r" + "20\r\rxx";
const std::string EXAMPLE_FILE =
    "handle: zed\r\nbbs name: \r\nbbs sysop: \r\nbbs number: \r\nbbs software: \r\ninfo 1: \r\ninfo 2: \r\n"
    "info 3: \r\nart type: ascii\r\nwill pay: 20\r\npreferred artist: \r\n";
const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";
const std::string APPGEN = std::string(DIST_DIR) + "/appgen";
// Base64 back to bytes.
std::string unbase64(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t value = digits.find(c);
        if (value == std::string::npos)
            continue;
        group = group << 6 | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Guards against xterm output reaching a BBS client: UTF-8 blocks, the
// alternate screen, synchronized output, cursor shapes, colours beyond the
// 16 of SGR 1, 30-37 and 40-47.
void expect_ansi_bbs_only(const std::string& bytes)
{
    for (const char* xterm : {"\x1b[?1049", "\x1b[?2026", "\x1b[3 q", "\xe2\x96"})
        EXPECT_EQ(bytes.find(xterm), std::string::npos) << testing::PrintToString(std::string(xterm));
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    bool bright = false;
    for (auto match = std::sregex_iterator(bytes.begin(), bytes.end(), sgr); match != std::sregex_iterator(); ++match) {
        std::stringstream parameters((*match)[1].str());
        for (std::string parameter; std::getline(parameters, parameter, ';');) {
            const int n = std::atoi(parameter.c_str());
            EXPECT_TRUE(n == 0 || n == 1 || n == 5 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47)) << match->str();
            bright = bright || n == 1;
        }
    }
    EXPECT_TRUE(bright) << "no bright colour through SGR 1";
}

// The names of the files in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two callers on the BBS's two nodes, a CTerm and a plain one, typing a
// key each in turn, until both doors end with exit code 0.
void two_callers_type(Bbs& bbs, const std::string& keys_one, const std::string& keys_two)
{
    Caller first(bbs.port(), Client::CTERM);
    ASSERT_TRUE(first.pump_until("r e q u e s t"));
    Caller second(bbs.port(), Client::VT);
    ASSERT_TRUE(second.pump_until("r e q u e s t"));
    const std::vector<std::string> one = keys_of(keys_one), two = keys_of(keys_two);
    for (std::size_t i = 0; i < std::max(one.size(), two.size()); ++i) {
        if (i < one.size())
            first.send(one[i]);
        if (i < two.size())
            second.send(two[i]);
        first.pump(60);
        second.pump(60);
    }
    ASSERT_TRUE(first.pump_until_closed(15000));
    ASSERT_TRUE(second.pump_until_closed(15000));
    ASSERT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(bbs.exit_code(1), 0);
    EXPECT_EQ(bbs.exit_code(2), 0);
}

// Run the whole example request as one client, the door started with
// extra options, the request expected in a folder; returns what the door sent.
std::string whole_request_run(Client client, BbsFolder& folder, const std::vector<std::string>& options = {},
                              const fs::path& request_folder = {})
{
    std::vector<std::string> door = {REQGEN, "--door", "{drop}"};
    door.insert(door.end(), options.begin(), options.end());
    Bbs bbs(folder.path, 1, 30, door);
    Caller caller(bbs.port(), client);
    EXPECT_TRUE(caller.pump_until("r e q u e s t")) << "no title";
    caller.pump(300);
    caller.type(WHOLE_RUN, 120);
    EXPECT_TRUE(caller.pump_until_closed(15000));
    EXPECT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(bbs.exit_code(1), 0);
    if (request_folder.empty()) {
        EXPECT_EQ(read_file(bbs.node(1) / "drel.req"), EXAMPLE_FILE);
    } else {
        // In an --out folder the file has a name of its own: the caller's user number (1 here) and the time.
        const std::vector<std::string> names = names_in(request_folder);
        EXPECT_EQ(names.size(), 1u) << testing::PrintToString(names);
        for (const std::string& name : names) {
            EXPECT_TRUE(std::regex_match(name, std::regex("drel-1-20[0-9]{6}-[0-9]{6}\\.req"))) << name;
            EXPECT_EQ(read_file(request_folder / name), EXAMPLE_FILE);
        }
    }
    return caller.received;
}

}  // namespace

// Guards against a CTerm client missing the palette fades or the broadway
// font, getting a font other than the PC's, or being left with either.
TEST(DoorRun, CtermClientGetsPaletteFadesAndTheScreenFont)
{
    BbsFolder folder;
    // The door's data lie beside the program: a font in the node's folder is not read.
    fs::create_directories(folder.path / "node1");
    std::ofstream(folder.path / "node1" / "broadway.fnt", std::ios::binary) << std::string(FONT_BYTES, '\0');
    const std::string wire = whole_request_run(Client::CTERM, folder);
    const std::string bytes = from_door(wire);
    expect_ansi_bbs_only(bytes);

    // Fades: many OSC 4 steps of blue (ANSI 4), down to black and back to the standard blue.
    EXPECT_GT(count_of(bytes, "\x1b]4;4;rgb:"), 150u);
    EXPECT_NE(bytes.find("\x1b]4;4;rgb:00/00/00\x1b\\"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b]4;4;rgb:00/00/aa\x1b\\"), std::string::npos);

    // The font: asked for, loaded into the free slot the client named, selected, then mode 3's font again.
    const std::size_t upload = bytes.find("\x1bPCTerm:Font:46:");
    ASSERT_NE(upload, std::string::npos);
    const std::size_t end = bytes.find("\x1b\\", upload);
    const std::string glyphs = unbase64(bytes.substr(upload + 16, end - upload - 16));
    const std::string broadway = read_file(fs::path(DIST_DIR) / "broadway.fnt");
    ASSERT_EQ(glyphs.size(), FONT_BYTES);
    EXPECT_EQ(glyphs.substr(0, 2048), broadway.substr(0, 2048)) << "glyphs 0-127 are not broadway's";
    EXPECT_EQ(glyphs.substr(2048), std::string(reinterpret_cast<const char*>(standard_font) + 2048, 2048))
        << "glyphs 128-255 are not the standard ones";
    const std::size_t selected = bytes.find("\x1b[0;46 D", end);
    ASSERT_NE(selected, std::string::npos);
    EXPECT_NE(bytes.find("\x1b[2J", selected), std::string::npos) << "no repaint after the font selection";
    EXPECT_NE(bytes.find("\x1b[0;0 D", selected), std::string::npos) << "mode 3 keeps the broadway font";

    // The restore: pen, cursor, palette, the client's own font; then the last question, whose answer ends the door.
    EXPECT_TRUE(bytes.ends_with("\x1b[0m\x1b[?25h\x1b]104\x1b\\\x1b[0;0 D\x1b[c"));
}

// Guards against OSC 4 or a font sent to a client that never said it takes
// them, and against --out not taking the request file.
TEST(DoorRun, OtherClientsGetTheSixteenColoursAndTheirOwnFont)
{
    BbsFolder folder;
    const fs::path out = folder.path / "requests";
    fs::create_directories(out);
    const std::string bytes = from_door(whole_request_run(Client::VT, folder, {"--out", out.string()}, out));
    EXPECT_FALSE(fs::exists(folder.path / "node1" / "drel.req"));
    expect_ansi_bbs_only(bytes);
    EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
    EXPECT_EQ(bytes.find("\x1bP"), std::string::npos);
    EXPECT_EQ(bytes.find("\x1b[=1n"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("\x1b[0m\x1b[?25h\x1b[c"));
}

// Guards against telnet commands from the caller becoming keys, a caller's
// 255 being lost, and a 255 the door sends going out undoubled.
TEST(DoorRun, TelnetCommandsAndTheByte255BothWays)
{
    BbsFolder folder;
    Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
    Caller caller(bbs.port(), Client::VT);
    ASSERT_TRUE(caller.pump_until("r e q u e s t"));
    caller.send("\xff\xfd\x01\xff\xfd\x03");  // the client's DO ECHO, DO SGA
    caller.type("x", 100);
    caller.pump(1500);
    caller.send("z\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s);  // z, then a window size subnegotiation
    for (const std::string& unit : {"\xff\xff"s, "d"s, "\xff\xf1"s, "\r\0"s}) {  // 255, d, NOP, CR NUL
        caller.send(unit);  // each whole, as a client sends it: no reply inside a telnet command
        caller.pump(60);
    }
    caller.type("\r\n\r\r\r\r\r\r" + DOWN + DOWN + "\r" + "20\r\rxx", 120);
    ASSERT_TRUE(caller.pump_until_closed(15000));
    ASSERT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(bbs.exit_code(1), 0);
    EXPECT_EQ(read_file(bbs.node(1) / "drel.req"), "handle: z\xff" "d" + EXAMPLE_FILE.substr(11));
    // The echo of the 255 went out doubled; no 255 of the door's goes out alone.
    const std::string door_bytes = caller.received.substr(NEGOTIATION.size());
    EXPECT_NE(door_bytes.find("z\xff\xff"), std::string::npos);
    for (std::size_t i = 0; i < door_bytes.size(); ++i) {
        if (static_cast<uint8_t>(door_bytes[i]) == 255) {
            ASSERT_EQ(static_cast<uint8_t>(door_bytes[++i]), 255) << "a lone 255 at " << i;
        }
    }
}

// Guards against typed code page 437 read as UTF-8: DB B0 (two blocks)
// is no U+06F0 for a door, whose screen goes out in code page 437.
TEST(DoorRun, TypedCodePage437LandsAsTyped)
{
    BbsFolder folder;
    Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
    Caller caller(bbs.port(), Client::CTERM);
    ASSERT_TRUE(caller.pump_until("r e q u e s t"));
    caller.pump(300);
    caller.type("x", 120);
    caller.pump(1500);
    caller.send("\xdb\xb0\xc3\xa9");  // at once, as a fast typist or a paste sends them
    caller.type(WHOLE_RUN.substr(4), 120);
    ASSERT_TRUE(caller.pump_until_closed(15000));
    ASSERT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(bbs.exit_code(1), 0);
    EXPECT_EQ(read_file(bbs.node(1) / "drel.req"), "handle: \xdb\xb0\xc3\xa9" + EXAMPLE_FILE.substr(11));
}

// Guards against carrier loss leaving the door running, taking more than a
// moment, or leaving the request file half written.
TEST(DoorRun, CarrierLossEndsAtOnceWithTheFileOldOrWhole)
{
    struct Case {
        const char* where;
        std::string keys;       // typed after the title shows
        int pause_after_ms;     // before the line drops
        bool when_file_appears; // drop the line as soon as drel.req changes
    } cases[] = {
        {"in the marquee", "", 1500, false},
        {"in a fade", "x", 250, false},
        {"mid-form", "xzed\r\r\r", 1500, false},
        {"while the file is written", WHOLE_RUN.substr(0, WHOLE_RUN.size() - 2), 0, true},
    };
    const std::string old_file = "an older request\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        BbsFolder folder;
        fs::create_directories(folder.path / "node1");
        std::ofstream(folder.path / "node1" / "drel.req", std::ios::binary) << old_file;
        Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
        Caller caller(bbs.port(), Client::CTERM);
        ASSERT_TRUE(caller.pump_until("r e q u e s t"));
        caller.pump(300);
        caller.type(c.keys, 120);
        if (c.when_file_appears) {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (read_file(bbs.node(1) / "drel.req") == old_file && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
            caller.pump(c.pause_after_ms);
        }
        const auto dropped = Clock::now();
        caller.hang_up();
        ASSERT_TRUE(bbs.wait_ended(2)) << "the door still runs";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dropped).count();
        // At once, not at the door's next timer (its shortest is a second):
        // half a second leaves room for a loaded machine and the sanitizers.
        EXPECT_LE(took, 500) << "ms from carrier loss to the end";
        EXPECT_EQ(bbs.exit_code(1), 129);
        const std::string file = read_file(bbs.node(1) / "drel.req");
        EXPECT_EQ(file, c.when_file_appears ? EXAMPLE_FILE : old_file);
    }
}

// Guards against two nodes sharing anything but the data files: each
// caller's answers land in that node's own folder.
TEST(DoorRun, TwoNodesAtOnce)
{
    BbsFolder folder;
    Bbs bbs(folder.path, 2, 30, {REQGEN, "--door", "{drop}"});
    two_callers_type(bbs, "xone\r\r\r\r\r\r\r\r" + DOWN + DOWN + "\r" + "20\r\rxx",
                     "xtwo\r\r\r\r\r\r\r\r\r" + std::string("\r") + "\r\rxx");
    EXPECT_EQ(read_file(bbs.node(1) / "drel.req"), "handle: one" + EXAMPLE_FILE.substr(11));
    const std::string second_file = read_file(bbs.node(2) / "drel.req");
    EXPECT_EQ(second_file.substr(0, 13), "handle: two\r\n");
    EXPECT_NE(second_file.find("art type: 25 line logo\r\n"), std::string::npos) << second_file;
}

// Guards against two callers (two nodes at once, or one node's callers one
// after another) losing a request in the one --out folder a sysop collects
// them in: each gets a file of its own, named for the caller and the time.
TEST(DoorRun, CallersSharingAnOutFolderKeepEveryRequest)
{
    BbsFolder folder;
    const fs::path out = folder.path / "requests";
    fs::create_directories(out);
    Bbs bbs(folder.path, 2, 30, {REQGEN, "--door", "{drop}", "--out", out.string()});
    two_callers_type(bbs, "xone" + WHOLE_RUN.substr(4), "xtwo" + WHOLE_RUN.substr(4));  // the same second
    const std::vector<std::string> names = names_in(out);
    ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
    std::vector<std::string> handles;
    for (const std::string& name : names) {
        EXPECT_TRUE(std::regex_match(name, std::regex("drel-[12]-20[0-9]{6}-[0-9]{6}(-2)?\\.req"))) << name;
        const std::string text = read_file(out / name);
        EXPECT_EQ(text.substr(13), EXAMPLE_FILE.substr(13)) << name;
        handles.push_back(name.substr(0, 7) + " " + text.substr(0, 13));
    }
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, (std::vector<std::string>{"drel-1- handle: one\r\n", "drel-2- handle: two\r\n"}));
}

// Guards against a request written through a link planted at its name:
// the link's target stays as it was, and the run ends with the run-time
// error of a file that cannot be created.
TEST(DoorRun, LinkAtTheOutputNameIsNotFollowed)
{
    BbsFolder folder;
    fs::create_directories(folder.path / "node1");
    const fs::path target = folder.path / "sysop-notes";
    std::ofstream(target) << "the sysop's own file\n";
    fs::create_symlink(target, folder.path / "node1" / "drel.req");
    Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
    Caller caller(bbs.port(), Client::CTERM);
    ASSERT_TRUE(caller.pump_until("r e q u e s t"));
    caller.pump(300);
    caller.type(WHOLE_RUN, 120);
    ASSERT_TRUE(caller.pump_until_closed(15000));
    ASSERT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(bbs.exit_code(1), 3) << "the run-time error of a path that cannot be made";
    EXPECT_EQ(read_file(target), "the sysop's own file\n");
    EXPECT_TRUE(fs::is_symlink(folder.path / "node1" / "drel.req"));
}

// Guards against the drop file's minutes left being ignored: the door ends
// as the quit key does, telling the caller why, with the client given back.
TEST(DoorRun, NoMinutesLeftEndsPolitely)
{
    BbsFolder folder;
    Bbs bbs(folder.path, 1, 0, {REQGEN, "--door", "{drop}"});
    Caller caller(bbs.port(), Client::CTERM);
    ASSERT_TRUE(caller.pump_until_closed(5000));
    ASSERT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(bbs.exit_code(1), 131);
    const std::string bytes = from_door(caller.received);
    EXPECT_NE(bytes.find("\x1b]104\x1b\\\x1b[0;0 D\x1b[2J\x1b[HYour time is up: back to the BBS.\r\n"), std::string::npos)
        << testing::PrintToString(bytes.substr(bytes.size() > 200 ? bytes.size() - 200 : 0));
}

// Guards against Ctrl-Break's "^C" written over the form at the cursor: it
// goes on a cleared screen, after the client is given back.
TEST(DoorRun, CtrlBreakEndsOnACleanScreen)
{
    BbsFolder folder;
    Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
    Caller caller(bbs.port(), Client::CTERM);
    ASSERT_TRUE(caller.pump_until("r e q u e s t"));
    caller.pump(300);
    caller.type("xzed", 120);
    caller.pump(1000);
    caller.send("\x03");
    ASSERT_TRUE(caller.pump_until_closed(5000));
    ASSERT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(bbs.exit_code(1), 255);
    EXPECT_TRUE(from_door(caller.received).ends_with("\x1b[0m\x1b[?25h\x1b]104\x1b\\\x1b[0;0 D\x1b[2J\x1b[H^C\r\n\x1b[c"))
        << testing::PrintToString(caller.received.substr(caller.received.size() - 60));
}

// Guards against appgen opening an audio device for a caller who cannot
// hear it, or its sound menu behaving otherwise than on the PC.
TEST(DoorRun, AppgenOpensNoAudio)
{
    BbsFolder folder;
    const fs::path audio = folder.path / "audio.raw";
    Bbs bbs(folder.path, 1, 30, {APPGEN, "--door", "{drop}"},
            {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string()});
    Caller caller(bbs.port(), Client::CTERM);
    ASSERT_TRUE(caller.pump_until("Sound Blaster"));
    caller.pump(1200);
    caller.type(DOWN + DOWN + "\r", 150);  // Sound Blaster
    ASSERT_TRUE(caller.pump_until("Voltage Avenue"));
    caller.pump(1200);
    caller.type("\r\r", 150);
    caller.pump(3000);  // the song plays from here on, on the PC
    EXPECT_FALSE(fs::exists(audio)) << "an audio device was opened";
    caller.send("\x1c");
    ASSERT_TRUE(caller.pump_until_closed(5000));
    ASSERT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(bbs.exit_code(1), 131);
}
