#include "abnormal_end.h"

#include <cstdio>

namespace qib {

void abnormal_end(const std::string& diagnostic) { throw AbnormalEnd(diagnostic); }

void write_diagnostic(const char* program, const char* message) {
    // Whatever the program wrote so far must come out before the diagnostic.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s\n", program, message);
    std::fflush(stderr);
}

}  // namespace qib
