// DOS-style file operations over POSIX: every call checked, failures
// mapped to DOS error numbers and ended through the run-time error path.
// Files are opened with O_NONBLOCK, cleared after the open, so a FIFO in a
// file's place fails (ENXIO) or reads short instead of hanging.
#include "files.h"

#include "data_files.h"
#include "failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Open a file and put it back in blocking mode; a failure stops the program.
int open_checked(const char* name, int flags, std::source_location place)
{
    int fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        run_time_error(dos_error_for_errno(errno), place);
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0)
        run_time_error(dos_error_for_errno(errno), place);
    return fd;
}

// Write the buffer out; a short write or any failure is error 101 or the
// mapped errno, kept in the file for the next check.
void flush(TextFile& file)
{
    if (file.error != 0) {
        file.buffered = 0;  // nothing more reaches the disk after a failure
        return;
    }
    std::size_t done = 0;
    while (done < file.buffered) {
        ssize_t wrote = ::write(file.fd, file.buffer + done, file.buffered - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            file.error = wrote == 0 ? ERROR_DISK_WRITE : dos_error_for_errno(errno);
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    file.buffered = 0;
}

}  // namespace

int dos_error_for_errno(int error_number)
{
    switch (error_number) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return 6;
    case ENOMEM:
        return 8;
    case EROFS:
        return 150;
    case ENXIO:
    case ENODEV:
        return 152;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_WRITE;
    case EIO:
        return 162;  // hardware failure
    default:
        return ERROR_ACCESS_DENIED;
    }
}

void text_file_create(TextFile& file, const char* name, std::source_location place)
{
    file.fd = open_checked(name, O_WRONLY | O_CREAT | O_TRUNC, place);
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

void text_file_check(TextFile& file, std::source_location place)
{
    if (file.error != 0)
        run_time_error(file.error, place);
}

void text_file_close(TextFile& file, std::source_location place)
{
    flush(file);
    int closed = ::close(file.fd);
    file.fd = -1;
    if (file.error == 0 && closed < 0)
        file.error = dos_error_for_errno(errno);
    text_file_check(file, place);
}

void read_record_file(const char* name, std::span<uint8_t> record, std::source_location place)
{
    int fd = open_checked(data_file_path(name).c_str(), O_RDONLY, place);
    std::size_t got = 0;
    while (got < record.size()) {
        ssize_t n = ::read(fd, record.data() + got, record.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            run_time_error(dos_error_for_errno(errno), place);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < record.size())
        run_time_error(ERROR_READ_SHORT, place);
    if (::close(fd) < 0)
        run_time_error(dos_error_for_errno(errno), place);
}
