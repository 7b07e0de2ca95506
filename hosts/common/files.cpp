// DOS-style file operations over POSIX, each returning a DOS error number.
#include "files.h"

#include "data_files.h"
#include "failure.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MAX_NAME_TRIES = 1000;

// How output files are created: as always, or as a door creates them (set_door_output).
struct OutputRule {
    bool door = false;
    std::string folder;  // empty: the current folder, plain names
    long user_number = 0;
} output_rule;

// The local time for a file name: YYYYMMDD-HHMMSS.
std::string name_time()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "00000000-000000";
    if (::localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Open a file and put it back in blocking mode; 0 or a DOS error number.
int open_blocking(const char* name, int flags, int& fd)
{
    fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return dos_error_for_errno(errno);
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        const int error = dos_error_for_errno(errno);
        ::close(fd);
        fd = -1;
        return error;
    }
    return 0;
}

// Create or truncate an output file, but never one with another name too (a
// hard link): writing it would replace the other file's contents, so it is
// refused as a link at the name is, and left as it was.
int create_unlinked(const char* name, int flags, int& fd)
{
    if (const int error = open_blocking(name, flags, fd))
        return error;
    struct stat status {};
    int error = ::fstat(fd, &status) < 0 ? dos_error_for_errno(errno) : 0;
    if (error == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1)
        error = dos_error_for_errno(ELOOP);
    else if (error == 0 && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) < 0)
        error = dos_error_for_errno(errno);
    if (error) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

class PosixFileSystem final : public FileSystem {
public:
    int create(const char* name, int& handle) override
    {
        if (!output_rule.door)
            return create_unlinked(name, O_WRONLY | O_CREAT, handle);
        if (output_rule.folder.empty())
            return create_unlinked(name, O_WRONLY | O_CREAT | O_NOFOLLOW, handle);
        // A name of its own: the time, then a counter where another caller's file has it.
        const std::string time = name_time();
        int error = ERROR_ACCESS_DENIED;
        for (int counter = 1; counter <= MAX_NAME_TRIES; ++counter) {
            const std::string path =
                output_rule.folder + "/" + door_output_name(name, output_rule.user_number, time, counter);
            error = open_blocking(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
            if (error == 0 || errno != EEXIST)
                return error;
        }
        return error;
    }

    int write(int handle, std::span<const uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t wrote = ::write(handle, bytes.data(), bytes.size());
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return wrote == 0 ? ERROR_DISK_WRITE : dos_error_for_errno(errno);
            bytes = bytes.subspan(static_cast<std::size_t>(wrote));
        }
        return 0;
    }

    int close(int handle) override { return ::close(handle) < 0 ? dos_error_for_errno(errno) : 0; }

    int read_record(const char* name, std::span<uint8_t> record) override
    {
        int fd;
        if (const int error = open_blocking(data_file_path(name).c_str(), O_RDONLY, fd))
            return error;
        // A FIFO, a device or a socket could hold the program in read(): only files are data.
        struct stat status;
        if (::fstat(fd, &status) < 0 || !S_ISREG(status.st_mode)) {
            close(fd);
            return ERROR_ACCESS_DENIED;
        }
        std::size_t got = 0;
        int error = 0;
        while (got < record.size()) {
            const ssize_t n = ::read(fd, record.data() + got, record.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? dos_error_for_errno(errno) : ERROR_READ_SHORT;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        const int closed = close(fd);
        return error ? error : closed;
    }
};

}  // namespace

int dos_error_for_errno(int error_number)
{
    switch (error_number) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
        return ERROR_WRITE_PROTECTED;
    case ENXIO:
    case ENODEV:
        return ERROR_DRIVE_NOT_READY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_WRITE;
    case EIO:
        return ERROR_HARDWARE_FAILURE;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

void set_door_output(std::string folder, long user_number)
{
    output_rule = {true, std::move(folder), user_number};
}

std::string door_output_name(const std::string& name, long user_number, const std::string& time, int counter)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    std::string own = name.substr(0, stem) + "-" + std::to_string(user_number) + "-" + time;
    if (counter > 1)
        own += "-" + std::to_string(counter);
    return own + name.substr(stem);
}

FileSystem& posix_file_system()
{
    static PosixFileSystem files;
    return files;
}
