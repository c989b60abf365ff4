/*
 * Commits zeroed, page-rounded memory with VirtualAlloc; the large-page hints and the populate
 * flag do nothing here.
 */
#include "platform/page_memory.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace qib {

namespace {

std::size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

}  // namespace

void advise_large_pages(void*, std::size_t) {}

void prepare_pages_for_writing(void*, std::size_t) {}

PageMapping map_pages(std::size_t bytes, bool) {
    if (bytes == 0) return {};
    const std::size_t page = page_size();
    // Guards the round-up below against overflow.
    if (bytes > SIZE_MAX - page) throw std::bad_alloc();
    // For example, 5000 bytes with 4096-byte pages rounds up to 8192.
    const std::size_t mapped = (bytes + page - 1) / page * page;
    void* p = VirtualAlloc(nullptr, mapped, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
    return {static_cast<std::byte*>(p), mapped};
}

void unmap_pages(const PageMapping& mapping) {
    // MEM_RELEASE takes a size of zero and frees the whole reservation made by map_pages.
    if (mapping.data != nullptr) VirtualFree(mapping.data, 0, MEM_RELEASE);
}

}  // namespace qib
