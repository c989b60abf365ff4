// The longest path the system takes: a text longer than this names no file;
// and the longest name a folder takes.
#pragma once

#include <cstddef>
#include <filesystem>

namespace qib {

// In bytes of UTF-8: PATH_MAX less its terminator on POSIX; on Windows,
// 32,767 UTF-16 units at up to three bytes each.
std::size_t longest_path_utf8_bytes();

// The longest file name `folder` takes, in the units of a native path
// (std::filesystem::path::value_type): bytes on POSIX, the folder's
// file system's own limit where it tells one, else NAME_MAX; UTF-16 units
// on Windows. An empty `folder` is the working directory.
std::size_t longest_name_units(const std::filesystem::path& folder);

}  // namespace qib
