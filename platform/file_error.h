// The system's error codes for files, turned into `Error`s once, where they
// enter our code.
#pragma once

#include <system_error>

#include "base/result.h"

namespace qib {

// `code` as an Error with the system's message: a missing path is
// not_found, a folder folder, a name taken already_exists; any other code is
// `otherwise`.
Error file_error(std::error_code code, ErrorKind otherwise);

}  // namespace qib
