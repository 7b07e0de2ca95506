// Text files over the host's file system, with the run-time's 128-byte buffer.
#include "text_files.h"

#include "failure.h"
#include "host.h"

namespace {

// Stop the program if a file call failed.
void check(int error, SourcePlace place)
{
    if (error != 0)
        run_time_error(error, place);
}

// Write the buffer out; a failure is kept in the file for the next check.
void flush(TextFile& file)
{
    if (file.error == 0 && file.buffered > 0)
        file.error = host().files().write(file.handle, {file.buffer, file.buffered});
    file.buffered = 0;  // nothing more reaches the disk after a failure
}

}  // namespace

void text_file_create(TextFile& file, const char* name, SourcePlace place)
{
    check(host().files().create(name, file.handle), place);
    file.error = 0;
    file.buffered = 0;
}

void text_file_write(TextFile& file, std::string_view bytes)
{
    for (char c : bytes) {
        file.buffer[file.buffered++] = static_cast<uint8_t>(c);
        if (file.buffered == sizeof file.buffer)
            flush(file);
    }
}

void text_file_check(TextFile& file, SourcePlace place) { check(file.error, place); }

void text_file_close(TextFile& file, SourcePlace place)
{
    flush(file);
    const int closed = host().files().close(file.handle);
    file.handle = -1;
    if (file.error == 0)
        file.error = closed;
    text_file_check(file, place);
}

void read_record_file(const char* name, std::span<uint8_t> record, SourcePlace place)
{
    check(host().files().read_record(name, record), place);
}
