// Run-time error reports and the exit path.
#include "failure.h"

#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A 16-bit FNV-1a hash of the source file's base name: the same for every
// build of the same file, whatever folder it was built in.
uint16_t file_code(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    uint32_t hash = 2166136261u;
    for (; *name; ++name)
        hash = (hash ^ static_cast<uint8_t>(*name)) * 16777619u;
    return static_cast<uint16_t>(hash ^ (hash >> 16));
}

// The report line for an error at a place, CR LF included.
struct RunTimeErrorReport {
    char text[40];
};

RunTimeErrorReport run_time_error_report(int number, SourcePlace place)
{
    RunTimeErrorReport report;
    std::snprintf(report.text, sizeof report.text, "Runtime error %03d at %04X:%04X.\r\n", number % 1000,
                  file_code(place.file_name()), static_cast<unsigned>(place.line() & 0xFFFF));
    return report;
}

}  // namespace

void run_time_error(int number, SourcePlace place)
{
    host().end(number, run_time_error_report(number, place).text);
    std::abort();  // a host's end never returns; the compiler cannot see that through the virtual call
}

void end_program(int exit_code)
{
    host().end(exit_code, {});
    std::abort();
}
