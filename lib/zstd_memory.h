// zstd's working memory with its large blocks (windows, match tables) on
// large pages: zstd writes them through as it goes, and one fault per small
// page would cost more than the work done on the page. Level 21 alone sets
// up about 400 MB of tables.
#pragma once

#include <cstddef>
#include <vector>

#include "lib/page_buffer.h"

namespace qib {

// The allocator of one zstd context: pass `this` as the opaque pointer of a
// ZSTD_customMem with `allocate` and `release`. Must outlive the context;
// not thread-safe (a zstd context allocates from one thread at a time).
class ZstdMemory {
public:
    // The first `populate_bytes` of every large block get their pages at
    // once, taken by all workers side by side: a decompression window is
    // written through from its front, and on a single thread the kernel's
    // clearing of fresh pages costs as much as the decompression itself.
    explicit ZstdMemory(std::size_t populate_bytes = 0) : populate_bytes_(populate_bytes) {}

    static void* allocate(void* self, std::size_t size);
    static void release(void* self, void* address);

private:
    std::size_t populate_bytes_;
    std::vector<PageBuffer> large_;  // live until zstd frees them
};

}  // namespace qib
