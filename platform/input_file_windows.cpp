/*
 * Opens files for binary reading through the wide-character C runtime, turns failures into Errors,
 * and gives 64-bit length, seek and tell. A failed open checks whether the path is a folder, since
 * the runtime reports that as denied access. The regular-file open checks the handle's type, so
 * pipes and devices are refused.
 */
#include "platform/input_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/file_error.h"

namespace qib {

namespace {

// A failure that left errno at zero is reported as EIO, so it never reads as success.
std::error_code errno_code(int value) { return std::error_code(value != 0 ? value : EIO, std::generic_category()); }

Unexpected<Error> open_failure(std::error_code code) { return fail(file_error(code, ErrorKind::cannot_open)); }

// Why `path` did not open: the C runtime cannot open a folder at all and
// calls it a denied access.
Unexpected<Error> open_failure(const std::filesystem::path& path, errno_t status) {
    // The path is looked up again after the failure: a folder gives is_a_directory, anything else
    // the runtime's own status.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return open_failure(std::make_error_code(std::errc::is_a_directory));
    }
    return open_failure(errno_code(status));
}

}  // namespace

Result<FileHandle> open_file_for_reading(const std::filesystem::path& path) {
    std::FILE* raw = nullptr;
    const errno_t status = _wfopen_s(&raw, path.c_str(), L"rb");
    if (status != 0 || raw == nullptr) return open_failure(path, status);
    FileHandle file(raw);
    struct _stat64 info {};
    // A stream that is open on a folder is refused as folder; FileHandle closes it on return.
    if (_fstat64(_fileno(raw), &info) == 0 && (info.st_mode & _S_IFDIR) != 0) {
        return open_failure(std::make_error_code(std::errc::is_a_directory));
    }
    return file;
}

Result<FileHandle> open_regular_file_for_reading(const std::filesystem::path& path) {
    // Opening follows links and never waits: a named pipe without a free
    // instance fails at once.
    int fd = -1;
    // _SH_DENYNO lets other programs keep reading and writing the file; _O_NOINHERIT keeps the
    // descriptor out of child processes.
    const errno_t status = _wsopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    if (status != 0 || fd == -1) return open_failure(path, status);
    // Pipes, consoles and other devices are no disk files.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) {
        // The descriptor is closed here because no stream owns it yet.
        _close(fd);
        return fail(ErrorKind::not_regular, kNotRegular);
    }
    std::FILE* file = _wfdopen(fd, L"rb");
    if (file == nullptr) {
        // errno is read before _close, which may overwrite it.
        const std::error_code why = errno_code(errno);
        _close(fd);
        return open_failure(why);
    }
    // From here the stream owns the descriptor, and closing the stream closes both.
    return FileHandle(file);
}

Result<std::uint64_t> opened_file_length(std::FILE* file) {
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0) return fail(file_error(errno_code(errno), ErrorKind::read_failed));
    return static_cast<std::uint64_t>(info.st_size);
}

bool seek_file(std::FILE* file, std::int64_t offset, int whence) {
    // _fseeki64 takes the full 64-bit offset, where fseek's long is 32 bits on Windows.
    return _fseeki64(file, offset, whence) == 0;
}

std::int64_t tell_file(std::FILE* file) { return _ftelli64(file); }

}  // namespace qib
