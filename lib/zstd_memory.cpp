#include "zstd_memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace qib {

namespace {

// Smaller blocks come from malloc.
constexpr std::size_t kLargeAllocationBytes = std::size_t{1} << 20;

}  // namespace

void* ZstdMemory::allocate(void* self, std::size_t size) {
    if (size < kLargeAllocationBytes) return std::malloc(size);
    auto& large = static_cast<ZstdMemory*>(self)->large_;
    try {
        large.emplace_back(size);
        return large.back().data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ZstdMemory::release(void* self, void* address) {
    if (address == nullptr) return;
    auto& large = static_cast<ZstdMemory*>(self)->large_;
    auto it = std::find_if(large.begin(), large.end(),
                           [&](const PageBuffer& b) { return b.data() == address; });
    if (it == large.end()) {
        std::free(address);
    } else {
        large.erase(it);
    }
}

}  // namespace qib
