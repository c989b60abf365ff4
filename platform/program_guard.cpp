/*
 * Formats the outermost frame's diagnostic, placed after everything already printed to stdout.
 */
#include "platform/program_guard.h"

#include <cstdio>

namespace qib {

void write_diagnostic(const char* program, const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s\n", program, message);
    std::fflush(stderr);
}

}  // namespace qib
