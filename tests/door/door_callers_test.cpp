// Callers as their terminals are: a libvterm grid fed the door's bytes as a
// UTF-8 terminal reads them, or as a code page 437 client shows them, and
// answering the door's queries as that terminal does (its own position
// reports); an Esc typed while the door still waits for replies; a slow
// relay that takes everything at once and answers only what it delivered;
// a flood of typed-ahead keys.
#include "door_caller.h"
#include "../terminal/virtual_terminal.h"
#include "client_view.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>

namespace {

using namespace door_test;
using namespace std::string_literals;

const std::string REQGEN = std::string(DIST_DIR) + "/reqgen";

enum class Terminal { UTF8, CP437 };

// A terminal on the caller's line: what the door sent goes into its grid
// (as UTF-8, or each byte a code page 437 glyph), what it answers goes back.
class TerminalCaller {
public:
    TerminalCaller(int port, Terminal kind) : caller_(port, Client::VT, 0), kind_(kind), grid_(80, 25) {}

    // Pump until a row holds a text; false after `seconds`.
    bool wait_for_row(int row, const std::string& text, int seconds = 10)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (row_text(row).find(text) == std::string::npos) {
            if (Clock::now() > deadline || caller_.closed())
                return false;
            caller_.pump(20);
        }
        return true;
    }
    // Type keys one at a time (a byte, or an escape sequence), pumping between them.
    void type(const std::string& keys, int pause_ms) { caller_.type(keys, pause_ms), take(); }
    // Send bytes at once, as a terminal sends a key's character.
    void send(const std::string& bytes) { caller_.send(bytes), caller_.pump(100), take(); }
    bool pump_until_closed() { return caller_.pump_until_closed(15000); }
    std::string row_text(int row)
    {
        take();
        std::string out;
        for (int column = 0; column < 80; ++column) {
            const uint32_t glyph = grid_.cell(row - 1, column).chars[0];
            out += glyph == 0 ? ' ' : glyph < 0x80 ? static_cast<char>(glyph) : '?';
        }
        return out;
    }
    // How many cells show a glyph.
    int count_of(uint32_t glyph)
    {
        take();
        int count = 0;
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column)
                count += grid_.cell(row, column).chars[0] == glyph;
        return count;
    }
    std::string bytes() const { return from_door(caller_.received); }

private:
    void take()
    {
        const std::string all = bytes();
        std::string fresh = all.substr(fed_);
        // A UTF-8 character cut at the end of what came waits for its rest.
        if (kind_ == Terminal::UTF8) {
            std::size_t lead = fresh.size();
            while (lead > 0 && (static_cast<uint8_t>(fresh[lead - 1]) & 0xC0) == 0x80)
                --lead;
            if (lead > 0 && static_cast<uint8_t>(fresh[lead - 1]) >= 0xC0) {
                const auto first = static_cast<uint8_t>(fresh[lead - 1]);
                const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
                if (fresh.size() - (lead - 1) < length)
                    fresh.resize(lead - 1);
            }
        }
        fed_ += fresh.size();
        grid_.feed(kind_ == Terminal::UTF8 ? fresh : as_client_sees(fresh));
        char answer[256];
        for (std::size_t got; (got = vterm_output_read(grid_.vt, answer, sizeof answer)) > 0;)
            caller_.send(std::string(answer, got));
    }

    Caller caller_;
    Terminal kind_;
    VirtualTerminal grid_;
    std::size_t fed_ = 0;
};

// Guards against a UTF-8 caller sent code page 437 (its terminal merges
// byte pairs into replacement characters, rows shift), typed UTF-8 stored
// as its bytes, a code page 437 caller no longer sent code page 437, and
// the cursor showing while the title is drawn.
TEST(DoorCallers, EachCallerGetsItsOwnCharacterSet)
{
    for (const Terminal kind : {Terminal::UTF8, Terminal::CP437}) {
        const bool utf8 = kind == Terminal::UTF8;
        SCOPED_TRACE(utf8 ? "UTF-8 terminal" : "code page 437 client");
        BbsFolder folder;
        Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
        TerminalCaller caller(bbs.port(), kind);
        ASSERT_TRUE(caller.wait_for_row(19, "r e q u e s t  g e n e r a t o r")) << caller.row_text(19);
        EXPECT_GT(caller.count_of(0x2584), 20) << "the logo's half blocks";
        EXPECT_EQ(caller.count_of(0xFFFD), 0) << "replacement characters";
        EXPECT_EQ(caller.row_text(1).substr(0, 2), "  ") << "the probe's character left on screen";
        const std::string sent = caller.bytes();
        EXPECT_EQ(sent.find("\xe2\x96\x84") != std::string::npos, utf8) << "the half block as UTF-8";
        // The cursor is hidden before anything is drawn, not after the title's last cell.
        EXPECT_TRUE(sent.starts_with("\x1b[?25l")) << "the cursor shows while the title is drawn";
        caller.type("x", 100);
        ASSERT_TRUE(caller.wait_for_row(3, "handle:")) << caller.row_text(3);
        // e acute: as a UTF-8 terminal types it, or the code page 437 byte.
        caller.send(utf8 ? "\xc3\xa9" : "\x82");
        caller.type("d", 100);
        ASSERT_TRUE(caller.wait_for_row(4, "[?d")) << caller.row_text(4);
        caller.type(REST_OF_REQUEST, 120);
        ASSERT_TRUE(caller.pump_until_closed());
        ASSERT_TRUE(bbs.wait_ended(2));
        EXPECT_EQ(read_file(bbs.node(1) / "drel.req").substr(0, 15), "handle: \x82" "d\r\nbbs");
    }
}

// Guards against the sysop's choice losing to the client's answer.
TEST(DoorCallers, TheSysopsCharacterSetWins)
{
    for (const auto& [option, kind, utf8] : {std::tuple{"cp437", Terminal::UTF8, false},
                                            std::tuple{"utf-8", Terminal::CP437, true}}) {
        SCOPED_TRACE(option);
        BbsFolder folder;
        Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}", "--charset", option});
        TerminalCaller caller(bbs.port(), kind);
        ASSERT_TRUE(caller.wait_for_row(19, "r e q u e s t")) << caller.row_text(19);
        const std::string sent = caller.bytes();
        EXPECT_EQ(sent.find("\xc3\xa7"), std::string::npos) << "the client asked though the sysop chose";
        EXPECT_EQ(sent.find("\xe2\x96\x84") != std::string::npos, utf8);
        EXPECT_EQ(sent.find("\xdc") != std::string::npos, !utf8);
    }
}

// Guards against an Esc typed while the door still waits for the client's
// replies merging with the next key into Alt+key: Esc rubs out the handle,
// so the handle is the key after it.
TEST(DoorCallers, EscTypedInTheFirstSecondIsEsc)
{
    for (const int rows : {0, 25}) {  // a caller who answers no position request, and one who does
        SCOPED_TRACE(rows);
        BbsFolder folder;
        Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
        Caller caller(bbs.port(), Client::CTERM, rows);
        caller.pump(100);  // the device attributes answered: no reply comes between the Esc and the b
        caller.send("xa\x1b");
        caller.pump(500);
        caller.send("b");
        ASSERT_TRUE(caller.pump_until("handle:", 10000));
        caller.pump(1500);
        caller.type(REST_OF_REQUEST, 120);
        ASSERT_TRUE(caller.pump_until_closed(20000));
        ASSERT_TRUE(bbs.wait_ended(2));
        EXPECT_EQ(read_file(bbs.node(1) / "drel.req").substr(0, 13), "handle: b\r\nbb");
    }
}

// A CTerm caller behind a relay that takes all the door sends at once and
// delivers it at a line's rate; the caller answers a query only once it is delivered.
class RelayedCaller {
public:
    RelayedCaller(int port, double rate) : line_(port, Client::CTERM, 0), rate_(rate) {}

    // Relay until the delivered bytes hold a text after `from`; false after `seconds`.
    bool run_until(const std::string& text, std::size_t from, int seconds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (delivered.find(text, from) == std::string::npos && Clock::now() < deadline && !line_.closed())
            step();
        return delivered.find(text, from) != std::string::npos;
    }
    void run_for(int milliseconds)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < deadline && !line_.closed())
            step();
    }
    bool run_until_closed(int seconds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline && !line_.closed())
            step();
        return line_.closed();
    }
    void send(const std::string& bytes) { line_.send(bytes); }
    // Position requests the relay holds undelivered.
    std::size_t requests_held() const
    {
        std::size_t count = 0;
        for (std::size_t at = 0; (at = backlog().find("\x1b[6n", at)) != std::string::npos; ++at)
            ++count;
        return count;
    }
    std::size_t bytes_held() const { return backlog().size(); }

    std::string delivered;

private:
    std::string backlog() const { return from_door(line_.received).substr(delivered.size()); }
    void step()
    {
        line_.pump(2);  // the relay takes everything (the line's own answers are only device attributes)
        const double now = std::chrono::duration<double>(Clock::now() - start_).count();
        const std::string held = backlog();
        const auto due = static_cast<std::size_t>(now * rate_) - std::min(static_cast<std::size_t>(now * rate_), counted_);
        const std::size_t deliver = std::min(held.size(), due);
        counted_ += deliver;
        if (held.empty())
            counted_ = static_cast<std::size_t>(now * rate_);  // an idle line saves nothing up
        const std::size_t before = delivered.size();
        delivered += held.substr(0, deliver);
        answer(before, "\x1b[6n", "\x1b[24;80R");
        answer(before, "\x1b[=1n", "\x1b[=1;46;0;0;0;0;0n");
    }
    // Answer each query that ends among the bytes delivered from `before` on.
    void answer(std::size_t before, const std::string& query, const std::string& reply)
    {
        const std::size_t from = before >= query.size() ? before - query.size() + 1 : 0;
        for (std::size_t at = from; (at = delivered.find(query, at)) != std::string::npos; at += query.size())
            line_.send(reply);
    }

    Caller line_;
    double rate_;
    Clock::time_point start_ = Clock::now();
    std::size_t counted_ = 0;  // bytes the rate has paid for so far
};

// Guards against frames sent as fast as a relay takes them (the caller
// falls seconds behind, more the longer it stays), and against the pacing
// losing or garbling keys: after the title, the relay never holds more than
// the one position request the door waits on; a key typed as the form's
// label shows finds at most a part of the form's screen ahead of it, and
// once the form is up no queued fade, only what is still in flight.
TEST(DoorCallers, SlowRelayKeepsTheCallerOneRoundTripBehind)
{
    BbsFolder folder;
    Bbs bbs(folder.path, 1, 30, {REQGEN, "--door", "{drop}"});
    RelayedCaller caller(bbs.port(), 2400);
    ASSERT_TRUE(caller.run_until("r e q u e s t", 0, 60));
    caller.run_for(1500);
    std::size_t most_requests = 0;
    const std::size_t from = caller.delivered.size();
    caller.send("x");
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (caller.delivered.find("handle:", from) == std::string::npos && Clock::now() < deadline) {
        caller.run_for(20);
        most_requests = std::max(most_requests, caller.requests_held());
    }
    ASSERT_NE(caller.delivered.find("handle:", from), std::string::npos);
    // The form's screen goes in parts of half a second of the line (1200 bytes) while the caller's pace is known.
    EXPECT_LT(caller.bytes_held(), 1500u) << "more than a part of the form's screen ahead of the first key";
    for (const char key : std::string("zed")) {
        if (key == 'e')
            caller.run_for(1500);  // the form's fade in, a round trip a frame
        EXPECT_LT(caller.bytes_held(), key == 'z' ? 1500u : 1200u) << "the fade still queued ahead of key " << key;
        const std::size_t typed_at = caller.delivered.size();
        caller.send(std::string(1, key));
        ASSERT_TRUE(caller.run_until(std::string(1, key), typed_at, 30));
        most_requests = std::max(most_requests, caller.requests_held());
    }
    EXPECT_LE(most_requests, 1u) << "frames went on without the caller's reports";
    for (const std::string& key : keys_of(REST_OF_REQUEST)) {
        caller.send(key);
        caller.run_for(150);
    }
    ASSERT_TRUE(caller.run_until_closed(60));
    ASSERT_TRUE(bbs.wait_ended(2));
    EXPECT_EQ(read_file(bbs.node(1) / "drel.req").substr(0, 13), "handle: zed\r\n");
}

// A whole-number field of /proc/PID/status or /proc/PID/io; -1 where absent.
long proc_field(pid_t pid, const char* file, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":"))
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Guards against typed-ahead keys that pile up without bound: a --stdio
// door fed from /dev/zero under a 256 MB address-space cap (as sysops
// set) keeps reading, stays small and still ends at SIGTERM; its keys are
// dropped past the bound, not kept.
TEST(DoorCallers, EndlessTypingAheadStaysBounded)
{
    BbsFolder folder;
    std::ofstream(folder.path / "door32.sys")
        << "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\nA Caller\r\ncaller\r\n10\r\n30\r\n1\r\n1\r\n";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t door = ::fork();
    if (door == 0) {
        const rlimit cap{256L << 20, 256L << 20};
        ::setrlimit(RLIMIT_AS, &cap);
        const int zero = ::open("/dev/zero", O_RDONLY);
        ::dup2(zero, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(folder.path.c_str()) != 0)
            ::_exit(127);
        exec_words({REQGEN, "--door", "door32.sys", "--stdio"});
    }
    ::close(out[1]);
    // Take the door's output while it reads 16 MB of NULs (Ctrl-2 keys).
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    long read_bytes = 0;
    while ((read_bytes = proc_field(door, "io", "rchar")) >= 0 && read_bytes < (16L << 20) && Clock::now() < deadline) {
        pollfd fd = {out[0], POLLIN, 0};
        char buffer[65536];
        if (::poll(&fd, 1, 20) > 0 && ::read(out[0], buffer, sizeof buffer) <= 0)
            break;
    }
    EXPECT_GE(read_bytes, 16L << 20) << "the door ended or stopped reading";
    const long peak_kb = proc_field(door, "status", "VmHWM");
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 16L * 1024) << "peak resident memory in kB";
    ::kill(door, SIGTERM);
    int status = 0;
    ::waitpid(door, &status, 0);
    ::close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
}

}  // namespace
