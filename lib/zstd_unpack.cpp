#include "lib/zstd_unpack.h"

// For ZSTD_createDStream_advanced: zstd's own buffers come from us.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

#include "lib/zstd_memory.h"

namespace qib {

struct ZstdUnpacker::Stream {
    ZstdMemory memory;
    ZSTD_DStream* stream = nullptr;

    explicit Stream(std::size_t populate_bytes)
        : memory(populate_bytes),
          stream(ZSTD_createDStream_advanced(
              ZSTD_customMem{&ZstdMemory::allocate, &ZstdMemory::release, &memory})) {}
    ~Stream() { ZSTD_freeDStream(stream); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

ZstdUnpacker::ZstdUnpacker(std::span<const std::uint8_t> packed)
    : own_payload_(std::in_place, packed), payload_(&*own_payload_) {}

ZstdUnpacker::ZstdUnpacker(PayloadReader& payload) : payload_(&payload) {}

ZstdUnpacker::~ZstdUnpacker() = default;

namespace {

const Error kShort{ErrorKind::payload_short, "the payload ends before the rows' last value"};
const Error kDamaged{ErrorKind::payload_damaged, "the residual payload is damaged"};

Unexpected<Error> short_from(std::span<std::uint8_t> rest) {
    std::fill(rest.begin(), rest.end(), std::uint8_t{0});
    return fail(kShort);
}

}  // namespace

Result<void> ZstdUnpacker::read_exact(std::span<std::uint8_t> out) {
    if (failed_ && failed_->kind == ErrorKind::payload_short) return short_from(out);
    if (failed_) return fail(*failed_);
    if (out.empty()) return {};
    if (!stream_) {
        // The window holds what has been unpacked so far, and at most the
        // window size: its last block's worth of room is prepared too.
        constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;
        const std::uint64_t populate = std::min<std::uint64_t>(expected_bytes_, SIZE_MAX - kSlack);
        stream_ = std::make_unique<Stream>(populate == 0 ? 0 : static_cast<std::size_t>(populate + kSlack));
        if (stream_->stream == nullptr) throw std::bad_alloc();
    }
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (output.pos < output.size) {
        if (consumed_ == input_.size()) {
            input_ = payload_->next();
            consumed_ = 0;
            if (input_.empty()) {
                if (payload_->read_failed() || !started_ || !at_frame_end_) return damaged();
                failed_ = kShort;
                return short_from(out.subspan(output.pos));
            }
            started_ = true;
        }
        ZSTD_inBuffer input{input_.data(), input_.size(), consumed_};
        const std::size_t before_out = output.pos;
        std::size_t ret = ZSTD_decompressStream(stream_->stream, &output, &input);
        if (ZSTD_isError(ret)) {
            if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) throw std::bad_alloc();
            return damaged();
        }
        // zstd always moves when it has both input and room; guard anyway.
        if (input.pos == consumed_ && output.pos == before_out) return damaged();
        consumed_ = input.pos;
        at_frame_end_ = ret == 0;
    }
    return {};
}

Unexpected<Error> ZstdUnpacker::damaged() {
    failed_ = kDamaged;
    return fail(kDamaged);
}

Result<void> ZstdUnpacker::read_all_into(std::span<std::uint8_t> out) {
    if (failed_) return fail(*failed_);
    if (out.empty()) return {};
    if (started_ || stream_) return read_exact(out);
    const std::span<const std::uint8_t> packed = payload_->whole();
    if (packed.empty()) return read_exact(out);

    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context == nullptr) throw std::bad_alloc();
    std::size_t ret = ZSTD_decompressDCtx(context, out.data(), out.size(), packed.data(), packed.size());
    ZSTD_freeDCtx(context);
    if (!ZSTD_isError(ret)) {
        input_ = packed;
        consumed_ = packed.size();
        started_ = true;
        at_frame_end_ = true;
        if (ret == out.size()) return {};
        failed_ = kShort;
        return short_from(out.subspan(ret));
    }
    if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) throw std::bad_alloc();
    // More content than wanted, a damaged tail or a cut frame: what counts is
    // only whether the front that is wanted comes out whole, so stream it
    // (`whole` started the payload again from its front).
    return read_exact(out);
}

}  // namespace qib
