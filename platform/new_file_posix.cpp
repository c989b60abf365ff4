#include "platform/new_file.h"

#include <cerrno>

namespace qib {

namespace {

std::FILE* open_with_mode(const std::filesystem::path& path, const char* mode, std::error_code& error) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return file;
}

}  // namespace

std::FILE* create_new_file(const std::filesystem::path& path, std::error_code& error) {
    return open_with_mode(path, "wbx", error);
}

std::FILE* open_file_for_writing(const std::filesystem::path& path, std::error_code& error) {
    return open_with_mode(path, "wb", error);
}

}  // namespace qib
