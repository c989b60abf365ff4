// Bounded zstd decompression: reads exactly as many bytes as the caller asks
// for from a stream of zstd frames in memory, and no more, so a small payload
// that would expand far beyond what the decoder uses costs nothing extra.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qib {

enum class UnpackStatus {
    ok,
    short_payload,  // the frames end, each one whole, before the bytes asked for: the
                    // rest of the output (and every later read) is filled with zeros
    corrupt,        // zstd reports an error, the payload is empty or ends inside a frame
};

// Not thread-safe; one reader per payload. `packed` must outlive the reader.
class ZstdUnpacker {
public:
    explicit ZstdUnpacker(std::span<const std::uint8_t> packed);
    ~ZstdUnpacker();
    ZstdUnpacker(const ZstdUnpacker&) = delete;
    ZstdUnpacker& operator=(const ZstdUnpacker&) = delete;

    // Fills all of `out` with the next decompressed bytes. Frames that follow
    // one another are read as one stream. After a failure the reader stays
    // failed.
    UnpackStatus read_exact(std::span<std::uint8_t> out);

    // The same result as `read_exact` on a fresh reader, faster: when the
    // frames hold exactly `out.size()` bytes they are decompressed straight
    // into `out` in one pass, without zstd's own window buffer.
    UnpackStatus read_all_into(std::span<std::uint8_t> out);

private:
    struct Stream;
    std::span<const std::uint8_t> packed_;
    std::size_t consumed_ = 0;
    bool at_frame_end_ = false;  // the last frame begun has been read whole
    std::unique_ptr<Stream> stream_;
    UnpackStatus failed_ = UnpackStatus::ok;
};

}  // namespace qib
