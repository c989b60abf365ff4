// The sizes a record must keep within before the decoder allocates anything.
//
// The decoding procedure takes every size from the record and would trust a
// damaged or crafted one into a crash or an unbounded allocation. These
// checks turn such records into an "Invalid File" report instead, each
// naming the limit it breaks. Files the encoder writes always pass.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "lib/qib_format.h"

namespace qib {

// What a decode may use at most: memory, and the transforms that may run at
// the same time (which sets how many batches the stream keeps in flight).
struct DecodeLimits {
    std::uint64_t memory_bytes = 0;
    std::uint64_t workers = 1;
    // A payload of at most this many bytes, packed and unpacked, is unpacked
    // whole at the start and decoded on the calling thread: for a short recording,
    // starting the worker pool and zstd's streaming window (up to 128 MiB
    // for a level-21 frame of unknown size) costs more than the work.
    std::uint64_t whole_payload_bytes = std::uint64_t{4} << 20;
};

// The limits of this machine: its physical memory, or less where a limit is
// set on the process (see `memory_limit_left_bytes`), and hardware threads.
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
    // Rows that never reach the kept output are not unpacked at all, instead
    // of unpacked to make sure the payload holds them (damage there goes
    // unnoticed). With `missing_values_are_zero`, a short payload can then
    // claim any number of rows at no cost.
    bool unpack_heard_rows_only = false;
    // Transform work out of all proportion to the output is refused: more
    // than `kMaxSynthesisValuesPerSample` values synthesised per kept sample
    // beyond an allowance of `kFreeSynthesisValues`. The encoder's files
    // synthesise about two per sample.
    bool work_bounded_by_output = false;
};

inline constexpr std::uint64_t kMaxSynthesisValuesPerSample = 32;
// About 8,000 transforms of length 2048: some tenths of a second of work.
inline constexpr std::uint64_t kFreeSynthesisValues = std::uint64_t{1} << 24;

// How `DecodeStream` runs through a record: batches of whole transform
// frames, with rings of them in flight. `check_record` works it out once, and
// the memory check counts exactly these buffers.
struct StreamPlan {
    std::uint64_t batch_frames = 0;      // transform frames per batch
    std::uint64_t batch_output = 0;      // output frames per batch: batch_frames x hop
    std::uint64_t batches = 0;           // batches that reach the needed output
    std::uint64_t tokens = 0;            // batches in flight; also the output ring's slots
    std::uint64_t out_slot_samples = 0;  // samples of one output slot
    std::uint64_t row_batches = 0;       // batches holding rows that are synthesised
    std::uint64_t slot_values = 0;       // values of one slot of the row ring
    // Rows of one frame reach ceil(transform length / hop) output frames, so
    // a batch's overlap-add reads the rows of up to `lookback` batches before
    // it; the row ring holds that many slots beyond the batches in flight.
    std::uint64_t lookback = 0;
    std::uint64_t row_slots = 0;
    bool carries = false;  // batches after the first are joined through the frame before them
    // The payload is unpacked whole at the start, in one pass without
    // zstd's window, and the batches run one after the other on the calling
    // thread; every row has a slot of its own then (row_slots = row_batches).
    bool whole_at_start = false;
};

// The sizes of a record that passed the checks, with the lengths the decoder
// derives from them. Positions are in interleaved samples unless named
// frames (one sample per channel).
struct DecodeLayout {
    std::uint64_t rows = 0;      // shape.0: transform frames x channels, and possibly more
    std::uint64_t bins = 0;      // shape.1, equal to the transform length when rows > 0
    std::uint64_t channels = 0;  // at least 1
    std::uint64_t hop = 0;       // output frames between two transform frames
    std::uint64_t total_frames = 0;   // (num_frames + 1) x hop: the overlap-add buffer before cutting
    std::uint64_t lead_frames = 0;    // hop when the leading hop is dropped, else 0
    std::uint64_t kept_samples = 0;   // the result's length after dropping and trimming
    std::uint64_t needed_frames = 0;  // lead_frames + the frames the kept samples touch
    std::uint64_t synth_rows = 0;     // rows that reach a needed frame; later rows are never heard
    StreamPlan plan;

    std::uint64_t row_values() const { return rows * bins; }
};

// The length in samples of the overlap-add buffer that `num_frames`,
// `hop` and `channels` give, (num_frames + 1) x hop x channels, where it
// fits the decoder's 64-bit arithmetic, counted in bytes too; nullopt where
// it overflows (and `check_record` refuses the record).
std::optional<std::uint64_t> overlap_add_samples(std::uint64_t num_frames, std::uint64_t hop,
                                                 std::uint64_t channels);

// The layout, or the first limit the record breaks for a decode within
// `limits`: no_channels, zero_rate, too_many_channels (above 1024) or
// rate_too_high (above 2^31 - 1) than any encoder writes, transform_length
// (rows whose length differs from the transform length), size_overflow
// (sizes whose products overflow), payload_too_small (too few bytes for the
// rows even at zstd's greatest expansion, unless `variant` reads missing
// values as 0), work_out_of_proportion (where `variant` bounds it), or
// memory_limit (the stream's rings, zstd's window, the whole output as
// `play` keeps it, and the transform's tables).
Result<DecodeLayout> check_record(const QibFile& record, const DecodeLimits& limits,
                                  const DecodeVariant& variant = {});
// The same for a record whose payload of `payload_bytes` was left in its
// file (`record.data` is then empty).
Result<DecodeLayout> check_record(const QibFile& record, std::uint64_t payload_bytes,
                                  const DecodeLimits& limits, const DecodeVariant& variant = {});

}  // namespace qib
