// Page-level memory from the operating system: mappings aligned for large
// pages, and hints that let a buffer about to be written take its pages at
// once instead of one fault per page.
#pragma once

#include <cstddef>

namespace qib {

struct PageMapping {
    std::byte* data = nullptr;
    std::size_t mapped = 0;  // bytes mapped: the request rounded up to whole pages
};

// Zero-initialised, page-aligned memory of at least `bytes`, backed by large
// pages where the system allows; `populate` takes every page at once, and
// then a request of an eighth of a large page or more is mapped as whole
// large pages where the system backs them. An empty request gives an empty
// mapping. Throws std::bad_alloc on refusal.
PageMapping map_pages(std::size_t bytes, bool populate);
// Gives a mapping back; an empty one is ignored.
void unmap_pages(const PageMapping& mapping);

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
