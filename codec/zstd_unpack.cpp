#include "zstd_unpack.h"

// For ZSTD_createDStream_advanced: zstd's own buffers come from us.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "page_buffer.h"

namespace qib {

namespace {

// Allocations from this size on are zstd's window buffer (up to the frame's
// window, 64 MiB for the encoder's files), written once through as the
// stream advances: large pages make that far cheaper than one fault per
// small page.
constexpr std::size_t kLargeAllocationBytes = std::size_t{1} << 20;

}  // namespace

struct ZstdUnpacker::Stream {
    std::vector<PageBuffer> large;  // zstd's large allocations, live until it frees them
    ZSTD_DStream* stream = nullptr;

    Stream() { stream = ZSTD_createDStream_advanced(ZSTD_customMem{&allocate, &release, this}); }
    ~Stream() { ZSTD_freeDStream(stream); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    static void* allocate(void* opaque, std::size_t size) {
        if (size < kLargeAllocationBytes) return std::malloc(size);
        auto* self = static_cast<Stream*>(opaque);
        try {
            self->large.emplace_back(size);
            return self->large.back().data();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    static void release(void* opaque, void* address) {
        if (address == nullptr) return;
        auto* self = static_cast<Stream*>(opaque);
        auto it = std::find_if(self->large.begin(), self->large.end(),
                               [&](const PageBuffer& b) { return b.data() == address; });
        if (it == self->large.end()) {
            std::free(address);
        } else {
            self->large.erase(it);
        }
    }
};

ZstdUnpacker::ZstdUnpacker(std::span<const std::uint8_t> packed) : packed_(packed) {}

ZstdUnpacker::~ZstdUnpacker() = default;

UnpackStatus ZstdUnpacker::read_exact(std::span<std::uint8_t> out) {
    if (failed_ != UnpackStatus::ok) return failed_;
    if (out.empty()) return UnpackStatus::ok;
    if (!stream_) {
        stream_ = std::make_unique<Stream>();
        if (stream_->stream == nullptr) throw std::bad_alloc();
    }
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (output.pos < output.size) {
        if (consumed_ == packed_.size()) return failed_ = UnpackStatus::short_payload;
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
        if (ret == out.size()) {
            consumed_ = packed_.size();
            return UnpackStatus::ok;
        }
        return failed_ = UnpackStatus::short_payload;
    }
    if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) throw std::bad_alloc();
    // More content than wanted, a damaged tail or a cut frame: what counts is
    // only whether the front that is wanted comes out whole, so stream it.
    return read_exact(out);
}

}  // namespace qib
