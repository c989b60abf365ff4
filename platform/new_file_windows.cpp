#include "platform/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

namespace qib {

namespace {

std::error_code errno_error(int status) {
    return std::error_code(status != 0 ? status : EIO, std::generic_category());
}

}  // namespace

// The C runtime's fopen takes no "x" (it would truncate a file that is
// there): the exclusive creation goes through _wsopen_s.
std::FILE* create_new_file(const std::filesystem::path& path, std::error_code& error) {
    int descriptor = -1;
    const errno_t status = _wsopen_s(&descriptor, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                     _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (status != 0 || descriptor < 0) {
        error = errno_error(status);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        error = errno_error(errno);
        _close(descriptor);
    }
    return file;
}

std::FILE* open_file_for_writing(const std::filesystem::path& path, std::error_code& error) {
    std::FILE* file = nullptr;
    const errno_t status = _wfopen_s(&file, path.c_str(), L"wb");
    if (status != 0 || file == nullptr) {
        error = errno_error(status);
        return nullptr;
    }
    return file;
}

}  // namespace qib
