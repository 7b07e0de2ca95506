// The place of a call in the source: file name and line, taken as a default
// argument so that a function learns where it was called from.
//
// SourcePlace is std::source_location where the standard library provides
// it; elsewhere (clang 14 over libstdc++ 12, which lacks the builtin
// libstdc++ needs) it is a small type over __builtin_FILE() and
// __builtin_LINE(), which give the same file name and line for the same
// call, so place codes are the same whichever compiler built the program.
#pragma once

#if __has_include(<source_location>)
#include <source_location>
#endif

#ifdef __cpp_lib_source_location

using SourcePlace = std::source_location;

#else

struct SourcePlace {
    // The place of the call this default argument belongs to.
    static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
    {
        SourcePlace place;
        place.file_ = file;
        place.line_ = line;
        return place;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }

private:
    const char* file_ = "";
    unsigned line_ = 0;
};

#endif
