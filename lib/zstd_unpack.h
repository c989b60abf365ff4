// Bounded zstd decompression: reads exactly as many bytes as the caller asks
// for from a stream of zstd frames, and no more, so a small payload that
// would expand far beyond what the decoder uses costs nothing extra. The
// frames come from memory or, stretch by stretch, from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "lib/payload_reader.h"
#include "base/result.h"

namespace qib {

// Not thread-safe; one reader per payload. `packed` (or `payload`) must
// outlive the unpacker.
class ZstdUnpacker {
public:
    explicit ZstdUnpacker(std::span<const std::uint8_t> packed);
    explicit ZstdUnpacker(PayloadReader& payload);
    ~ZstdUnpacker();
    ZstdUnpacker(const ZstdUnpacker&) = delete;
    ZstdUnpacker& operator=(const ZstdUnpacker&) = delete;

    // Fills all of `out` with the next decompressed bytes. Frames that follow
    // one another are read as one stream. Fails with payload_short when the
    // frames end, each one whole, before the bytes asked for: the rest of
    // the output (and of every later read) is then filled with zeros; or
    // with payload_damaged when zstd reports an error, the payload is empty,
    // ends inside a frame or cannot be read from its file. After a failure
    // the reader stays failed.
    Result<void> read_exact(std::span<std::uint8_t> out);

    // Tells the reader that at most `bytes` will be read in all, so that
    // zstd's window is prepared for that much at once. Call before the first read.
    void expect_at_most(std::uint64_t bytes) { expected_bytes_ = bytes; }

    // The same result as `read_exact` on a fresh reader, faster for a short
    // payload held in memory: when the frames hold exactly `out.size()` bytes
    // they are decompressed straight into `out` in one pass, without zstd's
    // own window buffer.
    Result<void> read_all_into(std::span<std::uint8_t> out);

private:
    struct Stream;
    Unexpected<Error> damaged();
    std::optional<PayloadReader> own_payload_;
    PayloadReader* payload_;
    std::span<const std::uint8_t> input_;  // the stretch being unpacked
    std::size_t consumed_ = 0;             // bytes of `input_` zstd has taken
    bool started_ = false;
    bool at_frame_end_ = false;  // the last frame begun has been read whole
    std::unique_ptr<Stream> stream_;
    std::uint64_t expected_bytes_ = 0;
    std::optional<Error> failed_;
};

}  // namespace qib
