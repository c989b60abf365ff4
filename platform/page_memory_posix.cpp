#include "platform/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace qib {

namespace {

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Transparent huge pages on x86-64 and most arm64 kernels.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it harmlessly
#endif

}  // namespace

void advise_large_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLargePage - 1) / kLargePage * kLargePage;
    const std::uintptr_t last = (begin + bytes) / kLargePage * kLargePage;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void prepare_pages_for_writing(void* data, std::size_t bytes) {
    advise_large_pages(data, bytes);
    const std::size_t page = page_size();
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

PageMapping map_pages(std::size_t bytes, bool populate) {
    if (bytes == 0) return {};
    const std::size_t page = page_size();
    if (bytes > SIZE_MAX - page - 2 * kLargePage) throw std::bad_alloc();
    const std::size_t needed = (bytes + page - 1) / page * page;
    // A buffer about to be written whole takes whole large pages from an
    // eighth of one up: taking one large page costs far less than taking the
    // small pages it holds one by one. Only the pages needed are taken, so
    // where no large page can be had nothing more is.
    const std::size_t mapped = populate && needed >= kLargePage / 8
        ? (needed + kLargePage - 1) / kLargePage * kLargePage : needed;
    // Large buffers start on a large-page boundary: map a little more and
    // trim both ends.
    const std::size_t slack = mapped >= kLargePage ? kLargePage : 0;
    void* raw = mmap(nullptr, mapped + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<std::byte*>(raw);
    const std::size_t head = slack == 0 ? 0
        : (kLargePage - reinterpret_cast<std::uintptr_t>(base) % kLargePage) % kLargePage;
    if (head > 0) munmap(base, head);
    if (slack - head > 0) munmap(base + head + mapped, slack - head);
    std::byte* data = base + head;
    advise_large_pages(data, mapped);
    if (populate) madvise(data, needed, MADV_POPULATE_WRITE);
    return {data, mapped};
}

void unmap_pages(const PageMapping& mapping) {
    if (mapping.data != nullptr) munmap(mapping.data, mapping.mapped);
}

}  // namespace qib
