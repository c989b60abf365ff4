/*
 * Supplies the allocation callbacks of a zstd context. Blocks below 1 MiB go to malloc. Larger
 * ones become PageBuffers held in the object's list, and their first populate_bytes_ are prepared
 * for writing by TBB workers in 8 MiB pieces. release looks the address up in that list to drop
 * its buffer, and otherwise hands it to free.
 */
#include "lib/zstd_memory.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace qib {

namespace {

// Smaller blocks come from malloc.
constexpr std::size_t kLargeAllocationBytes = std::size_t{1} << 20;
// What one worker populates at a time: a few large pages.
constexpr std::size_t kPopulatePiece = std::size_t{8} << 20;

void populate_in_parallel(std::byte* data, std::size_t bytes) {
    // Rounds up: 20 MiB gives three pieces, and the last of them is 4 MiB long.
    const std::size_t pieces = (bytes + kPopulatePiece - 1) / kPopulatePiece;
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t i) {
        const std::size_t begin = i * kPopulatePiece;
        prepare_pages_for_writing(data + begin, std::min(kPopulatePiece, bytes - begin));
    });
}

}  // namespace

void* ZstdMemory::allocate(void* self, std::size_t size) {
    if (size < kLargeAllocationBytes) return std::malloc(size);
    auto& large = static_cast<ZstdMemory*>(self)->large_;
    try {
        large.emplace_back(size);
        const std::size_t populate = std::min(size, static_cast<ZstdMemory*>(self)->populate_bytes_);
        if (populate > 0) populate_in_parallel(large.back().data(), populate);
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
