#pragma once

#include <cstdint>
#include <optional>

namespace qib {

// Bytes of physical memory in this machine; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// Bytes this process may still map under a limit set on it (RLIMIT_AS on
// POSIX; on Windows, the per-process memory limit of the job it runs in),
// counted from what it has mapped already; nullopt where no limit is set.
std::optional<std::uint64_t> memory_limit_left_bytes();

}  // namespace qib
