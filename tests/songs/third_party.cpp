// Runs the players through the shell with their output caught in a file
// beside the one they work on; the drums-only copy zeroes the bytes of
// every sample that has a loop, so the patterns and timing stay the same.
#include "third_party.h"

#include "module_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace {

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

PlayerReport run(const std::string& command, const std::string& log)
{
    PlayerReport r;
    const int status = std::system((command + " >" + quoted(log) + " 2>&1").c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    r.said.assign(std::istreambuf_iterator<char>(in), {});
    std::remove(log.c_str());
    return r;
}

}  // namespace

PlayerReport openmpt_info(const std::string& module)
{
    return run("openmpt123 --info " + quoted(module), module + ".openmpt.log");
}

PlayerReport xmp_load(const std::string& module)
{
    return run("xmp --norc -v --load-only " + quoted(module), module + ".xmp.log");
}

bool openmpt_render(const std::string& module, const std::string& wav)
{
    const PlayerReport r = run("openmpt123 --batch --quiet --samplerate 44100 --no-float --force -o " + quoted(wav) +
                                   " " + quoted(module),
                               wav + ".log");
    return r.status == 0;
}

bool write_drums_only(const std::string& module, const std::string& out)
{
    std::vector<uint8_t> bytes = read_bytes(module);
    const std::optional<ModuleFile> m = read_module(bytes);
    if (!m)
        return false;
    for (std::size_t i = 0; i < m->samples.size(); ++i)
        if (m->samples[i].loop_length)
            std::fill_n(bytes.begin() + static_cast<long>(m->sample_offsets[i]), m->samples[i].data.size(), 0);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}
