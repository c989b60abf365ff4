#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace qib {

// The process arguments as UTF-8 texts, argument 0 included. An argument
// that is not valid Unicode text is an invalid_text error at its index, for
// the caller to report.
std::vector<Result<std::string>> process_arguments(int argc, char** argv);

}  // namespace qib
