// Pictures of a program's own frames: the program runs under a host with a
// virtual clock that types keys at given times and keeps the 720x400 VGA
// picture of every frame of the display (70.086 a second) as the window
// shows it. Writes stills (PNG) of single frames and an animated PNG of
// every frame in a stretch of time, each frame held as long as it was shown.
//
//   reqgen_pictures [--keys MS TEXT] [--still MS FILE] [--animation FROM_MS TO_MS FILE] ...
//
// TEXT is typed as a terminal would send it (\r is Enter, \e is Esc, \eOB is Down, \\ is
// a backslash). The run ends once the last picture is written. The data
// files are read from the current folder as the programs read them.
#include "animated_png.h"

#include "common/clock.h"
#include "common/files.h"
#include "common/frame_schedule.h"
#include "common/input_decoder.h"
#include "console.h"
#include "host.h"
#include "host_input.h"
#include "keyboard.h"
#include "raster.h"
#include "run.h"

#ifdef DREL_APPGEN
#include "player.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TypedKeys {
    int64_t at;
    InputQueue input;
};

struct Still {
    int64_t frame;
    std::string file;
};

struct Animation {
    int64_t first_frame = -1, end_frame = -1;  // frames first_frame to end_frame - 1
    std::string file;
    std::vector<AnimationFrame> frames;  // a frame that looks as the one before lengthens it
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "program_pictures: %s\n", message.c_str());
    std::exit(1);
}

int64_t frame_at_ms(long ms) { return frame_of(static_cast<int64_t>(ms) * 1'000'000); }

// The bytes a terminal sends for TEXT, with \r, \e and \\ read as such.
std::string typed_bytes(const char* text)
{
    std::string bytes;
    for (const char* c = text; *c; ++c) {
        if (*c != '\\') {
            bytes += *c;
            continue;
        }
        switch (*++c) {
        case 'r': bytes += '\r'; break;
        case 'e': bytes += '\033'; break;
        case '\\': bytes += '\\'; break;
        default: fail(std::string("unknown escape in \"") + text + "\"");
        }
    }
    return bytes;
}

InputQueue decode_keys(const std::string& bytes)
{
    InputDecoder decoder(true);
    decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    InputQueue keys;
    for (DecodedInput decoded = decoder.next(true); decoded.kind != DecodedInput::NONE; decoded = decoder.next(true))
        if (decoded.kind == DecodedInput::INPUT)
            keys.push_back(decoded.input);
    return keys;
}

class PictureHost;
PictureHost* picture_host = nullptr;

// The virtual clock, which tells the host of every stretch of time it skips.
class RecordingClock final : public FrameClock {
public:
    int64_t now() const override { return now_; }
    void wait_until(int64_t t) override;

    void move_to(int64_t t) { now_ = t; }

private:
    int64_t now_ = 0;
};

class PictureHost final : public Host {
public:
    PictureHost(std::vector<TypedKeys> keys, std::vector<Still> stills, std::vector<Animation> animations)
        : keys_(std::move(keys)), stills_(std::move(stills)), animations_(std::move(animations))
    {
        for (const Still& still : stills_)
            last_frame_ = std::max(last_frame_, still.frame);
        for (const Animation& animation : animations_)
            last_frame_ = std::max(last_frame_, animation.end_frame - 1);
    }

    bool poll_retrace() override
    {
        type_due_keys();
        return clock_.poll_retrace();
    }
    void poll_keys() override { type_due_keys(); }
    void wait_for_key() override
    {
        type_due_keys();
        while (!key_queued()) {
            // No key left to type: the screen stays as it is until the last picture.
            clock_.wait_until(next_keys_ < keys_.size() ? keys_[next_keys_].at : (last_frame_ + 1) * FRAME_NS);
            type_due_keys();
        }
    }
    void delay(uint32_t ms) override
    {
        type_due_keys();
        clock_.wait_until(clock_.now() + static_cast<int64_t>(ms) * 1'000'000);
    }
    [[noreturn]] void end(int exit_code, std::string_view report) override
    {
        fail("the program ended (exit code " + std::to_string(exit_code) + ") before the last picture" +
             (report.empty() ? "" : ": " + std::string(report)));
    }
    FileSystem& files() override { return posix_file_system(); }
    bool headless() const override { return true; }

    // The display stays as it is from the clock's time to t: the frames
    // that start in that stretch show it.
    void showing_until(int64_t t)
    {
        for (; next_frame_ * FRAME_NS < t; ++next_frame_) {
            take_frame(next_frame_);
            if (next_frame_ == last_frame_)
                finish();
        }
    }

private:
    void type_due_keys()
    {
        while (next_keys_ < keys_.size() && keys_[next_keys_].at <= clock_.now()) {
            for (const InputEvent& event : keys_[next_keys_].input)
                waiting_.push_back(event);
            ++next_keys_;
        }
        deliver_input(waiting_);
    }

    void take_frame(int64_t frame)
    {
        const BlinkPhase phase =
            blink_phase(frame, has_blinking_cells(display.screen_buffer), cursor_visible(display));
        for (const Still& still : stills_)
            if (still.frame == frame)
                write_png(still.file, {AnimationFrame{picture(phase), 1}});
        for (Animation& animation : animations_) {
            if (frame < animation.first_frame || frame >= animation.end_frame)
                continue;
            std::vector<uint8_t> rgb = picture(phase);
            if (!animation.frames.empty() && animation.frames.back().rgb == rgb)
                ++animation.frames.back().frames;
            else
                animation.frames.push_back({std::move(rgb), 1});
        }
    }

    static std::vector<uint8_t> picture(BlinkPhase phase)
    {
        std::vector<uint8_t> rgb(RASTER_BYTES);
        rasterize(display, phase, std::span<uint8_t, RASTER_BYTES>(rgb.data(), RASTER_BYTES));
        return rgb;
    }

    [[noreturn]] void finish()
    {
        for (const Animation& animation : animations_)
            write_png(animation.file, animation.frames);
        std::exit(0);
    }

    static void write_png(const std::string& file, const std::vector<AnimationFrame>& frames)
    {
        if (!write_animated_png(file, RASTER_WIDTH, RASTER_HEIGHT, frames))
            fail("cannot write " + file);
    }

public:
    RecordingClock clock_;

private:
    std::vector<TypedKeys> keys_;
    std::size_t next_keys_ = 0;
    std::vector<Still> stills_;
    std::vector<Animation> animations_;
    InputQueue waiting_;
    int64_t next_frame_ = 0;
    int64_t last_frame_ = -1;
};

void RecordingClock::wait_until(int64_t t)
{
    if (t <= now_)
        return;
    picture_host->showing_until(t);
    now_ = t;
}

long milliseconds(const char* text)
{
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (!*text || *end || ms < 0)
        fail(std::string("not a time in milliseconds: ") + text);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<TypedKeys> keys;
    std::vector<Still> stills;
    std::vector<Animation> animations;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const int operands = option == "--animation" ? 3 : 2;
        if ((option != "--keys" && option != "--still" && option != "--animation") || i + operands >= argc)
            fail("usage: [--keys MS TEXT] [--still MS FILE] [--animation FROM_MS TO_MS FILE] ...");
        if (option == "--keys") {
            keys.push_back({milliseconds(argv[i + 1]) * 1'000'000, decode_keys(typed_bytes(argv[i + 2]))});
        } else if (option == "--still") {
            stills.push_back({frame_at_ms(milliseconds(argv[i + 1])), argv[i + 2]});
        } else {
            Animation animation;
            animation.first_frame = frame_at_ms(milliseconds(argv[i + 1]));
            animation.end_frame = frame_at_ms(milliseconds(argv[i + 2]));
            animation.file = argv[i + 3];
            if (animation.end_frame <= animation.first_frame)
                fail("an animation must end after it starts");
            animations.push_back(std::move(animation));
        }
        i += operands;
    }
    if (stills.empty() && animations.empty())
        fail("no picture asked for");
    std::stable_sort(keys.begin(), keys.end(), [](const TypedKeys& a, const TypedKeys& b) { return a.at < b.at; });

    PictureHost host(std::move(keys), std::move(stills), std::move(animations));
    picture_host = &host;
    set_host(&host);
    console_init();
#ifdef DREL_APPGEN
    set_audio_output(false);
    appgen_run();
#else
    reqgen_run();
#endif
    fail("the program ended before the last picture");
}
