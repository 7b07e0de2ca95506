// Whole headless runs of reqgen and appgen on fuzzed keys: the first byte
// picks the program, the rest are the keys (fuzz_host.h), in a scratch
// folder holding the data files. A run ends only with 0, 131 (the quit
// key), 161 (the keys ran out) or, in reqgen, 255 (Ctrl-Break). A run that
// ends with 0 leaves its file whole: one CR LF line per prompt ("drel.req":
// 11, "DrEL.APP": 19), each the prompt ("handle: ", or the label and
// ": ") and an answer of at most 80 characters.
#include "application_form.h"
#include "console.h"
#include "fuzz_host.h"
#include "player.h"
#include "request_form.h"

#include "../../appgen/run.h"
#include "../../reqgen/run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

// Stop unless the file holds exactly these prompts, each with the separator and an answer of at most 80 characters.
void check_file(const char* name, const FieldString* prompts, const char* separator, int count)
{
    std::ifstream in(name, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::size_t at = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string start = std::string(prompts[i].view()) + separator;
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos || text.compare(at, start.size(), start) != 0 || end - at - start.size() > 80)
            std::abort();
        at = end + 2;
    }
    if (at != text.size())
        std::abort();
}

std::filesystem::path scratch_folder;

// Remove the scratch folder at the fuzzer's exit.
void remove_scratch_folder() { std::filesystem::remove_all(scratch_folder); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch_folder = std::filesystem::temp_directory_path() / ("drel-fuzz-" + std::to_string(getpid()));
    const std::filesystem::path& folder = scratch_folder;
    std::filesystem::create_directories(folder);
    for (const char* name : {"broadway.fnt", "drel1.000", "drel2.000", "drel3.000", "drel4.000"})
        std::filesystem::copy_file(std::filesystem::path(DIST_DIR) / name, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(folder);
    std::atexit(remove_scratch_folder);
    set_audio_output(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool appgen = data[0] & 1;
    const char* file = appgen ? "DrEL.APP" : "drel.req";
    std::filesystem::remove(file);
    FuzzHost host(data + 1, size - 1);
    set_host(&host);
    console_init();
    int exit_code;
    try {
        exit_code = appgen ? appgen_run() : reqgen_run();
    } catch (const ProgramEnd& end) {
        exit_code = end.exit_code;
    }
    stop_music();
    host.close_left_open();
    set_host(nullptr);
    if (exit_code == 0) {
        if (appgen)
            check_file(file, application_form.labels, ": ", 19);
        else
            check_file(file, request_form.prompts, "", 11);  // the prompts end in ": "
    } else if (exit_code != 131 && exit_code != 161 && !(exit_code == 255 && !appgen)) {
        std::abort();
    }
    return 0;
}
