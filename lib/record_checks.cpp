#include "lib/record_checks.h"

#include <algorithm>
#include <limits>
#include <string>
#include <thread>

#include "platform/physical_memory.h"

namespace qib {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kZstdMaxBlockBytes = 128 * 1024;
// The transform is planned through an int length.
constexpr std::uint64_t kMaxTransformLength = std::numeric_limits<std::int32_t>::max();
// Copies of the transform length in floats that the synthesis keeps whatever
// the thread count (window, scaled window, the two divisor curves, the
// plan's tables), and those each running transform may take for itself
// (FFTW's work buffers).
constexpr std::uint64_t kSharedTransformCopies = 6;
constexpr std::uint64_t kTransformCopiesPerWorker = 2;
// The encoder takes its channel count and rate from the input library
// (libsndfile), which reads at most 1024 channels and a positive int rate:
// larger values come only from damage.
constexpr std::uint64_t kMaxEncodedChannels = 1024;
constexpr std::uint64_t kMaxEncodedRate = std::numeric_limits<std::int32_t>::max();
// Used when the system does not report its memory.
constexpr std::uint64_t kFallbackMemoryBytes = std::uint64_t{4} << 30;
// Of the memory a limit on the process leaves, what the decode's threads
// take beside its buffers: a stack each and some room for the allocator
// (which makes do with fewer arenas where the limit leaves no room for
// more).
constexpr std::uint64_t kThreadReserveBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kFixedReserveBytes = std::uint64_t{64} << 20;
// zstd's streaming window: at most 128 MiB (the decompressor's default
// limit), and its block buffers and context.
constexpr std::uint64_t kZstdMaxWindowBytes = std::uint64_t{1} << 27;
constexpr std::uint64_t kZstdContextBytes = std::uint64_t{1} << 20;

// The rows of one batch take about this many bytes (at least one whole
// frame of rows): small enough to stay in the cache between the stages,
// large enough that the per-batch work dominates.
constexpr std::uint64_t kBatchRowBytes = std::uint64_t{512} << 10;
// Output frames of one batch at most, unless a single hop is longer.
constexpr std::uint64_t kMaxBatchOutputFrames = std::uint64_t{1} << 16;
// Batches in flight per worker: two keep every worker busy while the
// unpacking thread leads; more only add fresh memory for the kernel to clear.
constexpr std::uint64_t kBatchesPerWorker = 2;

bool mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}

bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

Unexpected<Error> overflow(const char* what) {
    return fail(ErrorKind::size_overflow, std::string("the size of ") + what + " overflows 64 bits");
}

// The most bytes that `packed_bytes` of zstd data can expand to: every block
// needs at least 4 bytes (a 3-byte header and one repeated byte) and holds at
// most 128 KiB. Saturates at UINT64_MAX.
std::uint64_t zstd_expansion_bound(std::uint64_t packed_bytes) {
    std::uint64_t bound = 0;
    if (!mul(packed_bytes / 4, kZstdMaxBlockBytes, bound)) return kMaxU64;
    return bound;
}

// Needs the layout's lengths, all of which fit in 64 bits with the output's
// samples counted in bytes.
StreamPlan plan_stream(const DecodeLayout& layout, std::uint64_t payload_bytes, const DecodeLimits& limits) {
    const std::uint64_t workers = limits.workers;
    StreamPlan plan;
    const std::uint64_t needed = layout.needed_frames;
    const std::uint64_t hop = layout.hop;
    const std::uint64_t channels = layout.channels;
    if (needed == 0 || hop == 0) return plan;

    const std::uint64_t stride = layout.bins * channels;  // values of one frame of rows
    plan.batch_frames = std::max<std::uint64_t>(1, kBatchRowBytes / std::max<std::uint64_t>(1, stride * 4));
    plan.batch_frames = std::min(plan.batch_frames, std::max<std::uint64_t>(1, kMaxBatchOutputFrames / hop));
    // Batches start at even buffer positions, so no mid/side pair is split.
    if ((plan.batch_frames * hop * channels) % 2 == 1) ++plan.batch_frames;
    plan.batch_output = plan.batch_frames * hop;
    plan.batches = ceil_div(needed, plan.batch_output);
    std::uint64_t in_flight = 0;
    if (!mul(std::max<std::uint64_t>(workers, 1), kBatchesPerWorker, in_flight)) in_flight = kMaxU64;
    plan.tokens = std::min(in_flight, plan.batches);
    plan.out_slot_samples = std::min(plan.batch_output, needed) * channels;

    const std::uint64_t synth_rows = layout.synth_rows;
    if (synth_rows == 0) return plan;
    plan.row_batches = ceil_div(ceil_div(synth_rows, channels), plan.batch_frames);
    plan.slot_values = std::min(plan.batch_frames * channels, synth_rows) * layout.bins;
    // Rows of frame f reach output frames [f hop, f hop + length): the frames
    // that overlap a batch's output start up to ceil(length / hop) - 1 frames
    // before it.
    plan.lookback = ceil_div(ceil_div(layout.bins, hop) - 1, plan.batch_frames);
    plan.row_slots = std::min(plan.tokens + plan.lookback, plan.row_batches);
    plan.carries = plan.row_batches > 1;
    plan.whole_at_start = plan.row_slots == plan.row_batches && payload_bytes <= limits.whole_payload_bytes &&
                          layout.rows <= limits.whole_payload_bytes / 4 / layout.bins;
    return plan;
}

// The bytes of the stream's rings: row slots (with a carried frame each) and
// output slots. false when the count overflows.
bool ring_bytes(const DecodeLayout& layout, std::uint64_t& out) {
    const StreamPlan& plan = layout.plan;
    std::uint64_t rows = 0;
    std::uint64_t carries = 0;
    std::uint64_t output = 0;
    if (!mul(plan.row_slots, plan.slot_values, rows) || !mul(rows, 4, rows)) return false;
    if (plan.carries &&
        (!mul(plan.row_slots, layout.bins * layout.channels, carries) || !mul(carries, 4, carries))) {
        return false;
    }
    if (!mul(plan.tokens, plan.out_slot_samples, output) || !mul(output, 4, output)) return false;
    // The whole payload unpacked at the start, before its rows go to their slots.
    const std::uint64_t whole = plan.whole_at_start ? layout.rows * layout.bins * 4 : 0;
    return add(rows, carries, out) && add(out, output, out) && add(out, whole, out);
}

}  // namespace

DecodeLimits machine_decode_limits() {
    std::uint64_t memory = physical_memory_bytes();
    if (memory == 0) memory = kFallbackMemoryBytes;
    const unsigned threads = std::thread::hardware_concurrency();
    const std::uint64_t workers = threads != 0 ? threads : 1;
    if (const std::optional<std::uint64_t> left = memory_limit_left_bytes()) {
        const std::uint64_t reserve = kFixedReserveBytes + workers * kThreadReserveBytes;
        memory = std::min(memory, *left > reserve ? *left - reserve : 0);
    }
    return DecodeLimits{memory, workers};
}

std::optional<std::uint64_t> overlap_add_samples(std::uint64_t num_frames, std::uint64_t hop,
                                                 std::uint64_t channels) {
    std::uint64_t frames_plus_one = 0;
    std::uint64_t frames = 0;
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    if (!add(num_frames, 1, frames_plus_one) || !mul(frames_plus_one, hop, frames) ||
        !mul(frames, channels, samples) || !mul(samples, 4, bytes)) {
        return std::nullopt;
    }
    return samples;
}

Result<DecodeLayout> check_record(const QibFile& record, const DecodeLimits& limits, const DecodeVariant& variant) {
    return check_record(record, record.data.size(), limits, variant);
}

Result<DecodeLayout> check_record(const QibFile& record, std::uint64_t payload_bytes, const DecodeLimits& limits,
                                  const DecodeVariant& variant) {
    DecodeLayout layout;
    layout.rows = record.shape.first;
    layout.bins = record.shape.second;
    layout.channels = record.channels;
    layout.hop = record.hop;
    const std::uint64_t frames = record.num_frames;

    if (layout.channels == 0) return fail(ErrorKind::no_channels, "the record has no channels");
    if (record.rate == 0) return fail(ErrorKind::zero_rate, "the record's rate is 0");
    if (layout.channels > kMaxEncodedChannels) {
        return fail(ErrorKind::too_many_channels, std::to_string(layout.channels) +
                                                      " channels, more than any encoder writes (" +
                                                      std::to_string(kMaxEncodedChannels) + ")");
    }
    if (record.rate > kMaxEncodedRate) {
        return fail(ErrorKind::rate_too_high, "a rate of " + std::to_string(record.rate) +
                                                  " Hz, higher than any encoder writes");
    }

    std::uint64_t transform_bytes = 0;
    if (layout.rows > 0) {
        if (layout.bins != record.n_size || layout.bins == 0 || layout.bins > kMaxTransformLength) {
            return fail(ErrorKind::transform_length, "rows of " + std::to_string(layout.bins) +
                                                         " values for a transform of length " +
                                                         std::to_string(record.n_size));
        }
        std::uint64_t values = 0;
        std::uint64_t row_bytes = 0;
        if (!mul(layout.rows, layout.bins, values) || !mul(values, 4, row_bytes)) return overflow("the rows");
        if (!variant.missing_values_are_zero && row_bytes > zstd_expansion_bound(payload_bytes)) {
            return fail(ErrorKind::payload_too_small, "a payload of " + std::to_string(payload_bytes) +
                                                          " bytes cannot hold " + std::to_string(values) +
                                                          " values");
        }
        std::uint64_t copies = 0;
        if (!mul(std::max<std::uint64_t>(limits.workers, 1), kTransformCopiesPerWorker, copies) ||
            !add(copies, kSharedTransformCopies, copies) || !mul(copies, layout.bins, transform_bytes) ||
            !mul(transform_bytes, 4, transform_bytes)) {
            return overflow("the transform's tables");
        }
        // Every position a row can reach, (bin + frame x hop) x channels +
        // channel, must be a plain number: no wrap-around back into the
        // buffer.
        std::uint64_t last_start = 0;
        std::uint64_t last_end = 0;
        std::uint64_t last_position = 0;
        if (!mul((layout.rows - 1) / layout.channels, layout.hop, last_start) ||
            !add(last_start, layout.bins, last_end) ||
            !mul(last_end, layout.channels, last_position)) {
            return overflow("the positions the rows reach");
        }
    }

    const std::optional<std::uint64_t> overlap_add = overlap_add_samples(frames, layout.hop, layout.channels);
    if (!overlap_add) return overflow("the output's length");
    const std::uint64_t total_samples = *overlap_add;
    const std::uint64_t output_bytes = total_samples * 4;
    layout.total_frames = (frames + 1) * layout.hop;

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
    // Mid/side pairs neighbouring positions across frames when the channel
    // count is odd; the last needed sample then needs its partner from the
    // next frame.
    if (record.is_mid_side && (layout.needed_frames * layout.channels) % 2 == 1 &&
        layout.needed_frames < layout.total_frames) {
        ++layout.needed_frames;
    }
    if (layout.hop > 0 && layout.needed_frames > 0) {
        const std::uint64_t frames_reached = (layout.needed_frames - 1) / layout.hop + 1;
        const std::uint64_t rows_reached = frames_reached * layout.channels;
        layout.synth_rows = rows_reached < layout.rows ? rows_reached : layout.rows;
    }

    // Rows x transform length fits (checked above), so their part does too.
    const std::uint64_t synth_values = layout.synth_rows * layout.bins;
    if (variant.work_bounded_by_output) {
        std::uint64_t allowed = 0;
        if (mul(layout.kept_samples, kMaxSynthesisValuesPerSample, allowed) &&
            add(allowed, kFreeSynthesisValues, allowed) && synth_values > allowed) {
            return fail(ErrorKind::work_out_of_proportion,
                        std::to_string(synth_values) + " values to synthesise for " +
                            std::to_string(layout.kept_samples) + " samples of output");
        }
    }

    // The stream's rings, zstd's window, the whole output and the
    // transform's tables.
    layout.plan = plan_stream(layout, payload_bytes, limits);
    std::uint64_t needed_bytes = 0;
    std::uint64_t zstd_bytes = 0;
    if (layout.plan.row_batches > 0 && !layout.plan.whole_at_start) {
        const std::uint64_t unpacked_rows = variant.unpack_heard_rows_only ? layout.synth_rows : layout.rows;
        zstd_bytes = std::min(kZstdMaxWindowBytes, unpacked_rows * layout.bins * 4) + kZstdContextBytes;
    }
    if (!ring_bytes(layout, needed_bytes) || !add(needed_bytes, output_bytes, needed_bytes) ||
        !add(needed_bytes, transform_bytes, needed_bytes) || !add(needed_bytes, zstd_bytes, needed_bytes)) {
        return overflow("the decode's buffers");
    }
    if (needed_bytes > limits.memory_bytes) {
        return fail(ErrorKind::memory_limit, "the decode needs more memory than it may use here");
    }
    return layout;
}

}  // namespace qib
