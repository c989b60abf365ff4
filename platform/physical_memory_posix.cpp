/*
 * Counts physical memory from sysconf. The room left under RLIMIT_AS is its soft limit less the
 * process's mapped size, read from /proc/self/statm.
 */
#include "platform/physical_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace qib {

std::uint64_t physical_memory_bytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value the system does not report, so both must be positive.
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

namespace {

// The address space the process has mapped (Linux); 0 where the system
// does not say, which leaves the whole limit.
std::uint64_t mapped_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long pages = 0;
    // The first field of statm is the whole program size, in pages.
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (!read || page_size <= 0) return 0;
    return pages * static_cast<std::uint64_t>(page_size);
}

}  // namespace

std::optional<std::uint64_t> memory_limit_left_bytes() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const std::uint64_t allowed = limit.rlim_cur;
    const std::uint64_t used = mapped_bytes();
    // Clamped at 0, so a process mapped past its limit gets nothing left rather than a
    // wrapped-around difference.
    return allowed > used ? allowed - used : 0;
}

}  // namespace qib
