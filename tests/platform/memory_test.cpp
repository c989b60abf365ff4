// Page memory and the machine's physical memory as the platform reports
// them. Large pages: Linux maps a populated buffer of an eighth of a large
// page or more as whole 2 MiB pages; the Windows back end takes small pages
// only (large pages there need a privilege that users lack).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>

#include "platform/page_memory.h"
#include "platform/physical_memory.h"
#include "tests/support/on_windows.h"

namespace qib {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

bool all_zero(const std::byte* data, std::size_t bytes) {
    return std::all_of(data, data + bytes, [](std::byte b) { return b == std::byte{0}; });
}

TEST(PageMemory, MappingsAreZeroedAlignedAndWritable) {
    for (const bool populate : {false, true}) {
        for (const std::size_t bytes : {std::size_t{1}, kPage, kPage + 1, kLargePage / 8, kLargePage + 5,
                                        std::size_t{5} << 20}) {
            const std::string what = std::to_string(bytes) + (populate ? " populated" : "");
            const PageMapping mapping = map_pages(bytes, populate);
            ASSERT_NE(mapping.data, nullptr) << what;
            const auto address = reinterpret_cast<std::uintptr_t>(mapping.data);
            const bool large = populate && bytes >= kLargePage / 8 && !test::kOnWindows;
            const std::size_t unit = large ? kLargePage : kPage;
            EXPECT_EQ(mapping.mapped, (bytes + unit - 1) / unit * unit) << what;
            // Linux starts a mapping of whole large pages on a large-page boundary.
            EXPECT_EQ(address % (!test::kOnWindows && mapping.mapped >= kLargePage ? kLargePage : kPage), 0u) << what;
            EXPECT_TRUE(all_zero(mapping.data, mapping.mapped)) << what;

            std::fill(mapping.data, mapping.data + mapping.mapped, std::byte{0x5A});
            // The hints change no content, wherever they fall.
            advise_large_pages(mapping.data + 1, mapping.mapped - 1);
            prepare_pages_for_writing(mapping.data + 3, mapping.mapped - 3);
            EXPECT_TRUE(std::all_of(mapping.data, mapping.data + mapping.mapped,
                                    [](std::byte b) { return b == std::byte{0x5A}; }))
                << what;
            unmap_pages(mapping);
        }
    }
}

TEST(PageMemory, AnEmptyRequestIsEmptyAndAnImpossibleOneIsRefused) {
    const PageMapping empty = map_pages(0, true);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.mapped, 0u);
    unmap_pages(empty);
    EXPECT_THROW(map_pages(SIZE_MAX - 100, false), std::bad_alloc);
    EXPECT_THROW(map_pages(SIZE_MAX / 2, true), std::bad_alloc);
}

TEST(PhysicalMemory, IsTheMachinesMemory) {
    const std::uint64_t bytes = physical_memory_bytes();
    EXPECT_GT(bytes, std::uint64_t{256} << 20);
    EXPECT_LT(bytes, std::uint64_t{1} << 50);
#ifndef _WIN32
    // Linux counts the same pages as MemTotal.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    meminfo >> key >> kib;
    EXPECT_EQ(key, "MemTotal:");
    EXPECT_EQ(bytes, kib * 1024);
#endif
}

}  // namespace
}  // namespace qib
