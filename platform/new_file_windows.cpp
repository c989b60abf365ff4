#include "platform/new_file.h"

#include <cerrno>

namespace qib {

namespace {

std::FILE* open_with_mode(const std::filesystem::path& path, const wchar_t* mode, std::error_code& error) {
    std::FILE* file = nullptr;
    const errno_t status = _wfopen_s(&file, path.c_str(), mode);
    if (status != 0 || file == nullptr) {
        error = std::error_code(status != 0 ? status : EIO, std::generic_category());
        return nullptr;
    }
    return file;
}

}  // namespace

std::FILE* create_new_file(const std::filesystem::path& path, std::error_code& error) {
    return open_with_mode(path, L"wbx", error);
}

std::FILE* open_file_for_writing(const std::filesystem::path& path, std::error_code& error) {
    return open_with_mode(path, L"wb", error);
}

}  // namespace qib
