// The decoding procedure: one QibFile record to interleaved float PCM.
//
// It runs in three stages so that a command can report progress between
// them, each stage taking what the one before it leaves:
//   unpack_rows        zstd payload -> residuals -> frame deltas undone
//   synthesize_rows    dequantise, inverse DCT-IV and window, every row on
//                      the worker pool, in place
//   assemble_output    overlap-add, mid/side, de-emphasis, DC blocker, clamp,
//                      leading hop dropped, trimmed to the input's length
// `decode_samples` runs all three. Every result is bit-identical whatever
// the number of worker threads: the parallel parts compute each value with
// the same operations in the same order as a sequential run.
//
// A record must pass `check_record` first; a damaged payload is reported by
// `unpack_rows`. Nothing here prints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pcm.h"
#include "platform/page_memory.h"
#include "qib_format.h"
#include "record_checks.h"
#include "transform.h"

namespace qib {

// The R x K coefficient matrix of one record, in one buffer that each stage
// rewrites in place: residuals, then the undone values (both int32), then
// the synthesised rows (float). Move-only; not thread-safe.
struct DecodedRows {
    DecodeLayout layout;
    PageBuffer storage;  // layout.row_values() 4-byte values, row after row

    std::int32_t* values() const { return reinterpret_cast<std::int32_t*>(storage.data()); }
    float* row(std::uint64_t r) const {
        return reinterpret_cast<float*>(storage.data()) + r * layout.bins;
    }
};

// Stage 1: unpacks exactly R x K values from `record.data` and adds the
// frame deltas back. nullopt when the payload is corrupt or holds fewer
// values; values beyond R x K are never unpacked.
std::optional<DecodedRows> unpack_rows(const QibFile& record, const DecodeLayout& layout);

// Stage 2: dequantises and synthesises the rows that reach the output
// (`layout.synth_rows`), on the worker pool; afterwards those rows hold
// synthesised samples.
void synthesize_rows(DecodedRows& rows, const QibFile& record);

// Stage 3: overlap-add, mid/side, de-emphasis, DC blocker, clamp, leading
// hop dropped and trim. Consumes the rows and hands their memory back as
// the output grows, so the two are not held in full at the same time.
PcmBuffer assemble_output(DecodedRows rows, const QibFile& record);

// Receives the finished samples of stage 3 in order, a stretch at a time,
// on one thread at a time; may throw to stop the decode.
using SampleSink = std::function<void(std::span<const float>)>;

// Stage 3 handing the samples to `sink` as they are finished, without
// holding the whole output: the `layout.kept_samples` samples of the PCM
// buffer, in order.
void assemble_output(DecodedRows rows, const QibFile& record, const SampleSink& sink);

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
