// The one way a command stops on an unexpected failure: throw AbnormalEnd.
// The program's guard (platform/program_guard.h) catches it, writes the
// diagnostic on stderr and exits with status 101. Expected failures never use
// this; they print their message on stdout and return normally (exit status
// 0). Only the commands throw it: the library reports expected failures as
// values.
#pragma once

#include <stdexcept>
#include <string>

namespace qib {

struct AbnormalEnd : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ends the running command abnormally with `diagnostic`.
[[noreturn]] void abnormal_end(const std::string& diagnostic);

}  // namespace qib
