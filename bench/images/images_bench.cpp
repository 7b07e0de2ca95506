// Decoding one appgen page into the screen buffer (target: under 10 us),
// and encoding every screen of both programs from its cells (target: under
// 50 ms for all of them), with reading the sources timed apart.
#include "appgen_screens.h"
#include "console.h"
#include "crunch.h"
#include "images.h"
#include "screen_source.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const char* const screen_names[] = {"title",           "form",           "closing",    "sound-selection",
                                    "music-selection", "marquee-screen", "first-page", "second-page",
                                    "upload",          "credits"};

std::vector<SourceScreen> read_all()
{
    std::vector<SourceScreen> screens;
    for (const char* name : screen_names)
        screens.push_back(read_screen(std::string(ART_SCREENS) + "/" + name + ".screen"));
    return screens;
}

void decode_first_page(benchmark::State& state)
{
    for (auto _ : state) {
        uncrunch_image(first_page_image.stream, display.screen_buffer, first_page_image.length);
        benchmark::DoNotOptimize(display.screen_buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * first_page_image.length);
}
BENCHMARK(decode_first_page);

// Every screen encoded as a crunched stream: appgen's as they are, reqgen's
// as a workload of all 25 full rows (their blink bits taken off).
void encode_every_screen(benchmark::State& state)
{
    std::vector<std::vector<std::vector<ScreenCell>>> all;
    const std::vector<SourceScreen> screens = read_all();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        SourceScreen screen = screens[i];
        if (i < 3)
            for (SourceCell& cell : screen.cells) {
                cell.attribute &= 0x7F;
                cell.drawn = true;
            }
        all.push_back(crunchable_rows(screen));
    }
    for (auto _ : state)
        for (const auto& rows : all)
            benchmark::DoNotOptimize(crunch_rows(rows));
}
BENCHMARK(encode_every_screen)->Unit(benchmark::kMillisecond);

void read_every_source(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(read_all());
}
BENCHMARK(read_every_source)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
