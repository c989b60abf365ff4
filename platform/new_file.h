// Opening files for binary writing by a platform path.
#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qib {

// Opens a new file at `path` for binary writing; null with `error` set when it
// cannot be created, `error` being std::errc::file_exists when the name is taken.
std::FILE* create_new_file(const std::filesystem::path& path, std::error_code& error);

// Opens `path` for binary writing, creating or truncating it; null with
// `error` set on failure.
std::FILE* open_file_for_writing(const std::filesystem::path& path, std::error_code& error);

}  // namespace qib
