/*
 * Implements PageBuffer with anonymous mmap: the constructor maps whole pages, starting buffers of
 * at least 2 MiB on a large-page boundary and advising transparent huge pages; release_prefix
 * unmaps the front in whole large pages; free_all unmaps what remains between released_ and
 * mapped_. The two hint functions narrow a range to the whole pages inside it before calling
 * madvise.
 */
#include "platform/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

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
    // Rounds the start up and the end down to 2 MiB: for begin 0x100000 and 5 MiB of bytes, first
    // is 0x200000 and last 0x600000, so 4 MiB is advised.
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

PageBuffer::PageBuffer(std::size_t bytes, bool populate) : size_(bytes) {
    // A zero-size buffer maps nothing and keeps data() null, so release_prefix and free_all then
    // do nothing.
    if (bytes == 0) return;
    const std::size_t page = page_size();
    // Keeps the page rounding and the added slack below from overflowing size_t.
    if (bytes > SIZE_MAX - page - kLargePage) throw std::bad_alloc();
    mapped_ = (bytes + page - 1) / page * page;
    // Large buffers start on a large-page boundary: map a little more and
    // trim both ends.
    const std::size_t slack = mapped_ >= kLargePage ? kLargePage : 0;
    void* raw = mmap(nullptr, mapped_ + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<std::byte*>(raw);
    // head is the distance from base up to the next 2 MiB boundary, zero when already aligned;
    // unmapping the head and the slack left past mapped_ leaves exactly mapped_ bytes mapped.
    const std::size_t head = slack == 0 ? 0
        : (kLargePage - reinterpret_cast<std::uintptr_t>(base) % kLargePage) % kLargePage;
    if (head > 0) munmap(base, head);
    if (slack - head > 0) munmap(base + head + mapped_, slack - head);
    void* p = base + head;
    advise_large_pages(p, mapped_);
    if (populate) madvise(p, mapped_, MADV_POPULATE_WRITE);
    data_ = static_cast<std::byte*>(p);
}

PageBuffer::~PageBuffer() { free_all(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      released_(std::exchange(other.released_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        free_all();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        released_ = std::exchange(other.released_, 0);
    }
    return *this;
}

void PageBuffer::release_prefix(std::size_t end) {
    if (data_ == nullptr) return;
    const std::size_t page = page_size();
    // Whole large pages only, so none has to be split.
    const std::size_t unit = std::max(page, kLargePage);
    // A request below one large page releases nothing; end 5 MiB, for example, releases up to 4
    // MiB.
    std::size_t upto = std::min(end, mapped_) / unit * unit;
    if (upto <= released_) return;
    // Unmapping the front of an anonymous mapping gives its pages back at once.
    munmap(data_ + released_, upto - released_);
    released_ = upto;
}

void PageBuffer::free_all() {
    // Only the part past released_ is still mapped, so only it is unmapped.
    if (data_ != nullptr && mapped_ > released_) munmap(data_ + released_, mapped_ - released_);
    data_ = nullptr;
    size_ = mapped_ = released_ = 0;
}

}  // namespace qib
