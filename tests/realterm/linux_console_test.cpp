// reqgen on the Linux console of a virtual machine: QEMU boots Debian's
// kernel with the console in VGA text mode (nomodeset) and a small initramfs
// of busybox, reqgen, its data files and libraries; a driver script on tty1
// shows a screen of coloured text and the console's own glyphs, runs reqgen
// when Enter comes, then shows that screen again with reqgen's exit status.
// Keys go in through QEMU's monitor (sendkey), pictures come out of it
// (screendump: the 720x400 that the VGA's font memory and DAC make).
//
// Checked: the title and the closing screen (above the marquee line) and
// the form are the window's own pictures (the PNG previews) at the DAC's
// 6-bit levels, but for the cursor's lines on the form; after each way out
// (the end, Ctrl-\, Ctrl-C, SIGTERM, SIGHUP) the driver's screen is back
// pixel for pixel, so the console's font and colours are its own again,
// the exit status is the one expected and stty is unchanged.
#include "file_contents.h"
#include "shell_commands.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A binary PPM (P6, maxval 255), as QEMU's screendump and ImageMagick write it.
Screenshot read_ppm(const std::string& bytes)
{
    Screenshot shot;
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0)
        return shot;
    shot.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    if (in.gcount() == static_cast<std::streamsize>(shot.rgb.size())) {
        shot.width = width;
        shot.height = height;
    }
    return shot;
}

// A screen's preview as QEMU draws it: QEMU repeats the eighth column of
// a glyph in the ninth for characters B0h-DFh, where the VGA does it for
// C0h-DFh only, so the ninth column of cells B0h-BFh shows the eighth.
Screenshot preview(const std::string& name)
{
    Screenshot shot =
        read_ppm(run("convert " + (fs::path(PREVIEWS_DIR) / (name + ".png")).string() + " ppm:- 2>/dev/null"));
    const std::string cells = read_file(fs::path(PREVIEWS_DIR) / (name + ".bin"));
    if (shot.width != 720 || shot.height != 400 || cells.size() != 4000)
        return {};
    for (int cell = 0; cell < 2000; ++cell) {
        const auto character = static_cast<uint8_t>(cells[cell * 2]);
        if (character < 0xB0 || character > 0xBF)
            continue;
        for (int line = 0; line < 16; ++line) {
            const int y = (cell / 80) * 16 + line;
            const std::size_t eighth = (static_cast<std::size_t>(y) * 720 + (cell % 80) * 9 + 7) * 3;
            std::copy_n(shot.rgb.begin() + static_cast<std::ptrdiff_t>(eighth), 3,
                        shot.rgb.begin() + static_cast<std::ptrdiff_t>(eighth + 3));
        }
    }
    return shot;
}

// The DAC level (0-63) a window's 8-bit level shows, and the one a QEMU
// picture shows: QEMU widens a level v to v * 4 plus 3 times its low bit.
int window_level(int v) { return (v * 63 + 127) / 255; }
int qemu_level(int v) { return v >> 2; }

struct Difference {
    int pixels = 0;
    int left = 720, top = 400, right = -1, bottom = -1;  // the box around them
};

// The pixels of lines 0 to `lines` - 1 whose DAC levels differ.
Difference compare_levels(const Screenshot& shown, const Screenshot& window, int lines)
{
    Difference difference;
    if (shown.width != 720 || shown.height != 400 || window.width != 720 || window.height != 400) {
        difference.pixels = -1;
        return difference;
    }
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < 720; ++x) {
            const Rgb a = shown.at(x, y), b = window.at(x, y);
            if (qemu_level(a.r) == window_level(b.r) && qemu_level(a.g) == window_level(b.g) &&
                qemu_level(a.b) == window_level(b.b))
                continue;
            ++difference.pixels;
            difference.left = std::min(difference.left, x);
            difference.top = std::min(difference.top, y);
            difference.right = std::max(difference.right, x);
            difference.bottom = std::max(difference.bottom, y);
        }
    return difference;
}

// Whether differing pixels lie in the cursor lines (13 and 14) of one cell.
bool only_a_cursor(const Difference& difference)
{
    return difference.pixels > 0 && difference.left / 9 == difference.right / 9 &&
           difference.top / 16 == difference.bottom / 16 && difference.top % 16 >= 13 && difference.bottom % 16 <= 14;
}

void save_png(const Screenshot& shot, const fs::path& path)
{
    if (FILE* pipe = ::popen(("convert ppm:- " + path.string() + " 2>/dev/null").c_str(), "w")) {
        std::fprintf(pipe, "P6\n%d %d\n255\n", shot.width, shot.height);
        std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), pipe);
        ::pclose(pipe);
    }
}

std::string find_kernel()
{
    std::string newest;
    if (fs::is_directory("/boot"))
        for (const auto& entry : fs::directory_iterator("/boot"))
            if (entry.path().filename().string().starts_with("vmlinuz-") && entry.path().string() > newest)
                newest = entry.path().string();
    return newest;
}

// The ways out of the runs, in order, and the status each ends with.
struct WayOut {
    const char* name;
    int exit_code;
};
const WayOut RUNS[] = {{"the end", 0}, {"Ctrl-\\", 131}, {"Ctrl-C", 255}, {"SIGTERM", 143}, {"SIGHUP", 129}};

class VirtualConsole {
public:
    // A folder of its own for each machine booted (one is kept where a test failed).
    VirtualConsole()
        : folder_(fs::temp_directory_path() /
                  ("drel-console-" + std::to_string(::getpid()) + "-" + std::to_string(machines_booted()++)))
    {
    }
    ~VirtualConsole()
    {
        qemu_.stop();
        if (!::testing::Test::HasFailure())
            fs::remove_all(folder_);
    }

    const fs::path& folder() const { return folder_; }

    // Pack the initramfs and boot it with a driver script (else the runs'
    // driver); a reason where that fails. The serial line goes to serial.log.
    std::string start(const std::string& kernel, const std::string& driver = "", const std::string& mode = "nomodeset")
    {
        const fs::path root = folder_ / "root";
        for (const char* dir : {"bin", "drel", "proc", "sys", "dev", "tmp"})
            fs::create_directories(root / dir);
        fs::copy_file("/bin/busybox", root / "bin/busybox");
        const fs::path dist = fs::path(REQGEN_PATH).parent_path();
        for (const char* file : {"reqgen", "broadway.fnt"})
            fs::copy_file(dist / file, root / "drel" / file);
        fs::copy_file(PROBE_PATH, root / "drel" / fs::path(PROBE_PATH).filename());
        std::istringstream libraries(run("ldd " + std::string(REQGEN_PATH) + " " + std::string(PROBE_PATH)));
        std::string line;
        const std::regex path(R"((/[^ ]+) \(0x)");
        while (std::getline(libraries, line)) {
            std::smatch found;
            if (!std::regex_search(line, found, path))
                continue;
            const fs::path library = found[1].str();
            fs::create_directories(root / library.relative_path().parent_path());
            fs::copy_file(fs::canonical(library), root / library.relative_path(), fs::copy_options::skip_existing);
        }
        std::ofstream(root / "init") << "#!/bin/busybox sh\n/bin/busybox --install -s /bin\n"
                                        "mount -t proc proc /proc\nmount -t sysfs sys /sys\nmount -t devtmpfs dev /dev\n"
                                        "exec setsid -c sh /drel/driver.sh </dev/tty1 >/dev/tty1 2>&1\n";
        fs::permissions(root / "init", fs::perms::owner_all, fs::perm_options::add);
        if (driver.empty())
            write_driver(root / "drel/driver.sh");
        else
            std::ofstream(root / "drel/driver.sh") << driver;
        if (std::system(("cd " + root.string() + " && find . | cpio -o -H newc >../init.cpio 2>/dev/null").c_str()) != 0)
            return "cpio failed";
        monitor_path_ = (folder_ / "monitor").string();
        qemu_ = Process("qemu-system-x86_64 -m 256 -kernel " + kernel + " -initrd " + (folder_ / "init.cpio").string() +
                            " -append 'console=tty1 " + mode + " quiet' -display none -vga std -no-reboot"
                            " -monitor unix:" + monitor_path_ + ",server,nowait -serial file:" + (folder_ / "serial.log").string(),
                        (folder_ / "qemu.log").string());
        return "";
    }

    // One monitor command; false if the monitor cannot be reached.
    bool monitor(const std::string& command)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", monitor_path_.c_str());
        bool sent = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string line = command + "\n";
        sent = sent && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        // The monitor greets with a prompt, and prompts again when the command is done.
        std::string answer;
        char buffer[512];
        const auto end = std::chrono::steady_clock::now() + 10s;
        const auto prompts = [&] {
            int count = 0;
            for (std::size_t at = answer.find("(qemu)"); at != std::string::npos; at = answer.find("(qemu)", at + 1))
                ++count;
            return count;
        };
        while (sent && prompts() < 2 && std::chrono::steady_clock::now() < end) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        if (fd >= 0)
            ::close(fd);
        return sent;
    }

    void keys(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            monitor(std::string("sendkey ") + name);
    }

    void type(const std::string& text)
    {
        for (char c : text)
            monitor(std::string("sendkey ") + c);
    }

    Screenshot shot()
    {
        const std::string file = (folder_ / "shot.ppm").string();
        fs::remove(file);
        if (!monitor("screendump " + file))
            return {};
        return read_ppm(read_file(file));
    }

    // Wait until a screenshot passes a check; the last one taken.
    template <typename Check>
    Screenshot wait_for(Check check, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        Screenshot last;
        do {
            last = shot();
            if (check(last))
                return last;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < end);
        return last;
    }

private:
    static int& machines_booted()
    {
        static int count = 0;
        return count;
    }

    // Each run: the driver's screen with the status the run should end
    // with, Enter, reqgen, then the screen again with the status it did.
    void write_driver(const fs::path& path)
    {
        std::ostringstream script;
        script << "export LANG=C.UTF-8 TERM=linux\ncd /drel\n"
               << "show() {\n"
               << "  printf '\\033[0m\\033[H\\033[2J\\033[?25l\\033[41m \\033[0m\\n'\n"
               << "  printf '\\033[31mred \\033[32mgreen \\033[34mblue \\033[44;33myellow on blue\\033[0m plain "
                  "\\033[1mbold\\033[0m \\033[46m   \\033[45m   \\033[0m\\n'\n"
               << "  printf 'ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 !@#$%%^&*()\\n'\n"
               << "  printf '\\342\\224\\214\\342\\224\\200\\342\\224\\220 \\342\\226\\210\\342\\226\\221\\342\\226\\222 "
                  "\\303\\251\\303\\250\\n'\n"
               << "  printf '\\033[10;1Hrun %s: exit %s, stty %s\\033[12;1H%s' \"$1\" \"$2\" \"$3\" \"$4\"\n"
               << "}\n"
               << "stty -echo\ns0=$(stty -g)\nn=0\n"
               << "for expected in";
        for (const WayOut& run : RUNS)
            script << ' ' << run.exit_code;
        script << "; do\n"
               << "  n=$((n + 1)); show $n $expected kept; read go\n"
               << "  case $n in\n"
               << "  4|5) ./reqgen </dev/tty1 & p=$!\n"
               << "     until [ \"$(sed -n 's/^wchar: //p' /proc/$p/io 2>/dev/null)\" -gt 4000 ] 2>/dev/null; do sleep 0.1; done\n"
               << "     [ $n = 4 ] && kill -TERM $p || kill -HUP $p; wait $p; e=$? ;;\n"
               << "  *) ./reqgen; e=$? ;;\n"
               << "  esac\n"
               << "  stty -echo; [ \"$(stty -g)\" = \"$s0\" ] && k=kept || k=changed\n"
               << "  show $n $e $k ended; read go\n"
               << "done\npoweroff -f\n";
        std::ofstream(path) << script.str();
    }

    fs::path folder_;
    std::string monitor_path_;
    Process qemu_;
};

bool driver_screen(const Screenshot& shot)
{
    // The red cell at the top left, in the console's own dark red.
    return shot.width == 720 && shot.at(4, 8).r > 150 && shot.at(4, 8).g == 0 && shot.at(4, 8).b == 0;
}

// The driver's screen again, with the exit status expected and stty kept,
// and "ended" below (which the screen before the run lacks): the console's
// own font and colours. Enter then starts the next run.
bool back_as_before(const Screenshot& shot, const Screenshot& before)
{
    constexpr std::size_t LINES = 11 * 16;  // rows 1-11: all but "ended"
    if (shot.width != 720 || before.width != 720)
        return false;
    const std::size_t bytes = LINES * 720 * 3;
    bool ended = false;
    for (std::size_t at = bytes; at < bytes + 16 * 720 * 3 && !ended; ++at)
        ended = shot.rgb[at] != 0;
    return ended && std::equal(shot.rgb.begin(), shot.rgb.begin() + static_cast<std::ptrdiff_t>(bytes), before.rgb.begin());
}

void expect_back(VirtualConsole& console, const Screenshot& before, int run)
{
    const Screenshot after = console.wait_for([&](const Screenshot& shot) { return back_as_before(shot, before); }, 30s);
    EXPECT_TRUE(back_as_before(after, before)) << "the console's screen is not back as it was";
    if (!back_as_before(after, before)) {
        save_png(before, console.folder() / ("before" + std::to_string(run) + ".png"));
        save_png(after, console.folder() / ("after" + std::to_string(run) + ".png"));
    }
    console.keys({"ret"});
}

TEST(LinuxConsoleTest, ShowsThePcsPictureAndGivesFontAndColoursBack)
{
    const std::string kernel = find_kernel();
    if (kernel.empty() || !on_path("qemu-system-x86_64") || !fs::exists("/bin/busybox") || !on_path("cpio") ||
        !on_path("convert"))
        GTEST_SKIP() << "needs qemu-system-x86_64, a kernel in /boot, busybox (static), cpio and ImageMagick";
    const Screenshot title = preview("title"), form = preview("form"), closing = preview("closing");
    ASSERT_EQ(title.width, 720) << "no title preview";
    ASSERT_EQ(form.width, 720) << "no form preview";

    VirtualConsole console;
    ASSERT_EQ(console.start(kernel), "");
    const fs::path shots = fs::path(SHOTS_DIR);
    fs::create_directories(shots);

    int run = 0;
    Screenshot last_run;
    for (const WayOut& way : RUNS) {
        ++run;
        SCOPED_TRACE(std::string("run ") + std::to_string(run) + ", " + way.name);
        // The driver's screen for this run (its number differs from the last) settles: two pictures alike.
        Screenshot before;
        const Screenshot settled = console.wait_for(
            [&](const Screenshot& shot) {
                const bool same = driver_screen(shot) && shot.rgb == before.rgb && shot.rgb != last_run.rgb;
                before = shot;
                return same;
            },
            run == 1 ? 90s : 30s);
        ASSERT_TRUE(driver_screen(settled) && settled.rgb != last_run.rgb) << "the driver's screen did not show";
        if (run == 1)
            save_png(before, shots / "console-shell.png");
        last_run = before;
        console.keys({"ret"});

        const int marquee_line = 24 * 16;
        if (way.exit_code == 143 || way.exit_code == 129) {
            // The driver sends the signal once reqgen's first frames are out.
            expect_back(console, before, run);
            continue;
        }
        const Screenshot shown_title = console.wait_for(
            [&](const Screenshot& shot) { return compare_levels(shot, title, marquee_line).pixels == 0; }, 30s);
        const Difference title_difference = compare_levels(shown_title, title, marquee_line);
        EXPECT_EQ(title_difference.pixels, 0) << "title";
        if (run == 1)
            save_png(shown_title, shots / "console-title.png");
        if (title_difference.pixels != 0)
            save_png(shown_title, console.folder() / ("title" + std::to_string(run) + ".png"));

        if (run == 1) {
            console.keys({"x"});
            const Screenshot shown_form = console.wait_for(
                [&](const Screenshot& shot) {
                    const Difference difference = compare_levels(shot, form, 400);
                    return difference.pixels == 0 || only_a_cursor(difference);
                },
                30s);
            const Difference form_difference = compare_levels(shown_form, form, 400);
            EXPECT_TRUE(form_difference.pixels == 0 || only_a_cursor(form_difference))
                << "form: " << form_difference.pixels << " pixels differ in (" << form_difference.left << ","
                << form_difference.top << ")-(" << form_difference.right << "," << form_difference.bottom << ")";
            save_png(shown_form, shots / "console-form.png");
            console.type("zed");
            console.keys({"ret", "ret", "ret", "ret", "ret", "ret", "ret", "ret", "down", "down", "ret"});
            console.type("20");
            console.keys({"ret", "ret"});
            const Screenshot shown_closing = console.wait_for(
                [&](const Screenshot& shot) { return compare_levels(shot, closing, marquee_line).pixels == 0; }, 30s);
            EXPECT_EQ(compare_levels(shown_closing, closing, marquee_line).pixels, 0) << "closing screen";
            save_png(shown_closing, shots / "console-closing.png");
            // A key ends the closing screen once it is in; the fade out takes one more.
            for (int presses = 0; presses < 4 && !driver_screen(console.shot()); ++presses) {
                console.keys({"x"});
                console.wait_for(driver_screen, 2s);
            }
        } else if (run == 2) {
            console.keys({"ctrl-backslash"});
        } else if (run == 3) {
            console.keys({"ctrl-c"});
        }

        expect_back(console, before, run);
    }
}

// The console's own font in every shape it takes (in VGA text mode 8
// wide and 8, 14, 16 or 19 lines high; on a frame buffer 9, 12 and 16 wide
// too) is read whole and given back exactly, and a font of the program's
// that differs from the one loaded only in the last glyph's last line is
// loaded: console_font_probe on tty1, reading back what the console holds.
TEST(LinuxConsoleTest, FontsOfEveryShapeGivenBack)
{
    const std::string kernel = find_kernel();
    if (kernel.empty() || !on_path("qemu-system-x86_64") || !fs::exists("/bin/busybox") || !on_path("cpio"))
        GTEST_SKIP() << "needs qemu-system-x86_64, a kernel in /boot, busybox (static) and cpio";
    const struct {
        const char* console;
        const char* mode;  // on the kernel's command line
        const char* shapes;
    } consoles[] = {{"VGA text mode", "nomodeset", "4 shapes"}, {"frame buffer", "vga=0x317", "7 shapes"}};
    for (const auto& c : consoles) {
        VirtualConsole console;
        ASSERT_EQ(console.start(kernel, "cd /drel\n./console_font_probe </dev/tty1 >/dev/ttyS0 2>&1\npoweroff -f\n", c.mode), "");
        const fs::path log = console.folder() / "serial.log";
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (read_file(log).find("probe done") == std::string::npos && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(100ms);
        const std::string said = read_file(log);
        EXPECT_NE(said.find(std::string("probe done: ") + c.shapes + ", 0 faults"), std::string::npos) << c.console << ": " << said;
    }
}

}  // namespace
