// Large working buffers taken straight from the operating system, so that a
// buffer can hand back the pages of a finished stretch before it is freed as
// a whole. The decoder uses this to keep its peak memory close to the size of
// what it holds at any moment, not the sum of every stage's buffers.
#pragma once

#include <cstddef>

namespace qib {

// Owns `size()` bytes of zero-initialised, page-aligned memory, backed by
// large pages where the system allows. Not thread-safe for `release_prefix`;
// reading and writing distinct bytes from many threads is fine.
class PageBuffer {
public:
    PageBuffer() = default;
    // Throws std::bad_alloc when the system refuses the memory. With
    // `populate`, all pages are taken at once (cheaper than one fault per
    // page when the whole buffer is about to be written anyway).
    explicit PageBuffer(std::size_t bytes, bool populate = false);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Returns the whole pages that lie below `end` to the system. The bytes
    // there must not be used again. Calls must not overlap in time.
    void release_prefix(std::size_t end);

private:
    void free_all();

    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;    // bytes actually mapped (size rounded up to pages)
    std::size_t released_ = 0;  // bytes at the front already handed back
};

// Asks the system to back [data, data + bytes) with large pages where it can
// (whole large pages inside the range only). A hint: it changes no content
// and may do nothing.
void advise_large_pages(void* data, std::size_t bytes);

// Takes the pages of [data, data + bytes) at once, as large pages where the
// system allows (whole pages inside the range only): for memory about to be
// written through, far cheaper than one fault per page. A hint: it changes
// no content and may do nothing.
void prepare_pages_for_writing(void* data, std::size_t bytes);

}  // namespace qib
