// A real X display for terminal tests: an Xvfb of its own, screenshots as
// RGB pixels (ImageMagick's import), keys and the pointer through xdotool,
// and programs started on it.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The start of a terminal's command line: nothing of the terminal the test
// runs in leaks into the one it starts; the terminal runs in a UTF-8 locale
// whatever the caller's (a setup's own settings, put after this, win), with
// sh as the shell a multiplexer starts (a build user may have none), a
// home it cannot write (a build daemon's) replaced by FOLDER, and a runtime
// folder in FOLDER where the session has none (else Qt makes one in /tmp).
inline std::string terminal_environment(const std::string& folder)
{
    const char* home = std::getenv("HOME");
    const bool home_writable = home && ::access(home, W_OK) == 0;
    std::string runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string runtime_folder = folder + "/runtime";
        ::mkdir(runtime_folder.c_str(), 0700);
        runtime = "XDG_RUNTIME_DIR='" + runtime_folder + "' ";
    }
    return std::string("env -u TMUX -u STY -u VTE_VERSION -u KITTY_WINDOW_ID -u KONSOLE_VERSION "
                       "-u ALACRITTY_WINDOW_ID -u MLTERM -u XTERM_VERSION -u COLORTERM -u DREL_COLOUR "
                       "-u DREL_CHARSET -u DREL_PICTURE -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 SHELL=/bin/sh ") +
           runtime + (home_writable ? "" : "HOME='" + folder + "' ");
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Whether two colours are within `tolerance` on every channel.
inline bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return {-1, -1, -1};
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// A started program: its process group is ended with it.
class Process {
public:
    Process() = default;
    Process(const std::string& command, const std::string& log)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    Process(Process&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Process& operator=(Process&& other) noexcept
    {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
        return *this;
    }
    ~Process() { stop(); }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGTERM);
        for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class XDisplay {
public:
    static constexpr int WIDTH = 1280, HEIGHT = 1024;

    explicit XDisplay(const std::string& log, int width = WIDTH, int height = HEIGHT) : width_(width), height_(height)
    {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::close(pipe_fds[0]);
            ::dup2(pipe_fds[1], 3);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            const std::string size = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", size.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        char number[16] = {};
        std::size_t got = 0;
        while (got < sizeof number - 1) {
            const ssize_t n = ::read(pipe_fds[0], number + got, 1);
            if (n <= 0 || number[got] == '\n')
                break;
            ++got;
        }
        ::close(pipe_fds[0]);
        if (got > 0)
            name_ = ":" + std::string(number, got);
    }
    ~XDisplay()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool ready() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

    // A shell command with DISPLAY set to this display.
    std::string on_display(const std::string& command) const { return "DISPLAY=" + name_ + " " + command; }

    Screenshot shot() const
    {
        Screenshot shot;
        FILE* pipe = ::popen(on_display("import -window root -depth 8 rgb:- 2>/dev/null").c_str(), "r");
        if (!pipe)
            return shot;
        shot.rgb.resize(static_cast<std::size_t>(width_) * height_ * 3);
        const std::size_t got = std::fread(shot.rgb.data(), 1, shot.rgb.size(), pipe);
        ::pclose(pipe);
        if (got == shot.rgb.size()) {
            shot.width = width_;
            shot.height = height_;
        }
        return shot;
    }

    // The names of the top-level windows (their titles), one a line, as xwininfo lists them.
    std::string window_names() const
    {
        std::string names;
        FILE* pipe = ::popen(on_display("xwininfo -root -children 2>/dev/null").c_str(), "r");
        if (!pipe)
            return names;
        for (char line[512]; std::fgets(line, sizeof line, pipe);)
            if (const char* name = std::strchr(line, '"'))
                names += name;
        ::pclose(pipe);
        return names;
    }

    // xdotool with arguments ("key --delay 40 x Return", "type zed", "mousemove 300 300").
    void xdotool(const std::string& arguments) const
    {
        [[maybe_unused]] const int status = std::system(on_display("xdotool " + arguments + " >/dev/null 2>&1").c_str());
    }

    // Save a screenshot as PNG, for a look at a failure.
    void save(const std::string& path) const
    {
        [[maybe_unused]] const int status = std::system(on_display("import -window root " + path + " 2>/dev/null").c_str());
    }

private:
    int width_, height_;
    pid_t pid_ = -1;
    std::string name_;
};
