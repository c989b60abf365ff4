/*
 * Implements PageBuffer with VirtualAlloc: the whole buffer is reserved and committed at once,
 * release_prefix decommits its front page by page, and free_all releases the whole reservation.
 * The large-page and populate hints do nothing here.
 */
#include "platform/page_memory.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace qib {

namespace {

// Asked of the system on every call, not cached.
std::size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

}  // namespace

void advise_large_pages(void*, std::size_t) {}

void prepare_pages_for_writing(void*, std::size_t) {}

PageBuffer::PageBuffer(std::size_t bytes, bool) : size_(bytes) {
    if (bytes == 0) return;
    const std::size_t page = page_size();
    // Keeps the round-up to whole pages from overflowing.
    if (bytes > SIZE_MAX - page) throw std::bad_alloc();
    mapped_ = (bytes + page - 1) / page * page;
    void* p = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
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
    // Rounds end down to whole pages: with 4096-byte pages, end 10000 decommits up to 8192.
    std::size_t upto = (end < mapped_ ? end : mapped_) / page * page;
    if (upto <= released_) return;
    // Decommitting keeps the address range reserved until the final release.
    VirtualFree(data_ + released_, upto - released_, MEM_DECOMMIT);
    released_ = upto;
}

void PageBuffer::free_all() {
    // MEM_RELEASE takes the base address with size 0 and frees the decommitted and committed parts
    // in one call.
    if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
    size_ = mapped_ = released_ = 0;
}

}  // namespace qib
