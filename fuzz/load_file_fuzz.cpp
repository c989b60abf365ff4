// A record whose payload stays in its file decodes exactly as the same
// record read whole into memory, or fails the same way: the file is read
// through a buffer far smaller than the payload, so the payload is skipped
// and then streamed from the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "lib/decoder.h"
#include "lib/load_file.h"
#include "lib/qib_format.h"

namespace {

constexpr qib::DecodeLimits kFuzzLimits{std::uint64_t{32} << 20};
constexpr std::size_t kReadBuffer = 16;

std::optional<std::vector<float>> decode_loaded(const qib::LoadedRecord& loaded) {
    qib::DecodeStream stream(loaded.record, loaded.layout, loaded.payload());
    if (!stream.start()) return std::nullopt;
    auto pcm = qib::collect_samples(stream, loaded.record, loaded.layout);
    if (!pcm) return std::nullopt;
    return std::move(pcm->samples);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qib::BufferedSource source(std::span<const std::uint8_t>(data, size));
    auto in_memory = qib::deserialize_qib_file(source);

    const int fd = memfd_create("record", 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) __builtin_trap();
    auto load = qib::load_qib_file("/proc/self/fd/" + std::to_string(fd), kFuzzLimits, {}, kReadBuffer);
    close(fd);  // the loaded record keeps a file of its own open

    // A record that reads in memory loads from its file, unless the checks
    // refuse it, for the same reason in both places.
    if (in_memory.has_value() != load.has_value()) {
        if (!in_memory) __builtin_trap();
        auto checked = qib::check_record(*in_memory, kFuzzLimits);
        if (checked || checked.error().kind != load.error().kind) __builtin_trap();
    }
    if (!load) return 0;

    auto want = qib::decode_samples(*in_memory, kFuzzLimits);
    auto got = decode_loaded(*load);
    if (want.has_value() != got.has_value()) __builtin_trap();
    const auto same_bits = [&] {
        return got->empty() ||
               std::memcmp(got->data(), want->samples.data(), got->size() * sizeof(float)) == 0;
    };
    if (got && (got->size() != want->samples.size() || !same_bits())) {
        __builtin_trap();
    }
    return 0;
}
