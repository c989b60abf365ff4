// A listing of any byte string reads exactly when the whole record does,
// fails with the same kind when it does not, and shows the same fields,
// whether its payload and curves are read through (memory) or sought past
// (a file read through a small buffer).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "lib/qib_format.h"

namespace {

constexpr std::uint64_t kKeptTextBytes = 64;

bool same(const qib::Result<qib::QibListing>& listing, const qib::Result<qib::QibFile>& record) {
    if (listing.has_value() != record.has_value()) return false;
    if (!record) return listing.error().kind == record.error().kind;
    const auto kept = [](const std::optional<std::string>& text) -> std::optional<std::string> {
        return text && text->size() > kKeptTextBytes ? std::optional(text->substr(0, kKeptTextBytes)) : text;
    };
    const auto prefix = [&](const std::optional<std::string>& got, const std::optional<std::string>& whole) {
        const std::optional<std::string> limit = kept(whole);
        return got.has_value() == limit.has_value() &&
               (!got || (limit->rfind(*got, 0) == 0 && got->size() + 3 >= limit->size()));
    };
    return prefix(listing->title, record->meta.title) && prefix(listing->artist, record->meta.artist) &&
           listing->channels == record->channels && listing->rate == record->rate &&
           listing->num_frames == record->num_frames && listing->hop == record->hop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qib::BufferedSource whole(std::span<const std::uint8_t>(data, size));
    const qib::Result<qib::QibFile> record = qib::deserialize_qib_file(whole);

    qib::BufferedSource memory(std::span<const std::uint8_t>(data, size));
    if (!same(qib::read_qib_listing(memory, kKeptTextBytes), record)) __builtin_trap();

    const int fd = memfd_create("record", 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) __builtin_trap();
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) __builtin_trap();
    std::rewind(file);
    qib::BufferedSource source(file, 16, size);
    if (!same(qib::read_qib_listing(source, kKeptTextBytes), record)) __builtin_trap();
    std::fclose(file);
    return 0;
}
