// The decoding procedure: one QibFile record to interleaved float PCM.
//
// `DecodeStream` runs it as a pipeline over batches of transform frames, so
// that only a bounded working set is touched whatever the file's length:
//   unpack        zstd payload -> residuals of the next batch (one thread,
//                 in order)
//   deltas        frame deltas undone inside the batch, then joined to the
//                 batches before it through a carry of one frame
//   synthesis     dequantise, inverse DCT-IV and window, batches in parallel
//   overlap-add   one stretch of output per batch, with mid/side, in parallel
//   filters       de-emphasis, DC blocker and clamp (one thread, in order)
//   sink          the finished samples, in order
// Every result is bit-identical whatever the number of worker threads: each
// value is computed with the same operations in the same order as a
// sequential run. `decode_samples` collects the stream into one buffer.
//
// A record must pass `check_record` first; a damaged payload is reported by
// the stream. Nothing here prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pcm.h"
#include "page_buffer.h"
#include "qib_format.h"
#include "record_checks.h"
#include "transform.h"

namespace qib {

// The R x K coefficient matrix of one record in one buffer: residuals, then
// the undone values. Move-only; not thread-safe.
struct DecodedRows {
    DecodeLayout layout;
    PageBuffer storage;  // layout.row_values() 4-byte values, row after row

    std::int32_t* values() const { return reinterpret_cast<std::int32_t*>(storage.data()); }
};

// Unpacks exactly R x K values from `record.data` and adds the frame deltas
// back, all at once. nullopt when the payload is corrupt or holds fewer
// values; values beyond R x K are never unpacked.
std::optional<DecodedRows> unpack_rows(const QibFile& record, const DecodeLayout& layout);

// Receives the finished samples in order, a stretch at a time, on one
// thread at a time; may throw to stop the decode.
using SampleSink = std::function<void(std::span<const float>)>;

// Time spent in each stage of a stream, summed over all threads, in seconds.
struct StageTimes {
    double unpack = 0, deltas = 0, synthesis = 0, overlap_add = 0, filters = 0, sink = 0;
};

// One record decoded batch after batch. `record` and `layout` (the record's
// `check_record` result, for the same `variant`) must outlive the stream. Not
// thread-safe itself; it runs its stages on the worker pool.
class DecodeStream {
public:
    DecodeStream(const QibFile& record, const DecodeLayout& layout,
                 const DecodeVariant& variant = {});
    ~DecodeStream();
    DecodeStream(const DecodeStream&) = delete;
    DecodeStream& operator=(const DecodeStream&) = delete;

    // Unpacks the start of the payload (the first batch; a short payload
    // that fits in one batch, the whole of it). false when it is damaged or
    // short already there.
    bool start();

    // Decodes the rest, handing the `layout.kept_samples` samples of the
    // result to `sink` in order, and unpacks the payload to its R x K-th
    // value. false when the payload turns out damaged or short part-way: the
    // sink has then received only a prefix, which must be discarded. Call
    // once, after `start` gave true. Exceptions thrown by `sink` pass through.
    bool run(const SampleSink& sink);

    const StageTimes& times() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs a started `stream` into one buffer of the record's `rate` and
// `channels`; nullopt when the payload turns out damaged part-way.
std::optional<PcmBuffer> collect_samples(DecodeStream& stream, const QibFile& record,
                                         const DecodeLayout& layout);

// The whole procedure; nullopt for a record that fails `check_record`
// against `limits` or whose payload cannot be unpacked.
std::optional<PcmBuffer> decode_samples(const QibFile& record, const DecodeLimits& limits);

// ---- Pieces shared with the player's decoder ----

// The divisor of bin k: curve[k] x 640000 (32-bit), or 640000 past the
// curve's end. One value per bin, `bins` values.
std::vector<float> bin_divisors(const std::vector<float>& curve, std::uint64_t bins);

// y = ((|q|^E x s) x scale) / W for q = float(value), E the float with bits
// 0x3F969696 and s the sign of q. Small |q| come from a table of the same
// 32-bit powers. Immutable after construction; shareable between threads.
class Dequantizer {
public:
    explicit Dequantizer(float scale);
    // out[k] = dequantised values[k] with divisors[k]; `out` may alias
    // `values` only if they are the same address.
    void run(const std::int32_t* values, const float* divisors, std::size_t n, float* out) const;

private:
    float scale_;
    std::vector<float> powers_;  // powers_[i] = powf(i, E)
};

// One synthesis task: a copy of `row` (plan.size() values) transformed by
// the DCT-IV, then out[i] = (g x window[i]) x out[i].
std::vector<float> synthesize_frame(std::span<const float> row, const DctIv& plan, float g,
                                    std::span<const float> window);

// The same on a row in place, with `scaled_window[i]` = g x window[i]
// computed beforehand. Thread-safe for distinct rows.
void synthesize_frame_in_place(float* row, const DctIv& plan, const float* scaled_window);

// Inverse of the encoder's pre-emphasis, per channel over whole frames:
// y = y x coef + x. `channels` must not be 0.
void apply_de_emphasis(std::span<float> samples, std::uint16_t channels, float coef);

// DC blocker per channel: y = y_prev x 0.9995 + (x - x_prev). `channels`
// must not be 0.
void apply_dc_blocker(std::span<float> samples, std::uint16_t channels);

// Clamps every sample to [-1, 1]; NaN stays.
void clamp_samples(std::span<float> samples);

// De-emphasis, DC blocker and clamp in one pass over whole frames, with the
// filter states carried from one call to the next: the same result as the
// three functions above on the concatenated input. Used by the decoder on
// one stretch of the output at a time.
class OutputFilters {
public:
    OutputFilters(std::uint16_t channels, float pre_emphasis_coef);
    // Reads `frames` frames from `in` and writes them to `out` (which may be
    // `in`).
    void run(const float* in, float* out, std::size_t frames);

private:
    std::uint16_t channels_;
    float coef_;
    std::vector<float> emphasis_y_, dc_x_, dc_y_;
};

}  // namespace qib
