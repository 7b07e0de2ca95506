// Files as the DOS run-time gives them to a program: text files written
// through a 128-byte buffer, every call checked, and any failure a run-time
// error with the DOS error number the host's file system reports.
#pragma once

#include "source_place.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct TextFile {
    int handle = -1;
    int error = 0;  // run-time error number of the first failure since the last check
    std::size_t buffered = 0;
    uint8_t buffer[128];
};

// Create or truncate a file for writing; a failure stops the program.
void text_file_create(TextFile& file, const char* name,
                      SourcePlace place = SourcePlace::current());
// Append bytes through the buffer, writing it out as soon as it fills; a
// failure is kept for the next check.
void text_file_write(TextFile& file, std::string_view bytes);
// Stop the program if a write since the last check failed.
void text_file_check(TextFile& file, SourcePlace place = SourcePlace::current());
// Write out what is held back and close; a failure stops the program.
void text_file_close(TextFile& file, SourcePlace place = SourcePlace::current());

// Read the first record of a data file whole: error 100 when the file is shorter.
void read_record_file(const char* name, std::span<uint8_t> record,
                      SourcePlace place = SourcePlace::current());
