// Large working buffers taken straight from the operating system, page
// aligned and backed by large pages where the system allows: the decoder's
// row and output rings, where one fault per small page would cost more than
// the work done on the page.
#pragma once

#include <cstddef>

#include "platform/page_memory.h"

namespace qib {

// Owns `size()` bytes of zero-initialised, page-aligned memory. Reading and
// writing distinct bytes from many threads is fine.
class PageBuffer {
public:
    PageBuffer() = default;
    // Throws std::bad_alloc when the system refuses the memory. With
    // `populate`, all pages are taken at once (cheaper than one fault per
    // page when the whole buffer is about to be written anyway).
    explicit PageBuffer(std::size_t bytes, bool populate = false)
        : mapping_(map_pages(bytes, populate)), size_(bytes) {}
    ~PageBuffer() { unmap_pages(mapping_); }
    PageBuffer(PageBuffer&& other) noexcept : mapping_(other.mapping_), size_(other.size_) {
        other.mapping_ = {};
        other.size_ = 0;
    }
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        if (this != &other) {
            unmap_pages(mapping_);
            mapping_ = other.mapping_;
            size_ = other.size_;
            other.mapping_ = {};
            other.size_ = 0;
        }
        return *this;
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::byte* data() const { return mapping_.data; }
    std::size_t size() const { return size_; }

private:
    PageMapping mapping_;
    std::size_t size_ = 0;
};

}  // namespace qib
