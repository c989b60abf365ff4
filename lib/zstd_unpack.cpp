#include "zstd_unpack.h"

// For ZSTD_createDStream_advanced: zstd's own buffers come from us.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

#include "zstd_memory.h"

namespace qib {

struct ZstdUnpacker::Stream {
    ZstdMemory memory;
    ZSTD_DStream* stream = nullptr;

    Stream()
        : stream(ZSTD_createDStream_advanced(
              ZSTD_customMem{&ZstdMemory::allocate, &ZstdMemory::release, &memory})) {}
    ~Stream() { ZSTD_freeDStream(stream); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

ZstdUnpacker::ZstdUnpacker(std::span<const std::uint8_t> packed) : packed_(packed) {}

ZstdUnpacker::~ZstdUnpacker() = default;

namespace {

UnpackStatus short_from(std::span<std::uint8_t> rest) {
    std::fill(rest.begin(), rest.end(), std::uint8_t{0});
    return UnpackStatus::short_payload;
}

}  // namespace

UnpackStatus ZstdUnpacker::read_exact(std::span<std::uint8_t> out) {
    if (failed_ == UnpackStatus::short_payload) return short_from(out);
    if (failed_ != UnpackStatus::ok) return failed_;
    if (out.empty()) return UnpackStatus::ok;
    if (!stream_) {
        stream_ = std::make_unique<Stream>();
        if (stream_->stream == nullptr) throw std::bad_alloc();
    }
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (output.pos < output.size) {
        if (consumed_ == packed_.size()) {
            if (!at_frame_end_) return failed_ = UnpackStatus::corrupt;
            failed_ = UnpackStatus::short_payload;
            return short_from(out.subspan(output.pos));
        }
        ZSTD_inBuffer input{packed_.data(), packed_.size(), consumed_};
        const std::size_t before_out = output.pos;
        std::size_t ret = ZSTD_decompressStream(stream_->stream, &output, &input);
        if (ZSTD_isError(ret)) {
            if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) throw std::bad_alloc();
            return failed_ = UnpackStatus::corrupt;
        }
        // zstd always moves when it has both input and room; guard anyway.
        if (input.pos == consumed_ && output.pos == before_out) return failed_ = UnpackStatus::corrupt;
        consumed_ = input.pos;
        at_frame_end_ = ret == 0;
    }
    return UnpackStatus::ok;
}

UnpackStatus ZstdUnpacker::read_all_into(std::span<std::uint8_t> out) {
    if (failed_ != UnpackStatus::ok) return failed_;
    if (out.empty()) return UnpackStatus::ok;
    if (consumed_ != 0 || stream_) return read_exact(out);

    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context == nullptr) throw std::bad_alloc();
    std::size_t ret = ZSTD_decompressDCtx(context, out.data(), out.size(), packed_.data(), packed_.size());
    ZSTD_freeDCtx(context);
    if (!ZSTD_isError(ret)) {
        consumed_ = packed_.size();
        if (ret == out.size()) return UnpackStatus::ok;
        if (packed_.empty()) return failed_ = UnpackStatus::corrupt;
        failed_ = UnpackStatus::short_payload;
        return short_from(out.subspan(ret));
    }
    if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) throw std::bad_alloc();
    // More content than wanted, a damaged tail or a cut frame: what counts is
    // only whether the front that is wanted comes out whole, so stream it.
    return read_exact(out);
}

}  // namespace qib
