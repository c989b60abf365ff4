/*
 * Opens a new file with fopen's exclusive "x" mode, so an existing file is never truncated or
 * reused.
 */
#include "platform/new_file.h"

#include <cerrno>

namespace qib {

std::FILE* create_new_file(const std::filesystem::path& path, std::error_code& error) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return file;
}

}  // namespace qib
