#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qib {

FileHandle open_file_for_reading(const std::filesystem::path& path, std::error_code& error) {
    errno = 0;
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        return file;
    }
    // stdio opens a folder for reading here; only its reads fail.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    }
    return file;
}

FileHandle open_regular_file_for_reading(const std::filesystem::path& path, std::error_code& error) {
    // Opening a FIFO waits for a writer unless asked not to; no controlling
    // terminal is taken from a tty either.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    const auto refuse = [&](std::error_code why) {
        error = why;
        ::close(fd);
        return nullptr;
    };
    struct stat info {};
    if (fstat(fd, &info) != 0) return refuse(std::error_code(errno, std::generic_category()));
    if (S_ISDIR(info.st_mode)) return refuse(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode)) return refuse(std::make_error_code(std::errc::not_supported));
    // A regular file's reads never wait; back to ordinary reads all the same.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(std::error_code(errno, std::generic_category()));
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) return refuse(std::error_code(errno, std::generic_category()));
    return FileHandle(file);
}

std::optional<std::uint64_t> opened_file_length(std::FILE* file, std::error_code& error) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool seek_file(std::FILE* file, std::int64_t offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t tell_file(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

}  // namespace qib
