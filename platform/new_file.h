// Opening files for binary writing by a platform path.
#pragma once

#include <cstdio>
#include <filesystem>

#include "base/result.h"

namespace qib {

// Opens a new file at `path` for binary writing; the caller closes it. Fails
// with already_exists when the name is taken, else as file_error tells
// (cannot_create for what it does not name).
Result<std::FILE*> create_new_file(const std::filesystem::path& path);

// Opens `path` for binary writing, creating or truncating it; fails as
// `create_new_file` does.
Result<std::FILE*> open_file_for_writing(const std::filesystem::path& path);

}  // namespace qib
