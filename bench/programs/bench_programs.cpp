// Times whole headless runs of reqgen and appgen (stdin a pipe of keys,
// stdout a pipe) and reports the median wall time and the peak resident
// memory of the runs.
#include "run_program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

struct Figures {
    double median_ms;
    long peak_kb;
};

Figures measure(const ScratchFolder& folder, const char* program, const std::string& keys, int runs,
                int expected_exit = 0)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        ProgramRun run = run_program(folder, program, keys);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (run.exit_code != expected_exit)
            std::fprintf(stderr, "%s ended with %d: %s\n", program, run.exit_code, run.output.c_str());
    }
    std::sort(times.begin(), times.end());
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return {times[times.size() / 2], usage.ru_maxrss};
}

}  // namespace

int main()
{
    const int runs = 20;
    ScratchFolder reqgen_folder;
    reqgen_folder.copy_from_dist({"reqgen", "broadway.fnt"});
    Figures reqgen = measure(reqgen_folder, "reqgen", "xzed\r\r\r\r\r\r\r\r\x1b[B\x1b[B\r20\r\rxx", runs);
    std::printf("reqgen headless whole run: median %.1f ms over %d runs (goal < 50 ms), peak resident %ld KB (goal < 20 MB)\n",
                reqgen.median_ms, runs, reqgen.peak_kb);

    ScratchFolder appgen_folder;
    appgen_folder.copy_from_dist({"appgen", "drel1.000", "drel2.000", "drel3.000", "drel4.000"});
    Figures appgen = measure(appgen_folder, "appgen", "\r\r\r\rx" + std::string(19, '\r') + "xx", runs);
    std::printf("appgen headless whole run with a song loaded: median %.1f ms over %d runs (goal < 200 ms)\n",
                appgen.median_ms, runs);
    std::printf("peak resident memory of any run so far: %ld KB (appgen goal < 40 MB)\n", appgen.peak_kb);

    // An escape sequence that never ends: read in one pass and dropped, then the end of input (error 161).
    std::string endless = "\x1b[";
    for (int i = 0; i < 4 * 1024 * 1024; ++i)
        endless += "1;";
    Figures garbage = measure(reqgen_folder, "reqgen", endless, 5, 161);
    std::printf("reqgen fed an unterminated 8 MB CSI sequence: median %.1f ms over 5 runs (goal < 100 ms)\n",
                garbage.median_ms);
    return 0;
}
