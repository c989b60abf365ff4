// The one way a command stops on an unexpected failure: throw AbnormalEnd.
// The process entry catches it, writes the diagnostic on stderr and exits
// with status 101. Expected failures never use this; they print their
// message on stdout and return normally (exit status 0).
#pragma once

#include <stdexcept>
#include <string>

namespace qib {

inline constexpr int kAbnormalExitStatus = 101;

struct AbnormalEnd : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ends the running command abnormally with `diagnostic`.
[[noreturn]] void abnormal_end(const std::string& diagnostic);

// Runs `body` as a whole program: returns 0 when it returns, 101 after
// writing a diagnostic on stderr when it throws (AbnormalEnd, bad_alloc, ...).
template <typename Body>
int run_guarded(const char* program, Body&& body);

void write_diagnostic(const char* program, const char* message);

template <typename Body>
int run_guarded(const char* program, Body&& body) {
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        write_diagnostic(program, e.what());
    } catch (...) {
        write_diagnostic(program, "unknown failure");
    }
    return kAbnormalExitStatus;
}

}  // namespace qib
