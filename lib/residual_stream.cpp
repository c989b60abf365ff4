/*
 * Produces the quantised, frame-differenced residuals of a signal as little-endian int32 bytes
 * through a three-stage TBB pipeline. A serial stage cuts the coefficient range into chunks of
 * whole frames, taking each chunk buffer from a fixed pool. A parallel stage fills each chunk by
 * fetching its coefficients from one frame early, quantising them against each row's weight curve
 * and differencing them in place. A serial, in-order stage passes the residual part to `consume`
 * and returns the buffer to the pool. Because each chunk quantises the frame before it again,
 * chunks need nothing from one another, so the bytes do not depend on how many run at once.
 */
#include "lib/residual_stream.h"

#include <oneapi/tbb/concurrent_queue.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>

#include "base/invariant.h"
#include "lib/rate_control.h"

namespace qib {

namespace {

// The values are handed on as they lie in memory: little-endian, as the
// payload wants them.
static_assert(std::endian::native == std::endian::little);

// About 1 MiB of residual bytes per chunk: large enough that the extra
// frame quantised for each chunk's differences costs little, small enough
// that the chunks in flight stay a few megabytes.
constexpr std::size_t kChunkCoefficients = 262144;

// A pooled work buffer: its vectors keep their capacity when a chunk is refilled, so they grow
// only when a later chunk is longer.
struct Chunk {
    std::size_t begin = 0;  // first coefficient whose residual this chunk holds
    std::size_t end = 0;
    std::size_t quantized_begin = 0;  // first coefficient quantised (one frame earlier)
    std::vector<float> coefficients;  // [quantized_begin, end)
    std::vector<std::int32_t> values;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Quantises [quantized_begin, end) and turns [begin, end) into differences
// in place, from the top down so each subtraction still sees the earlier
// frame's quantised value. Both bounds lie on frame boundaries.
void fill_chunk(const ResidualSource& source, float step, Chunk& chunk) {
    const std::size_t stride = static_cast<std::size_t>(source.channels) * kFrameSize;
    const std::size_t first = chunk.quantized_begin;
    chunk.coefficients.resize(chunk.end - first);
    source.coefficients(first / stride, chunk.coefficients);
    const float* c = chunk.coefficients.data();
    chunk.values.resize(chunk.end - first);
    std::int32_t* q = chunk.values.data();

    std::size_t i = first;
    while (i < chunk.end) {
        // A row is one channel's frame of kFrameSize coefficients. Its curve is looked up once,
        // and the inner loop stops at the row's end or the chunk's end, whichever comes first.
        const std::uint64_t row = i / kFrameSize;
        const std::vector<float>& curve =
            curve_for_row(*source.curves, row, source.channels, source.is_mid_side);
        const std::size_t row_end = std::min<std::size_t>((row + 1) * kFrameSize, chunk.end);
        for (; i < row_end; ++i) {
            q[i - first] = quantize_coefficient(c[i - first], curve[i % kFrameSize], step);
        }
    }
    // The `j >= stride` test leaves the signal's very first frame undifferenced, since it has no
    // earlier frame. Values below `begin` only serve as the earlier frame and are never changed.
    for (std::size_t j = chunk.end; j-- > chunk.begin && j >= stride;) {
        q[j - first] = wrapping_difference(q[j - first], q[j - stride - first]);
    }
}

}  // namespace

CoefficientFrames analysed_frames(const AnalysisInput& input) {
    // Captures `input` by reference, so it must outlive the returned function. Each frame is
    // analysed from its own index, so calls over any split of the range agree.
    return [&input](std::uint64_t first_frame, std::span<float> out) {
        const std::size_t frame_len = static_cast<std::size_t>(input.channels) * kFrameSize;
        for (std::size_t at = 0; at < out.size(); at += frame_len) {
            analyze_frame(input, first_frame + at / frame_len, out.subspan(at, frame_len));
        }
    };
}

void stream_residuals(const ResidualSource& source, float step,
                      const std::function<void(std::span<const std::uint8_t>)>& consume,
                      StreamTiming* timing) {
    const std::size_t stride = static_cast<std::size_t>(source.channels) * kFrameSize;
    const std::size_t total = static_cast<std::size_t>(source.frames) * stride;
    if (total == 0) return;
    QIB_INVARIANT(source.curves != nullptr && source.coefficients);
    // Chunks always hold whole frames, at least one. With a stride of 4096, chunk_len = 64 x 4096
    // = 262144, and a total of 600000 gives 3 chunks, the last holding 75712 coefficients.
    const std::size_t chunk_len = std::max<std::size_t>(1, kChunkCoefficients / stride) * stride;
    const std::size_t chunk_count = (total + chunk_len - 1) / chunk_len;

    // The pool holds exactly as many buffers as the pipeline lets tokens be in flight, which is
    // what lets the input stage take a free buffer without waiting.
    const std::size_t tokens = 2 * static_cast<std::size_t>(std::max(1, oneapi::tbb::info::default_concurrency()));
    std::vector<std::unique_ptr<Chunk>> storage;
    oneapi::tbb::concurrent_queue<Chunk*> free_chunks;
    for (std::size_t t = 0; t < tokens; ++t) {
        storage.push_back(std::make_unique<Chunk>());
        free_chunks.push(storage.back().get());
    }

    // The input and output stages are serial, so `next` and `consume_seconds` are touched by one
    // thread at a time. The parallel stage sums its time into an atomic instead.
    std::size_t next = 0;
    std::atomic<std::int64_t> quantize_ns{0};
    double consume_seconds = 0.0;

    oneapi::tbb::parallel_pipeline(
        tokens,
        oneapi::tbb::make_filter<void, Chunk*>(
            oneapi::tbb::filter_mode::serial_in_order,
            [&](oneapi::tbb::flow_control& flow) -> Chunk* {
                if (next == chunk_count) {
                    flow.stop();
                    return nullptr;
                }
                Chunk* chunk = nullptr;
                // At most `tokens` chunks are in flight, so one is always free.
                const bool free_chunk = free_chunks.try_pop(chunk);
                QIB_INVARIANT(free_chunk);
                chunk->begin = next * chunk_len;
                chunk->end = std::min(total, chunk->begin + chunk_len);
                // The first chunk starts at coefficient 0 and needs no earlier frame. Every other
                // chunk starts one frame earlier, so its first frame can be differenced.
                chunk->quantized_begin = chunk->begin >= stride ? chunk->begin - stride : 0;
                ++next;
                return chunk;
            }) &
            oneapi::tbb::make_filter<Chunk*, Chunk*>(
                oneapi::tbb::filter_mode::parallel,
                [&](Chunk* chunk) {
                    const auto t0 = std::chrono::steady_clock::now();
                    fill_chunk(source, step, *chunk);
                    quantize_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - t0)
                                       .count();
                    return chunk;
                }) &
            oneapi::tbb::make_filter<Chunk*, void>(
                oneapi::tbb::filter_mode::serial_in_order, [&](Chunk* chunk) {
                    // Skips the leading earlier frame, whose values are only quantised and not
                    // passed on.
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(
                        chunk->values.data() + (chunk->begin - chunk->quantized_begin));
                    const auto t0 = std::chrono::steady_clock::now();
                    consume({bytes, (chunk->end - chunk->begin) * sizeof(std::int32_t)});
                    consume_seconds += seconds_since(t0);
                    // The buffer goes back to the pool only after `consume` returns, so the bytes
                    // stay valid for the whole call.
                    free_chunks.push(chunk);
                }));

    if (timing != nullptr) {
        timing->consume_seconds = consume_seconds;
        timing->quantize_cpu_seconds = static_cast<double>(quantize_ns.load()) / 1e9;
    }
}

std::vector<std::int32_t> residuals_of(const ResidualSource& source, float step) {
    std::vector<std::int32_t> residuals;
    // Each `consume` call brings whole int32 values, one call at a time, so appending needs no
    // lock.
    residuals.reserve(static_cast<std::size_t>(source.frames) * source.channels * kFrameSize);
    stream_residuals(source, step, [&](std::span<const std::uint8_t> bytes) {
        const std::size_t old = residuals.size();
        residuals.resize(old + bytes.size() / sizeof(std::int32_t));
        std::memcpy(residuals.data() + old, bytes.data(), bytes.size());
    });
    return residuals;
}

}  // namespace qib
