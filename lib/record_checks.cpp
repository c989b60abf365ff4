#include "record_checks.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "platform/physical_memory.h"

namespace qib {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kZstdMaxBlockBytes = 128 * 1024;
// The transform is planned through an int length.
constexpr std::uint64_t kMaxTransformLength = std::numeric_limits<std::int32_t>::max();
// Copies of N floats the synthesis keeps whatever the thread count (window,
// scaled window, the two divisor curves, the plan's tables), and those each
// running transform may take for itself (FFTW's work buffers).
constexpr std::uint64_t kSharedTransformCopies = 6;
constexpr std::uint64_t kTransformCopiesPerWorker = 2;
// The encoder takes its channel count and rate from the input library
// (libsndfile), which reads at most 1024 channels and a positive int rate:
// larger values come only from damage.
constexpr std::uint64_t kMaxEncodedChannels = 1024;
constexpr std::uint64_t kMaxEncodedRate = std::numeric_limits<std::int32_t>::max();
// Used when the system does not report its memory.
constexpr std::uint64_t kFallbackMemoryBytes = std::uint64_t{4} << 30;

bool mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}

bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// An upper bound of the decoder's row ring: every slot holds one batch of
// rows, at most twice kStreamBatchRowBytes or two frames of rows (a batch is
// whole frames, one more when needed to keep mid/side pairs together), and
// there are as many slots as batches in flight plus the batches that the
// overlap-add still reads (ceil(N / H) frames back at most). Never more
// than all the rows. false when the bound itself overflows.
bool stream_ring_bytes(const DecodeLayout& layout, std::uint64_t row_bytes, std::uint64_t workers,
                       std::uint64_t& out) {
    out = row_bytes;
    if (layout.hop == 0) return true;
    std::uint64_t frame_bytes = 0;
    if (!mul(layout.channels, layout.bins, frame_bytes) || !mul(frame_bytes, 4, frame_bytes)) return false;
    const std::uint64_t batch_bytes = 2 * std::max(kStreamBatchRowBytes, frame_bytes);
    std::uint64_t slots = 0;
    std::uint64_t ring = 0;
    if (!mul(std::max<std::uint64_t>(workers, 1), kStreamBatchesPerWorker, slots) ||
        !add(slots, ceil_div(layout.bins, layout.hop), slots) || !mul(slots, batch_bytes, ring)) {
        return true;  // the ring is bounded by the rows themselves
    }
    out = std::min(ring, row_bytes);
    return true;
}

}  // namespace

DecodeLimits machine_decode_limits() {
    std::uint64_t memory = physical_memory_bytes();
    const unsigned threads = std::thread::hardware_concurrency();
    return DecodeLimits{memory != 0 ? memory : kFallbackMemoryBytes, threads != 0 ? threads : 1};
}

std::uint64_t zstd_expansion_bound(std::uint64_t packed_bytes) {
    std::uint64_t bound = 0;
    if (!mul(packed_bytes / 4, kZstdMaxBlockBytes, bound)) return kMaxU64;
    return bound;
}

std::optional<DecodeLayout> check_record(const QibFile& record, const DecodeLimits& limits,
                                         const DecodeVariant& variant) {
    DecodeLayout layout;
    layout.rows = record.shape.first;
    layout.bins = record.shape.second;
    layout.channels = record.channels;
    layout.hop = record.hop;
    const std::uint64_t frames = record.num_frames;

    if (layout.channels == 0 || record.rate == 0) return std::nullopt;
    if (layout.channels > kMaxEncodedChannels || record.rate > kMaxEncodedRate) return std::nullopt;

    std::uint64_t row_bytes = 0;
    std::uint64_t ring_bytes = 0;
    std::uint64_t transform_bytes = 0;
    if (layout.rows > 0) {
        if (layout.bins != record.n_size || layout.bins == 0 || layout.bins > kMaxTransformLength) {
            return std::nullopt;
        }
        std::uint64_t values = 0;
        if (!mul(layout.rows, layout.bins, values) || !mul(values, 4, row_bytes)) return std::nullopt;
        if (!variant.missing_values_are_zero && row_bytes > zstd_expansion_bound(record.data.size())) {
            return std::nullopt;
        }
        std::uint64_t copies = 0;
        if (!mul(std::max<std::uint64_t>(limits.workers, 1), kTransformCopiesPerWorker, copies) ||
            !add(copies, kSharedTransformCopies, copies) || !mul(copies, layout.bins, transform_bytes) ||
            !mul(transform_bytes, 4, transform_bytes)) {
            return std::nullopt;
        }
        if (!stream_ring_bytes(layout, row_bytes, limits.workers, ring_bytes)) return std::nullopt;
        // Every position a row can reach, (k + f H) C + c, must be a plain
        // number: no wrap-around back into the buffer.
        std::uint64_t last_start = 0;
        std::uint64_t last_end = 0;
        std::uint64_t last_position = 0;
        if (!mul((layout.rows - 1) / layout.channels, layout.hop, last_start) ||
            !add(last_start, layout.bins, last_end) ||
            !mul(last_end, layout.channels, last_position)) {
            return std::nullopt;
        }
    }

    std::uint64_t total_samples = 0;
    std::uint64_t output_bytes = 0;
    std::uint64_t frames_plus_one = 0;
    if (!add(frames, 1, frames_plus_one) || !mul(frames_plus_one, layout.hop, layout.total_frames) ||
        !mul(layout.total_frames, layout.channels, total_samples) ||
        !mul(total_samples, 4, output_bytes)) {
        return std::nullopt;
    }
    // The row ring and its carries, the output ring and the whole output.
    std::uint64_t needed_bytes = 0;
    if (!add(ring_bytes, output_bytes, needed_bytes) || !mul(needed_bytes, 2, needed_bytes) ||
        !add(needed_bytes, transform_bytes, needed_bytes) || needed_bytes > limits.memory_bytes) {
        return std::nullopt;
    }

    // Drop the leading hop when there is more than it, then trim.
    const std::uint64_t lead_samples = layout.hop * layout.channels;
    std::uint64_t kept = total_samples;
    if (total_samples > lead_samples) {
        layout.lead_frames = layout.hop;
        kept = total_samples - lead_samples;
    }
    if (record.original_len != 0 && record.original_len < kept) kept = record.original_len;
    layout.kept_samples = kept;
    layout.needed_frames = layout.lead_frames + ceil_div(kept, layout.channels);
    // Mid/side pairs neighbouring positions across frames when C is odd; the
    // last needed sample then needs its partner from the next frame.
    if (record.is_mid_side && (layout.needed_frames * layout.channels) % 2 == 1 &&
        layout.needed_frames < layout.total_frames) {
        ++layout.needed_frames;
    }

    if (layout.hop > 0 && layout.needed_frames > 0) {
        const std::uint64_t frames_reached = (layout.needed_frames - 1) / layout.hop + 1;
        const std::uint64_t rows_reached = frames_reached * layout.channels;
        layout.synth_rows = rows_reached < layout.rows ? rows_reached : layout.rows;
    }
    return layout;
}

}  // namespace qib
