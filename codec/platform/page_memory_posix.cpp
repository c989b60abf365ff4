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

}  // namespace

PageBuffer::PageBuffer(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    const std::size_t page = page_size();
    if (bytes > SIZE_MAX - page) throw std::bad_alloc();
    mapped_ = (bytes + page - 1) / page * page;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Fewer page faults on the first write; a hint only.
    madvise(p, mapped_, MADV_HUGEPAGE);
#endif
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
    std::size_t upto = std::min(end, mapped_) / page * page;
    if (upto <= released_) return;
    // Unmapping the front of an anonymous mapping gives its pages back at once.
    munmap(data_ + released_, upto - released_);
    released_ = upto;
}

void PageBuffer::free_all() {
    if (data_ != nullptr && mapped_ > released_) munmap(data_ + released_, mapped_ - released_);
    data_ = nullptr;
    size_ = mapped_ = released_ = 0;
}

}  // namespace qib
