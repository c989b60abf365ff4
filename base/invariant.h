// Checks of what holds whenever the library is called as its headers say.
// A failed check is a bug in the caller or in the library, never an input the
// user can give: it writes the condition and its place on stderr and aborts,
// in every build. Expected failures are results, never these.
#pragma once

namespace qib {

[[noreturn]] void invariant_failed(const char* condition, const char* file, int line);

}  // namespace qib

#define QIB_INVARIANT(condition) \
    ((condition) ? static_cast<void>(0) : ::qib::invariant_failed(#condition, __FILE__, __LINE__))
