/*
 * Reports a failed QIB_INVARIANT check on stderr with its place, then aborts.
 */
#include "base/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace qib {

void invariant_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken invariant: %s\n", file, line, condition);
    std::abort();
}

}  // namespace qib
