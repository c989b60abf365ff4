/*
 * Opens files for writing with fopen: "wbx" makes creation fail when the name exists, and "wb"
 * truncates.
 */
#include "platform/new_file.h"

#include <cerrno>
#include <system_error>

#include "platform/file_error.h"

namespace qib {

namespace {

Result<std::FILE*> open_with_mode(const std::filesystem::path& path, const char* mode) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        // errno is zeroed before the call so a stale value is not reported; a failure that sets
        // none becomes EIO.
        const std::error_code code(errno != 0 ? errno : EIO, std::generic_category());
        return fail(file_error(code, ErrorKind::cannot_create));
    }
    return file;
}

}  // namespace

Result<std::FILE*> create_new_file(const std::filesystem::path& path) { return open_with_mode(path, "wbx"); }

Result<std::FILE*> open_file_for_writing(const std::filesystem::path& path) { return open_with_mode(path, "wb"); }

}  // namespace qib
