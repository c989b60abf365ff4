/*
 * Creates a file through _wfopen_s in the exclusive "x" mode, passing the wide-character path as
 * the platform holds it.
 */
#include "platform/new_file.h"

#include <cerrno>

namespace qib {

std::FILE* create_new_file(const std::filesystem::path& path, std::error_code& error) {
    std::FILE* file = nullptr;
    const errno_t status = _wfopen_s(&file, path.c_str(), L"wbx");
    if (status != 0 || file == nullptr) {
        error = std::error_code(status != 0 ? status : EIO, std::generic_category());
        return nullptr;
    }
    return file;
}

}  // namespace qib
