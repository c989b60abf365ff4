/*
 * Opens files for binary writing on Windows: exclusive creation goes through a descriptor wrapped
 * in a stream, and plain truncating opens go through _wfopen_s.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/file_error.h"

namespace qib {

namespace {

Unexpected<Error> create_failure(int status) {
    // A failure without a status code is reported as EIO; file_exists maps to already_exists.
    return fail(file_error(std::error_code(status != 0 ? status : EIO, std::generic_category()),
                           ErrorKind::cannot_create));
}

}  // namespace

// The C runtime's fopen takes no "x" (it would truncate a file that is
// there): the exclusive creation goes through _wsopen_s.
Result<std::FILE*> create_new_file(const std::filesystem::path& path) {
    int descriptor = -1;
    // _O_EXCL with _O_CREAT makes the open fail when the name exists; _S_IREAD | _S_IWRITE leaves
    // the new file writable.
    const errno_t status = _wsopen_s(&descriptor, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                     _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (status != 0 || descriptor < 0) return create_failure(status);
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        // errno is saved before _close can change it.
        const int why = errno;
        _close(descriptor);
        return create_failure(why);
    }
    return file;
}

Result<std::FILE*> open_file_for_writing(const std::filesystem::path& path) {
    std::FILE* file = nullptr;
    const errno_t status = _wfopen_s(&file, path.c_str(), L"wb");
    if (status != 0 || file == nullptr) return create_failure(status);
    return file;
}

}  // namespace qib
