// The sizes a record must keep within before the decoder allocates anything.
//
// The decoding procedure takes every size from the record and would trust a
// damaged or crafted one into a crash or an unbounded allocation. These
// checks turn such records into an "Invalid File" report instead. Files the
// encoder writes always pass.
#pragma once

#include <cstdint>
#include <optional>

#include "qib_format.h"

namespace qib {

// How the decoder streams a record, shared with the memory check: the rows
// of one batch take about this many bytes (at least one whole frame of
// rows), and each worker keeps this many batches in flight.
inline constexpr std::uint64_t kStreamBatchRowBytes = std::uint64_t{512} << 10;
inline constexpr std::uint64_t kStreamBatchesPerWorker = 4;

// What a decode may use at most. A decode holds a ring of row batches with a
// carried frame for each, a ring of output batches, in the worst case (play)
// the whole output as well, the transform's tables and the buffers of the
// transforms running at once (a few copies of N floats each).
struct DecodeLimits {
    std::uint64_t memory_bytes = 0;
    std::uint64_t workers = 1;  // transforms that may run at the same time
};

// The limits of this machine: its physical memory and hardware threads.
DecodeLimits machine_decode_limits();

// How the player's decode differs from the codec's.
struct DecodeVariant {
    // Window and scale in 32-bit arithmetic (sine_window_f32,
    // transform_scale_f32) instead of 64-bit rounded to 32.
    bool single_precision_window = false;
    // A payload whose frames end, whole, before the rows' last value reads
    // the rest as 0 instead of failing. The sizes are then bounded by memory
    // alone, not by what the payload could expand to.
    bool missing_values_are_zero = false;
};

// The sizes of a record that passed the checks, with the lengths the decoder
// derives from them. Positions are in interleaved samples unless named
// frames (one sample per channel).
struct DecodeLayout {
    std::uint64_t rows = 0;      // R
    std::uint64_t bins = 0;      // K, equal to the transform length N when rows > 0
    std::uint64_t channels = 0;  // C >= 1
    std::uint64_t hop = 0;       // H
    std::uint64_t total_frames = 0;   // (F + 1) H: the overlap-add buffer before cutting
    std::uint64_t lead_frames = 0;    // H when the leading hop is dropped, else 0
    std::uint64_t kept_samples = 0;   // the result's length after dropping and trimming
    std::uint64_t needed_frames = 0;  // lead_frames + the frames the kept samples touch
    std::uint64_t synth_rows = 0;     // rows that reach a needed frame; later rows are never heard

    std::uint64_t row_values() const { return rows * bins; }
};

// nullopt when the record cannot be decoded within `limits`: no channels, a
// rate of 0, more channels (above 1024) or a higher rate (above 2^31 - 1)
// than any encoder writes, rows whose length differs from the transform length, sizes
// whose products overflow, a payload too small to hold the rows even at
// zstd's greatest expansion (unless `variant` reads missing values as 0), or
// buffers beyond the memory limit.
std::optional<DecodeLayout> check_record(const QibFile& record, const DecodeLimits& limits,
                                         const DecodeVariant& variant = {});

// The most bytes that `packed_bytes` of zstd data can expand to: every block
// needs at least 4 bytes (a 3-byte header and one repeated byte) and holds at
// most 128 KiB. Saturates at UINT64_MAX.
std::uint64_t zstd_expansion_bound(std::uint64_t packed_bytes);

}  // namespace qib
