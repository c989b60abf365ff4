#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_error.h"

namespace qib {

namespace {

Unexpected<Error> open_failure(std::error_code code) { return fail(file_error(code, ErrorKind::cannot_open)); }

std::error_code errno_code(int value) { return std::error_code(value != 0 ? value : EIO, std::generic_category()); }

}  // namespace

Result<FileHandle> open_file_for_reading(const std::filesystem::path& path) {
    errno = 0;
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) return open_failure(errno_code(errno));
    // stdio opens a folder for reading here; only its reads fail.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        return open_failure(std::make_error_code(std::errc::is_a_directory));
    }
    return file;
}

Result<FileHandle> open_regular_file_for_reading(const std::filesystem::path& path) {
    // Opening a FIFO waits for a writer unless asked not to; no controlling
    // terminal is taken from a tty either.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return open_failure(errno_code(errno));
    const auto refuse = [&](std::error_code why) {
        ::close(fd);
        return open_failure(why);
    };
    const auto refuse_special = [&] {
        ::close(fd);
        return fail(ErrorKind::not_regular, kNotRegular);
    };
    struct stat info {};
    if (fstat(fd, &info) != 0) return refuse(errno_code(errno));
    if (S_ISDIR(info.st_mode)) return refuse(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode)) return refuse_special();
    // A regular file's reads never wait; back to ordinary reads all the same.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(errno_code(errno));
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) return refuse(errno_code(errno));
    return FileHandle(file);
}

Result<std::uint64_t> opened_file_length(std::FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return fail(file_error(errno_code(errno), ErrorKind::read_failed));
    return static_cast<std::uint64_t>(info.st_size);
}

bool seek_file(std::FILE* file, std::int64_t offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t tell_file(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

}  // namespace qib
