/*
 * Drives one zstd compression context with streaming calls. The constructor builds the context on
 * a ZstdMemory allocator and sets the level. feed pushes input with ZSTD_e_continue, and finish
 * closes the frame with ZSTD_e_end. Each compressed chunk lands in one scratch buffer of zstd's
 * recommended output size, then passes through drain, which counts it and, when asked, appends it
 * to the output. Every zstd error code becomes a std::runtime_error.
 */
#include "lib/zstd_pack.h"

// For ZSTD_createCCtx_advanced: zstd's own buffers come from us.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <stdexcept>
#include <string>

#include "lib/zstd_memory.h"

namespace qib {

namespace {

ZSTD_CCtx* as_cctx(void* p) { return static_cast<ZSTD_CCtx*>(p); }

void check(std::size_t result, const char* what) {
    if (ZSTD_isError(result)) {
        throw std::runtime_error(std::string("zstd ") + what + " failed: " + ZSTD_getErrorName(result));
    }
}

}  // namespace

// memory_ is declared before cctx_, so it is built first and its pointer is ready when the context
// is created.
ZstdFrameWriter::ZstdFrameWriter(int level, bool keep_output)
    : memory_(std::make_unique<ZstdMemory>()),
      cctx_(ZSTD_createCCtx_advanced(
          ZSTD_customMem{&ZstdMemory::allocate, &ZstdMemory::release, memory_.get()})),
      keep_output_(keep_output),
      scratch_(ZSTD_CStreamOutSize()) {
    if (cctx_ == nullptr) throw std::runtime_error("cannot create a zstd compression context");
    check(ZSTD_CCtx_setParameter(as_cctx(cctx_), ZSTD_c_compressionLevel, level), "level setting");
}

ZstdFrameWriter::~ZstdFrameWriter() { ZSTD_freeCCtx(as_cctx(cctx_)); }

void ZstdFrameWriter::drain(const std::uint8_t* data, std::size_t n) {
    compressed_size_ += n;
    if (keep_output_) output_.insert(output_.end(), data, data + n);
}

void ZstdFrameWriter::feed(std::span<const std::uint8_t> bytes) {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    while (in.pos < in.size) {
        ZSTD_outBuffer out{scratch_.data(), scratch_.size(), 0};
        check(ZSTD_compressStream2(as_cctx(cctx_), &out, &in, ZSTD_e_continue), "compression");
        drain(scratch_.data(), out.pos);
    }
}

void ZstdFrameWriter::finish() {
    ZSTD_inBuffer in{nullptr, 0, 0};
    std::size_t remaining = 0;
    // With ZSTD_e_end zstd returns how many bytes it still has to flush, so the loop runs until
    // the whole frame end has passed through scratch.
    do {
        ZSTD_outBuffer out{scratch_.data(), scratch_.size(), 0};
        remaining = ZSTD_compressStream2(as_cctx(cctx_), &out, &in, ZSTD_e_end);
        check(remaining, "compression");
        drain(scratch_.data(), out.pos);
    } while (remaining != 0);
}

}  // namespace qib
