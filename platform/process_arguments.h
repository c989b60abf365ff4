#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qib {

// The process arguments as UTF-8 texts, argument 0 included. An argument
// that is not valid Unicode text gives nothing for its index, so the caller
// can report it.
std::vector<std::optional<std::string>> process_arguments(int argc, char** argv);

}  // namespace qib
