// The longest path the system takes: a text longer than this names no file.
#pragma once

#include <cstddef>

namespace qib {

// In bytes of UTF-8: PATH_MAX less its terminator on POSIX; on Windows,
// 32,767 UTF-16 units at up to three bytes each.
std::size_t longest_path_utf8_bytes();

}  // namespace qib
