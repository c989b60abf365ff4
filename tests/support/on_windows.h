// Whether the tests run on the Windows back ends: the tests shared with the
// Windows build check what Windows does where it differs from POSIX.
#pragma once

namespace qib::test {

#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

}  // namespace qib::test
