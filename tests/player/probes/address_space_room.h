// What the address-space probes share: a limit on the address space that
// leaves the process `room` bytes beyond what it has mapped already.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qib::test {

inline unsigned long long mapped_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) std::abort();
    std::fclose(statm);
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// False when the system refuses the limit.
inline bool limit_address_space_to_room(unsigned long long room) {
    const rlimit limit{mapped_bytes() + room, mapped_bytes() + room};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace qib::test
