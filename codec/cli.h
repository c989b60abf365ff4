// The qib_codec command line: dispatch on the command word and the tag
// options of `encode`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/qib_format.h"

namespace qib {

// Runs qib_codec with the process arguments (argument 0 is the program).
// A command's expected failure ends with its message on the console; an
// unexpected one is thrown as an abnormal end.
void cli_main(const std::vector<std::string>& args);

// The tag options found in args[3...]; last one wins.
QibMetadata scan_encode_options(const std::vector<std::string>& args);

}  // namespace qib
