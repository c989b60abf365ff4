// Creating a file for binary writing only when no file of that name exists.
#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qib {

// Opens a new file at `path` for binary writing; null with `error` set when it
// cannot be created, `error` being std::errc::file_exists when the name is taken.
std::FILE* create_new_file(const std::filesystem::path& path, std::error_code& error);

}  // namespace qib
