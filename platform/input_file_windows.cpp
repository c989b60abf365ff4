#include "platform/input_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>

namespace qib {

namespace {

// Why `path` did not open: the C runtime cannot open a folder at all and
// calls it a denied access.
std::error_code open_failure(const std::filesystem::path& path, errno_t status) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    return std::error_code(status != 0 ? status : EIO, std::generic_category());
}

}  // namespace

FileHandle open_file_for_reading(const std::filesystem::path& path, std::error_code& error) {
    std::FILE* raw = nullptr;
    const errno_t status = _wfopen_s(&raw, path.c_str(), L"rb");
    if (status != 0 || raw == nullptr) {
        error = open_failure(path, status);
        return nullptr;
    }
    FileHandle file(raw);
    struct _stat64 info {};
    if (_fstat64(_fileno(raw), &info) == 0 && (info.st_mode & _S_IFDIR) != 0) {
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    }
    return file;
}

FileHandle open_regular_file_for_reading(const std::filesystem::path& path, std::error_code& error) {
    // Opening follows links and never waits: a named pipe without a free
    // instance fails at once.
    int fd = -1;
    const errno_t status = _wsopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    if (status != 0 || fd == -1) {
        error = open_failure(path, status);
        return nullptr;
    }
    // Pipes, consoles and other devices are no disk files.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) {
        _close(fd);
        error = std::make_error_code(std::errc::not_supported);
        return nullptr;
    }
    std::FILE* file = _wfdopen(fd, L"rb");
    if (file == nullptr) {
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        _close(fd);
        return nullptr;
    }
    return FileHandle(file);
}

std::optional<std::uint64_t> opened_file_length(std::FILE* file, std::error_code& error) {
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool seek_file(std::FILE* file, std::int64_t offset, int whence) {
    return _fseeki64(file, offset, whence) == 0;
}

std::int64_t tell_file(std::FILE* file) { return _ftelli64(file); }

}  // namespace qib
