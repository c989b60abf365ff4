// A program's outermost frame: whatever escapes its body as an exception
// (a command's abnormal end, bad_alloc, a library's unexpected failure) ends
// the process with a diagnostic on stderr and status 101.
#pragma once

#include <exception>
#include <type_traits>

namespace qib {

inline constexpr int kAbnormalExitStatus = 101;

// Writes "<program>: error: <message>" on stderr, after flushing stdout so
// that what the program printed so far comes first.
void write_diagnostic(const char* program, const char* message);

// Runs `body` as a whole program: returns the status `body` returns (0 when
// it returns nothing), or 101 after writing a diagnostic when it throws.
template <typename Body>
int run_guarded(const char* program, Body&& body) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            return 0;
        } else {
            return body();
        }
    } catch (const std::exception& e) {
        write_diagnostic(program, e.what());
    } catch (...) {
        write_diagnostic(program, "unknown failure");
    }
    return kAbnormalExitStatus;
}

}  // namespace qib
