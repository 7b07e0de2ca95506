// A caller with a real telnet client: inetutils telnet inside an 80x25
// tmux pane, its code page 437 shown as UTF-8 by a small pty relay (luit
// would do it, but Debian's luit cannot be installed beside x11-utils,
// whose old luit knows no code page 437), so that the pane shows what the
// caller sees. The door runs once on the stand-in BBS's socket
// and once as a stdio door behind socat; the form's labels must be in
// their cells, the request file exact in the node folder, the exit code 0.
#include "door_caller.h"

#include "shell_commands.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace door_test;

const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";
const std::string EXAMPLE_FILE =
    "handle: zed\r\nbbs name: \r\nbbs sysop: \r\nbbs number: \r\nbbs software: \r\ninfo 1: \r\ninfo 2: \r\n"
    "info 3: \r\nart type: ascii\r\nwill pay: 20\r\npreferred artist: \r\n";

// A tmux server of its own with one 80x25 pane running the caller's telnet.
class TelnetPane {
public:
    TelnetPane(const fs::path& folder, int port) : socket_("drel-door-" + std::to_string(::getpid()))
    {
        const std::string telnet = std::string(CP437_TERMINAL) + " telnet 127.0.0.1 " + std::to_string(port) + "; sleep 600";
        tmux("new-session -d -x 80 -y 25 -s caller " + shell_quoted("sh -c " + shell_quoted(telnet)));
        (void)folder;
    }
    ~TelnetPane() { tmux("kill-server"); }

    std::string tmux(const std::string& arguments) const
    {
        return run("SHELL=/bin/sh LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + arguments + " 2>/dev/null");
    }
    std::string screen() const { return tmux("capture-pane -p -t caller"); }
    void type(const std::string& text) const { tmux("send-keys -t caller -l " + shell_quoted(text)); }
    void keys(const std::string& names) const { tmux("send-keys -t caller " + names); }
    bool wait_for_text(const std::string& text, int seconds = 8) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            if (screen().find(text) != std::string::npos)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The text of a pane row (1-25) as code points, from a column (1-80).
    std::u32string row(int number) const
    {
        std::istringstream lines(screen());
        std::string line;
        for (int i = 0; i < number && std::getline(lines, line);)
            ++i;
        std::u32string cells;
        for (std::size_t i = 0; i < line.size();) {
            const auto c = static_cast<unsigned char>(line[i]);
            const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            cells += static_cast<char32_t>(c < 0x80 ? c : 0x80);  // only ASCII is compared
            i += length;
        }
        return cells;
    }

private:
    std::string socket_;
};

// Type the example request on the form, checking the form's cells, then leave.
void type_example_request(const TelnetPane& pane)
{
    ASSERT_TRUE(pane.wait_for_text("r e q u e s t  g e n e r a t o r")) << pane.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    pane.type("x");
    ASSERT_TRUE(pane.wait_for_text("bbs you are requesting art for:")) << pane.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const struct {
        int column, row;
        const char* text;
    } labels[] = {{36, 3, "handle:"}, {36, 6, "bbs you are requesting art for:"}, {36, 9, "sysop of bbs:"},
                  {3, 13, "type of art:"}, {9, 14, "logo (25)"}, {3, 19, "how much will you pay: [$...]"}};
    for (const auto& label : labels) {
        const std::u32string wanted(label.text, label.text + std::strlen(label.text));
        EXPECT_EQ(pane.row(label.row).substr(static_cast<std::size_t>(label.column - 1), wanted.size()), wanted)
            << label.text << "\n" << pane.screen();
    }
    EXPECT_NE(pane.screen().find("\u2588  handle:"), std::string::npos) << "the form's frame is not code page 437";
    pane.type("zed");
    ASSERT_TRUE(pane.wait_for_text("[zed")) << pane.screen();
    for (int i = 0; i < 8; ++i)
        pane.keys("Enter");
    pane.keys("Down Down Enter");
    pane.type("20");
    pane.keys("Enter Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    pane.type("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    pane.type("x");
}

bool wait_for_file(const fs::path& path, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

// Whether a TCP port on the loopback is listening (in the kernel's table), within `seconds`;
// a connection to try it would be the one caller that socat serves.
bool wait_for_listener(int port, int seconds)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::ifstream table("/proc/net/tcp");
        const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
        if (text.find(wanted) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct Folder {
    fs::path path = fs::temp_directory_path() / ("drel-door-tmux-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

}  // namespace

// Guards against a real telnet client showing the form anywhere but in its
// cells, or its keys (CR NUL, arrows) giving other answers.
TEST(DoorTmux, TelnetCallerOnTheBbsSocket)
{
    SKIP_WITHOUT("tmux");
    SKIP_WITHOUT("telnet");
    Folder folder;
    Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
    TelnetPane pane(folder.path, bbs.port());
    type_example_request(pane);
    ASSERT_TRUE(bbs.wait_ended(10)) << pane.screen();
    EXPECT_EQ(bbs.exit_code(1), 0);
    EXPECT_EQ(read_file(bbs.node(1) / "drel.req"), EXAMPLE_FILE);
}

// Guards against a stdio door (the caller on stdin and stdout, here raw
// telnet passed on by socat) being taken for a headless run.
TEST(DoorTmux, TelnetCallerOnAStdioDoor)
{
    SKIP_WITHOUT("tmux");
    SKIP_WITHOUT("telnet");
    Folder folder;
    const fs::path node = folder.path / "node7";
    fs::create_directories(node);
    std::ofstream(node / "door32.sys") << "2\r\n0\r\n115200\r\nsocat\r\n1\r\nTest Caller\r\ncaller\r\n50\r\n30\r\n1\r\n7\r\n";
    // A free port: bound, read, given back for socat to take.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(probe);
    // The stand-in BBS: negotiate telnet, then start the door with the caller on stdio.
    std::ofstream(node / "door.sh") << "printf '\\377\\373\\001\\377\\373\\003'\n"
                                    << REQGEN << " --door door32.sys --stdio --telnet\necho $? > exit-code\n";
    const std::string socat = "cd " + node.string() + " && socat TCP-LISTEN:" + std::to_string(port) +
                              ",bind=127.0.0.1,reuseaddr EXEC:'sh door.sh' &";
    ASSERT_EQ(std::system(socat.c_str()), 0);
    ASSERT_TRUE(wait_for_listener(port, 10)) << "socat does not listen";
    TelnetPane pane(folder.path, port);
    type_example_request(pane);
    ASSERT_TRUE(wait_for_file(node / "exit-code", 10)) << pane.screen();
    EXPECT_EQ(read_file(node / "exit-code"), "0\n");
    EXPECT_EQ(read_file(node / "drel.req"), EXAMPLE_FILE);
}
