#include "platform/input_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace qib {

FileHandle open_file_for_reading(const std::filesystem::path& path, std::error_code& error) {
    std::FILE* raw = nullptr;
    const errno_t status = _wfopen_s(&raw, path.c_str(), L"rb");
    if (status != 0 || raw == nullptr) {
        // The C runtime cannot open a folder at all and calls it a denied access.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = std::make_error_code(std::errc::is_a_directory);
        } else {
            error = std::error_code(status != 0 ? status : EIO, std::generic_category());
        }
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
    // Follows links; a folder opens only with backup semantics, so that it
    // can be told apart from a file that is missing or locked.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return nullptr;
    }
    const auto refuse = [&](std::error_code why) {
        error = why;
        CloseHandle(handle);
        return nullptr;
    };
    // Pipes, consoles and other devices are not disk files.
    if (GetFileType(handle) != FILE_TYPE_DISK) return refuse(std::make_error_code(std::errc::not_supported));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return refuse(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return refuse(std::make_error_code(std::errc::is_a_directory));
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd == -1) return refuse(std::make_error_code(std::errc::too_many_files_open));
    // From here the descriptor owns the handle.
    std::FILE* file = _fdopen(fd, "rb");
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
