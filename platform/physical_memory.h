#pragma once

#include <cstdint>

namespace qib {

// Bytes of physical memory in this machine; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

}  // namespace qib
