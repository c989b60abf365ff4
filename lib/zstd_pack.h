// zstd streaming compression of one byte stream into one zstd frame, with
// only the compression level set: no dictionary, no checksum, no worker
// threads. Input may arrive in chunks of any size: the frame's bytes do not
// depend on how the stream is cut (the total size is never pledged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qib {

class ZstdMemory;

inline constexpr int kSizingLevel = 3;
inline constexpr int kPackingLevel = 21;

// One zstd frame in the making. Not thread-safe: feed it from one thread at
// a time. A zstd failure (no memory for a context, an error code) throws
// std::runtime_error: the inputs are ours, so none is expected.
class ZstdFrameWriter {
public:
    // With `keep_output` false the compressed bytes are only counted and
    // dropped, so sizing a stream needs no room for its result.
    ZstdFrameWriter(int level, bool keep_output);
    ~ZstdFrameWriter();
    ZstdFrameWriter(const ZstdFrameWriter&) = delete;
    ZstdFrameWriter& operator=(const ZstdFrameWriter&) = delete;

    void feed(std::span<const std::uint8_t> bytes);
    // Ends the frame; call once, after the last feed.
    void finish();

    std::uint64_t compressed_size() const { return compressed_size_; }
    // The frame's bytes (empty unless `keep_output`); moves them out.
    std::vector<std::uint8_t> take_output() { return std::move(output_); }

private:
    void drain(const std::uint8_t* data, std::size_t n);

    std::unique_ptr<ZstdMemory> memory_;  // outlives cctx_, which allocates from it
    void* cctx_;                          // ZSTD_CCtx*
    bool keep_output_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> output_;
    std::uint64_t compressed_size_ = 0;
};

}  // namespace qib
