// Both programs as doors of a real BBS: WWIV 5 (built from the shared
// sources by their build script into build/wwiv), set up as a sysop does
// (its data initialized, four chains: each program on the caller's socket
// through DOOR32.SYS and on stdio through DOOR.SYS), with a real SyncTERM
// calling in over telnet. Each caller makes a new user at the login screen
// and picks the doors from the BBS's own menu of online programs.
//
// Between SyncTERM and the BBS sits a tap: it passes every byte on both
// ways, keeps what the BBS sends as plain text, so the test waits for each
// of the BBS's prompts, and can cut the line as a hang-up does. The doors'
// screens are judged from SyncTERM's window (kept in build/door-wwiv/).
//
// Where the shared sources are absent, or as an ordinary user (the BBS's
// build needs Debian packages a build daemon lacks), the tests say so and
// are skipped.
#include "console.h"
#include "syncterm_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using namespace door_test;

const fs::path SHOTS = fs::path(BUILD_DIR) / "door-wwiv";
const std::string PASSWORD = "SECRET1";
uint8_t broadway[FONT_BYTES];

// A loopback port no one listens on now.
int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int connect_to(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// What a client shows of the BBS's bytes, as plain text: telnet commands,
// escape sequences and control bytes but line ends left out.
std::string plain_text(const std::string& wire)
{
    std::string text;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        const auto byte = static_cast<uint8_t>(wire[i]);
        if (byte == 255 && i + 1 < wire.size()) {
            const auto command = static_cast<uint8_t>(wire[i + 1]);
            if (command == 255)
                text += wire[++i];
            else if (command == 250)
                i = std::min(wire.find("\xff\xf0", i), wire.size());
            else
                i += command >= 251 ? 2 : 1;
        } else if (byte == 0x1b && i + 1 < wire.size()) {
            const char kind = wire[++i];
            if (kind == '[')
                while (i + 1 < wire.size() && (wire[i + 1] < 0x40 || wire[i + 1] > 0x7e))
                    ++i;
            if (kind == '[')
                ++i;
            else if (kind == ']' || kind == 'P')
                i = std::min(wire.find("\x1b\\", i), wire.size());
        } else if (byte >= 0x20 || byte == '\n') {
            text += wire[i];
        }
    }
    return text;
}

// The line between SyncTERM and the BBS: one caller's connection, passed
// on both ways by a thread, the BBS's side kept.
class Tap {
public:
    explicit Tap(int bbs_port) : bbs_port_(bbs_port)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        EXPECT_EQ(::pipe2(wake_, O_CLOEXEC), 0);
        thread_ = std::thread([this] { pass_on(); });
    }
    ~Tap()
    {
        hang_up();
        thread_.join();
        for (int fd : {listener_, wake_[0], wake_[1]})
            ::close(fd);
    }

    int port() const { return port_; }
    // Wait until the BBS has sent a text after the last one waited for; false after the timeout.
    bool wait_for(const std::string& text, int seconds = 30)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        do {
            const std::string seen = plain_text(wire());
            if (const std::size_t at = seen.find(text, mark_); at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < deadline);
        return false;
    }
    // Whether the BBS has sent a text at all.
    bool sent(const std::string& text) const { return plain_text(wire()).find(text) != std::string::npos; }
    // The end of what the BBS sent, for a failure's message.
    std::string tail() const
    {
        const std::string seen = plain_text(wire());
        return seen.substr(seen.size() > 400 ? seen.size() - 400 : 0);
    }
    // Cut the line both ways, as a caller's modem hangs up.
    void hang_up()
    {
        if (!cut_.exchange(true))
            (void)!::write(wake_[1], "x", 1);
    }

private:
    std::string wire() const
    {
        std::lock_guard lock(mutex_);
        return wire_;
    }
    void pass_on()
    {
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waiting, 2, 120'000) <= 0 || !(waiting[0].revents & POLLIN))
            return;
        const int caller = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int bbs = connect_to(bbs_port_);
        for (;;) {
            pollfd fds[3] = {{caller, POLLIN, 0}, {bbs, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (caller < 0 || bbs < 0 || ::poll(fds, 3, -1) < 0 || fds[2].revents)
                break;
            char buffer[65536];
            if (fds[0].revents) {
                const ssize_t got = ::read(caller, buffer, sizeof buffer);
                if (got <= 0 || ::write(bbs, buffer, static_cast<std::size_t>(got)) != got)
                    break;
            }
            if (fds[1].revents) {
                const ssize_t got = ::read(bbs, buffer, sizeof buffer);
                if (got <= 0 || ::write(caller, buffer, static_cast<std::size_t>(got)) != got)
                    break;
                std::lock_guard lock(mutex_);
                wire_.append(buffer, static_cast<std::size_t>(got));
            }
        }
        for (int fd : {caller, bbs})
            if (fd >= 0)
                ::close(fd);
    }

    int bbs_port_;
    int listener_ = -1, port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> cut_{false};
    mutable std::mutex mutex_;
    std::string wire_;
    std::size_t mark_ = 0;
    std::thread thread_;
};

// A file's text with every `from` replaced by `to`.
void replace_in_file(const fs::path& path, const std::string& from, const std::string& to)
{
    std::string text = read_file(path);
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary) << text;
}

// The sysop's chain: a door's command line, on the caller's socket or on stdio.
std::string chain(const std::string& command, const std::string& description, bool stdio)
{
    return R"({"filename": ")" + command + R"(", "description": ")" + description + R"(", "exec_mode": ")" +
           (stdio ? "STDIO" : "none") +
           R"(", "dir": "temp", "ansi": true, "local_only": false, "multi_user": true, "acs": "", "regby": [],)"
           R"( "usage": 0, "local_console_cp437": false, "pause": false})";
}

// A WWIV of its own in a scratch folder, listening on a loopback port,
// with the doors as chains 1-4 and each caller's file in `out`.
class Wwiv {
public:
    // A copy of the installed BBS; the shared folder has the daemon's settings to start from.
    Wwiv(const fs::path& installed, const fs::path& shared)
    {
        fs::create_directories(out);
        fs::copy(installed, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        EXPECT_EQ(std::system(("cd " + folder.string() + " && ./wwivconfig --initialize </dev/null >init.log 2>&1").c_str()), 0);
        // New users are asked only for a name and a password.
        for (const char* kind : {"\"required\"", "\"optional\""})
            replace_in_file(folder / "config.json", kind, "\"unused\"");
        port_ = free_port();
        fs::copy_file(shared / "wwivd.json.example", folder / "data" / "wwivd.json", fs::copy_options::overwrite_existing);
        replace_in_file(folder / "data" / "wwivd.json", "9123", std::to_string(port_));
        const std::string dist = DIST_DIR, to = " --out " + out.string();
        std::ofstream(folder / "data" / "chains.json")
            << R"({"version": 1, "chains": [)" << chain(dist + "/reqgen --door %E" + to, "reqgen on the socket", false)
            << ",\n" << chain(dist + "/appgen --door %E" + to, "appgen on the socket", false) << ",\n"
            << chain(dist + "/reqgen --door %R --stdio" + to, "reqgen on stdio", true) << ",\n"
            << chain(dist + "/appgen --door %R --stdio" + to, "appgen on stdio", true) << "]}\n";
        daemon_ = Process("cd " + folder.string() + " && exec ./wwivd", (folder / "wwivd.out").string());
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        int probe = -1;
        while (Clock::now() < deadline && (probe = connect_to(port_)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_GE(probe, 0) << "wwivd does not listen";
        if (probe >= 0)
            ::close(probe);
    }
    ~Wwiv()
    {
        daemon_.stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::remove_all(out, ignored);
    }

    int port() const { return port_; }
    // The processes the BBS runs for its callers (a node's bbs, a door): their working folder is the BBS's.
    std::vector<pid_t> caller_processes() const
    {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            std::error_code error;
            const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
            if (error || name.find_first_not_of("0123456789") != std::string::npos ||
                std::atoi(name.c_str()) == daemon_.pid())
                continue;
            if (cwd.string().starts_with(folder.string()))
                found.push_back(std::atoi(name.c_str()));
        }
        return found;
    }
    // The callers' files in the output folder whose names match.
    std::vector<std::string> files_like(const std::string& pattern) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            if (std::regex_match(entry.path().filename().string(), std::regex(pattern)))
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder = fs::temp_directory_path() / ("drel-wwiv-" + std::to_string(::getpid()) + "-" + std::to_string(count_));
    fs::path out = fs::temp_directory_path() / ("drel-wwiv-out-" + std::to_string(::getpid()) + "-" + std::to_string(count_++));

private:
    static inline int count_ = 0;
    int port_ = 0;
    Process daemon_;
};

// One caller: SyncTERM in a display of its own, behind a tap to the BBS.
class WwivCaller {
public:
    WwivCaller(const Wwiv& bbs, const std::string& name)
        : name_(name), folder_(fs::temp_directory_path() / ("drel-wwiv-caller-" + std::to_string(::getpid()) + "-" +
                                                            std::to_string(count_++))),
          x_((prepared(folder_) / "xvfb.log").string()), tap_(bbs.port())
    {
        EXPECT_TRUE(x_.ready()) << "no Xvfb";
        syncterm_.emplace(x_, fs::path(BUILD_DIR) / "syncterm" / "b" / "syncterm", folder_ / "home", tap_.port(), false);
    }
    ~WwivCaller()
    {
        syncterm_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Make a new user at the login screen and go to the menu of online programs.
    void log_in_as_new_user()
    {
        const struct {
            const char* prompt;
            std::string text;
            const char* keys;
        } steps[] = {
            {"NN:", "NEW", "Return"},
            {"More?", "", "y"},
            {"More?", "", "y"},
            {"Create a new user account", "", "y"},
            {"How wide", "", "Return"},
            {"How tall", "", "Return"},
            {"Name (alias or real)", name_, "Return"},
            {"to Quit", "", "q"},
            {"different password", "", "y"},
            {"3-8 chars", PASSWORD, "Return"},
            {"PW:", PASSWORD, "Return"},
            {"/HELP", "/ABT", "Return"},  // the feedback to the sysop left unwritten
            {"More?", "", "y"},
            {"More?", "", "y"},
            {"mail now?", "", "n"},
            {"New Messages?", "", "n"},
            {"[General]:", "", "period"},
        };
        for (const auto& s : steps)
            if (!step(s.prompt, s.text, s.keys))
                return;
    }
    // Pick a chain once the menu of online programs asks for one.
    bool start_chain(int number) { return step("Which Chain", std::to_string(number), "Return"); }
    // Pick another chain at the menu's prompt, already shown.
    void pick_chain(int number)
    {
        syncterm_->type(std::to_string(number));
        syncterm_->keys("Return");
    }
    // Wait for a prompt of the BBS's, then type a text and keys; false (a failure) when it does not come.
    bool step(const std::string& prompt, const std::string& text, const std::string& keys)
    {
        if (!tap_.wait_for(prompt)) {
            save("no-prompt");
            ADD_FAILURE() << name_ << ": no \"" << prompt << "\"; the BBS sent: " << tap_.tail();
            return false;
        }
        if (!text.empty())
            syncterm_->type("'" + text + "'");
        if (!keys.empty())
            syncterm_->keys(keys);
        return true;
    }
    bool wait_for(const std::string& text, int seconds = 30) { return tap_.wait_for(text, seconds); }

    SyncTerm& syncterm() { return *syncterm_; }
    Tap& tap() { return tap_; }
    void save(const std::string& what) const
    {
        std::string file = name_ + "-" + what + ".png";
        std::replace(file.begin(), file.end(), ' ', '-');
        x_.save((SHOTS / file).string());
    }
    const std::string& name() const { return name_; }

private:
    static const fs::path& prepared(const fs::path& folder)
    {
        fs::create_directories(folder);
        return folder;
    }

    static inline int count_ = 0;
    std::string name_;
    fs::path folder_;
    XDisplay x_;
    Tap tap_;
    std::optional<SyncTerm> syncterm_;
};

// The title's line in broadway, as reqgen's title and closing screens show it.
bool reqgen_title(const Screenshot& s)
{
    return text_in_font(s, 15, 19, "r e q u e s t  g e n e r a t o r", broadway) &&
           cell_of(s, 15, 19).ink == Rgb{0, 170, 170};
}

// A text in SyncTERM's own font anywhere in a column: the row it is on, or 0.
int row_of(const Screenshot& s, int column, const std::string& text)
{
    for (int row = 1; row <= 25; ++row)
        if (text_in_font(s, column, row, text, standard_font, 4))
            return row;
    return 0;
}

// The BBS's menu of online programs again after a door, drawn as before
// it: its prompt in SyncTERM's own font and colours (no broadway, no faded
// palette), the menu's frame above it.
void expect_back_at_the_menu(WwivCaller& caller, const std::string& what)
{
    ASSERT_TRUE(caller.wait_for("Which Chain")) << caller.name() << ": not back at the menu; " << caller.tap().tail();
    Screenshot shot;
    int row = 0;
    const bool shown = caller.syncterm().shoot_until(
        [&](const Screenshot& s) { return (row = row_of(s, 1, "Which Chain")) > 0; }, shot);
    caller.save("back-after-" + what);
    ASSERT_TRUE(shown) << caller.name() << ": the menu's prompt is not drawn in SyncTERM's font after " << what;
    const Rgb ink = cell_of(shot, 1, row).ink;
    constexpr Rgb standard[] = {{0, 0, 170}, {0, 170, 0}, {0, 170, 170}, {170, 0, 0}, {170, 0, 170}, {170, 85, 0},
                                {170, 170, 170}, {85, 85, 85}, {85, 85, 255}, {85, 255, 85}, {85, 255, 255},
                                {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    EXPECT_TRUE(std::any_of(std::begin(standard), std::end(standard), [&](Rgb c) { return near(c, ink, 8); }))
        << "the prompt in " << ink.r << "," << ink.g << "," << ink.b << ": not one of the client's own colours";
    EXPECT_GT(glyph_misses(cell_of(shot, 1, row), broadway, 'W'), 4) << "the BBS's text in broadway";
    EXPECT_GT(row_of(shot, 6, "reqgen on the socket"), 0) << "the menu's chains are not drawn above";
}

// reqgen from its title to the end, as the SyncTERM door test types it.
void finish_request(WwivCaller& caller, const std::string& handle, const std::string& what)
{
    SyncTerm& syncterm = caller.syncterm();
    Screenshot shot;
    ASSERT_TRUE(syncterm.find_picture(15, 19, "r e q u e s t  g e n e r a t o r", broadway, 0, shot, 30))
        << caller.name() << ": no title in broadway " << (caller.save("no-title-" + what), "");
    ASSERT_TRUE(syncterm.shoot_until(reqgen_title, shot)) << caller.name() << ": the title not in its colour";
    caller.save(what + "-title");
    syncterm.keys("x");
    ASSERT_TRUE(syncterm.shoot_until([&](const Screenshot& s) { return text_in_font(s, 36, 3, "handle:", broadway); }, shot))
        << caller.name() << ": no form " << (caller.save("no-form-" + what), "");
    syncterm.type(handle);
    ASSERT_TRUE(syncterm.shoot_until([&](const Screenshot& s) { return text_in_font(s, 37, 4, handle, broadway); }, shot))
        << caller.name() << ": the typed handle is not in its cells " << (caller.save("no-handle-" + what), "");
    caller.save(what + "-form");
    syncterm.keys("Return Return Return Return Return Return Return Return Down Down Return");
    syncterm.type("20");
    syncterm.keys("Return Return");
    ASSERT_TRUE(syncterm.shoot_until(reqgen_title, shot)) << caller.name() << ": no closing screen";
    syncterm.keys("x");
    ASSERT_TRUE(syncterm.shoot_until([&](const Screenshot& s) { return text_in_font(s, 1, 1, "coded by:", broadway); }, shot))
        << caller.name() << ": no credits";
    syncterm.keys("x");
}

// appgen through its menus, the marquee and its pages to the end.
void finish_application(WwivCaller& caller, const std::string& handle, const std::string& what)
{
    SyncTerm& syncterm = caller.syncterm();
    Screenshot shot;
    ASSERT_TRUE(syncterm.find_picture(56, 11, "Sound Blaster", standard_font, 4, shot, 30))
        << caller.name() << ": no sound menu " << (caller.save("no-sound-" + what), "");
    caller.save(what + "-sound");
    syncterm.keys("Down Down Return");
    ASSERT_TRUE(syncterm.shoot_until([&](const Screenshot& s) { return text_in_font(s, 56, 6, "Voltage", standard_font, 4); }, shot))
        << caller.name() << ": no music menu";
    syncterm.keys("Return Return");
    ASSERT_TRUE(syncterm.shoot_until(
        [&](const Screenshot& s) {
            for (int column = 20; column <= 60; ++column)
                if (text_in_font(s, column, 25, "Slam", standard_font, 4))
                    return true;
            return false;
        },
        shot))
        << caller.name() << ": no marquee";
    syncterm.keys("x");
    ASSERT_TRUE(syncterm.shoot_until([&](const Screenshot& s) { return text_in_font(s, 47, 5, "Handle", standard_font, 4); }, shot))
        << caller.name() << ": no first page";
    syncterm.type(handle);
    caller.save(what + "-first-page");
    for (int field = 0; field < 19; ++field)
        syncterm.keys("Return");
    syncterm.keys("x x");
}

class DoorWwiv : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path wwiv_script = shared_build_script("wwiv"), syncterm_script = shared_build_script("syncterm");
        if (wwiv_script.empty() || syncterm_script.empty())
            GTEST_SKIP() << "the WWIV or SyncTERM sources (shared/wwiv, shared/syncterm) are not here";
        if (::geteuid() != 0)
            GTEST_SKIP() << "the WWIV test sets up a BBS as its sysop does, as root (its build installs Debian packages)";
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no Xvfb for SyncTERM's window";
        ASSERT_EQ(std::system((syncterm_script.string() + " " + (fs::path(BUILD_DIR) / "syncterm").string() + " >/dev/null").c_str()), 0)
            << "SyncTERM did not build";
        ASSERT_EQ(std::system((wwiv_script.string() + " " + (fs::path(BUILD_DIR) / "wwiv").string() + " >/dev/null").c_str()), 0)
            << "WWIV did not build";
        installed_ = fs::path(BUILD_DIR) / "wwiv" / "bbs";
        shared_ = wwiv_script.parent_path();
        fs::create_directories(SHOTS);
        std::ifstream font(fs::path(DIST_DIR) / "broadway.fnt", std::ios::binary);
        font.read(reinterpret_cast<char*>(broadway), sizeof broadway);
    }

    // Wait until the BBS runs nothing more for its callers; false after 10 s.
    static bool nodes_free(const Wwiv& bbs)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!bbs.caller_processes().empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return bbs.caller_processes().empty();
    }

    fs::path installed_, shared_;
};

}  // namespace

// Guards against doors that a real BBS starts wrongly: a telnet caller
// taken for the local console (comm type 0), a stdio door left in the
// pseudo-terminal's line mode, its last bytes lost when it exits, WWIV's
// DOOR.SYS refused, two nodes in each other's way, and the BBS's screen
// left in the door's font or palette after it.
TEST_F(DoorWwiv, TwoCallersFinishEachDoorFromTheMenu)
{
    Wwiv bbs(installed_, shared_);
    WwivCaller one(bbs, "CALLER ONE"), two(bbs, "CALLER TWO");
    for (WwivCaller* caller : {&one, &two}) {
        caller->log_in_as_new_user();
        if (HasFailure())
            return;
    }
    // Both callers in reqgen at once: one on the socket, the other on stdio.
    ASSERT_TRUE(one.start_chain(1) && two.start_chain(3));
    ASSERT_NO_FATAL_FAILURE(finish_request(one, "one", "reqgen-socket"));
    ASSERT_NO_FATAL_FAILURE(finish_request(two, "two", "reqgen-stdio"));
    ASSERT_NO_FATAL_FAILURE(expect_back_at_the_menu(one, "reqgen-socket"));
    ASSERT_NO_FATAL_FAILURE(expect_back_at_the_menu(two, "reqgen-stdio"));
    one.pick_chain(4);
    two.pick_chain(2);
    ASSERT_NO_FATAL_FAILURE(finish_application(one, "one", "appgen-stdio"));
    ASSERT_NO_FATAL_FAILURE(finish_application(two, "two", "appgen-socket"));
    ASSERT_NO_FATAL_FAILURE(expect_back_at_the_menu(one, "appgen-stdio"));
    ASSERT_NO_FATAL_FAILURE(expect_back_at_the_menu(two, "appgen-socket"));
    EXPECT_EQ(bbs.files_like("drel-[12]-[0-9]{8}-[0-9]{6}\\.req").size(), 2u);
    EXPECT_EQ(bbs.files_like("DrEL-[12]-[0-9]{8}-[0-9]{6}\\.APP").size(), 2u);
    for (const auto& [pattern, handle] : {std::pair{"drel-1-.*", "handle: one\r\n"}, std::pair{"drel-2-.*", "handle: two\r\n"}})
        for (const std::string& name : bbs.files_like(pattern))
            EXPECT_EQ(read_file(bbs.out / name).substr(0, 13), handle) << name;
}

// Guards against a caller who hangs up inside a door leaving the door or
// the node running: on the socket (carrier loss) and on stdio (the BBS's
// hang-up), the node is free for the next caller at once.
TEST_F(DoorWwiv, HangUpInsideADoorFreesTheNode)
{
    Wwiv bbs(installed_, shared_);
    for (const int chain_number : {1, 3}) {
        SCOPED_TRACE("chain " + std::to_string(chain_number));
        WwivCaller caller(bbs, "HANGS UP " + std::to_string(chain_number));
        caller.log_in_as_new_user();
        if (HasFailure())
            return;
        ASSERT_TRUE(caller.tap().sent("Instance.......... 1")) << "not on node 1: an earlier caller's node is not free";
        ASSERT_TRUE(caller.start_chain(chain_number));
        Screenshot shot;
        ASSERT_TRUE(caller.syncterm().find_picture(15, 19, "r e q u e s t  g e n e r a t o r", broadway, 0, shot, 30))
            << "no title";
        caller.tap().hang_up();
        EXPECT_TRUE(nodes_free(bbs)) << "a door or the node still runs after the hang-up";
    }
}
