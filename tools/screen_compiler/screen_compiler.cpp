// The screen compiler: reads a .screen source and writes what a program
// links: a raw 16000-byte canvas (reqgen) or a crunched stream (appgen), as a
// binary file and as a C++ source defining the named constant.
//
//   screen_compiler --raw|--crunched SOURCE [--bin OUT.bin] [--cpp OUT.cpp --name NAME]
//
// Errors name the source file and line; nothing is written then.
#include "crunch.h"
#include "screen_source.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: screen_compiler --raw|--crunched SOURCE.screen [--bin OUT.bin] [--cpp OUT.cpp --name NAME]\n");
    return 2;
}

// Write bytes to a file, or fail with a message.
bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "screen_compiler: %s: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

// Format bytes as the lines of a C++ initializer.
std::string initializer(const std::vector<uint8_t>& bytes)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ',';
    }
    return text.str();
}

std::string raw_source(const std::string& name, const std::string& from, const std::vector<uint8_t>& canvas)
{
    return "// Compiled from " + from + " by screen_compiler; do not edit.\n#include <cstdint>\n\n"
           "extern const uint8_t " + name + "[" + std::to_string(canvas.size()) + "];\n"
           "const uint8_t " + name + "[" + std::to_string(canvas.size()) + "] = {" + initializer(canvas) + "\n};\n";
}

std::string crunched_source(const std::string& name, const std::string& from, const std::vector<uint8_t>& stream)
{
    return "// Compiled from " + from + " by screen_compiler; do not edit.\n#include \"images.h\"\n\n"
           "namespace {\nconst uint8_t stream[" + std::to_string(stream.size()) + "] = {" + initializer(stream) +
           "\n};\n}  // namespace\n\n"
           "extern const CrunchedImage " + name + ";\n"
           "const CrunchedImage " + name + " = {stream, " + std::to_string(stream.size()) + "};\n";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode, source, bin, cpp, name;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--raw" || arg == "--crunched")
            mode = arg;
        else if ((arg == "--bin" || arg == "--cpp" || arg == "--name") && i + 1 < argc)
            (arg == "--bin" ? bin : arg == "--cpp" ? cpp : name) = argv[++i];
        else if (arg.rfind("--", 0) != 0 && source.empty())
            source = arg;
        else
            return usage();
    }
    if (mode.empty() || source.empty() || (!cpp.empty() && name.empty()))
        return usage();

    std::vector<uint8_t> bytes;
    try {
        const SourceScreen screen = read_screen(source);
        if (mode == "--raw") {
            const auto canvas = raw_canvas(screen);
            bytes.assign(canvas.begin(), canvas.end());
        } else {
            bytes = crunch_rows(crunchable_rows(screen));
            if (bytes.size() > 65535)
                throw SourceError(source + ": the crunched stream is longer than 65535 bytes");
        }
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    if (!bin.empty() && !write_file(bin, std::string(bytes.begin(), bytes.end())))
        return 1;
    if (!cpp.empty() &&
        !write_file(cpp, mode == "--raw" ? raw_source(name, source, bytes) : crunched_source(name, source, bytes)))
        return 1;
    return 0;
}
