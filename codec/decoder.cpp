/*
 * Turns one record's compressed payload into interleaved float samples in three stages over a
 * single page buffer. unpack_rows fills the buffer with int32 residuals and adds each frame onto
 * the one before it. synthesize_rows then rewrites every needed row in place as dequantised,
 * transformed and windowed floats. assemble_output overlap-adds those rows into output stretches
 * through a three-step pipeline whose first and last steps run in order, so the output filters see
 * the stretches in sequence while overlap-add runs in parallel. As it goes, rows that no later
 * stretch reads are handed back to the system.
 */
#include "decoder.h"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "abnormal_end.h"
#include "zstd_unpack.h"

namespace qib {

namespace {

// Multiplier of every weight-curve value, and the divisor of bins past the curve's end; see
// bin_divisors.
constexpr float kBinScale = 640000.0f;
// The float with bits 0x3F969696: 1/0.85 cut to 1.1764705.
const float kInverseExponent = std::bit_cast<float>(std::uint32_t{0x3F969696});
// Pole of the DC blocker's recurrence, shared by apply_dc_blocker and OutputFilters so both give
// the same samples.
constexpr float kDcPole = 0.9995f;
// Powers of |q| below this come from a table; quantised music stays
// almost entirely below it.
constexpr std::int32_t kPowerTableSize = 4096;
// Columns of the frame-delta pass per task: whole cache lines, few tasks.
constexpr std::uint64_t kDeltaColumns = 128;
// Output stretch handled by one overlap-add task, in samples.
constexpr std::uint64_t kChunkSamples = 1 << 15;
// Finished rows go back to the system in steps of this many bytes: fewer,
// larger unmaps.
constexpr std::uint64_t kReleaseStepBytes = std::uint64_t{16} << 20;

// ---- Frame deltas ----

// V[j] = residual[j] + V[j - S] with S = K x C, wrapping. Columns of the
// frame matrix are independent, so they are split between tasks; each walks
// its columns down through all frames in order.
void undo_frame_deltas(std::uint32_t* v, std::uint64_t count, std::uint64_t stride) {
    // With no stride, or at most one frame, there is no earlier frame to add.
    if (stride == 0 || count <= stride) return;
    // Tasks own disjoint column ranges, so no two tasks write the same value, and each value is
    // still the same sum of the same terms in frame order as one sequential loop would make.
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, stride, kDeltaColumns),
                      [&](const tbb::blocked_range<std::uint64_t>& cols) {
                          for (std::uint64_t base = stride; base < count; base += stride) {
                              // The last frame may be partial: with stride 4096 and count 10000,
                              // the frame at base 8192 has only its columns below 1808.
                              const std::uint64_t end = std::min(base + cols.end(), count);
                              std::uint32_t* cur = v + base;
                              const std::uint32_t* prev = v + base - stride;
                              // cur and prev lie one stride apart, so prev[j] was finished on the
                              // previous pass of the base loop.
                              for (std::uint64_t j = cols.begin(); base + j < end; ++j) {
                                  cur[j] += prev[j];
                              }
                          }
                      });
}

// ---- Overlap-add and mid/side for one stretch of output frames ----

struct OverlapAdd {
    // Borrowed: the rows must outlive this object and must not be released while a stretch that
    // reads them is running.
    const DecodedRows& rows;
    std::uint64_t channels;
    std::uint64_t hop;
    // Frame length in samples; frame f covers output frames [f x hop, f x hop + length).
    std::uint64_t length;  // N

    // out = frames [t0, t1) of B, every position built as
    // row + (... + (row + 0.0)) in row order, exactly as adding the rows one
    // after the other into a zeroed buffer.
    void run(std::uint64_t t0, std::uint64_t t1, float* out) const {
        // Zeroing first is what gives each position its row + (... + 0.0) order; positions that no
        // frame reaches stay 0.
        std::fill(out, out + (t1 - t0) * channels, 0.0f);
        // The first frame whose end passes t0, that is f x hop + length > t0. With length 2048,
        // hop 1024 and t0 4096 this is (4096 - 2048) / 1024 + 1 = 3; frame 2 ends exactly at 4096
        // and is skipped.
        const std::uint64_t first = t0 >= length ? (t0 - length) / hop + 1 : 0;
        const std::uint64_t last = (t1 + hop - 1) / hop;  // frames f with f H < t1
        const std::uint64_t synth_rows = rows.layout.synth_rows;
        for (std::uint64_t f = first; f < last; ++f) {
            const std::uint64_t start = f * hop;
            // k0 and k1 bound the part of frame f that falls inside [t0, t1), as offsets from the
            // frame's start.
            const std::uint64_t k0 = std::max(t0, start) - start;
            const std::uint64_t k1 = std::min(t1, start + length) - start;
            if (k0 >= k1) continue;
            float* dst = out + (start + k0 - t0) * channels;
            const std::uint64_t row0 = f * channels;
            // Frames are stored channel after channel, so row0 is frame f's first channel; once a
            // frame lies past the synthesised rows, every later frame does too.
            if (row0 >= synth_rows) break;
            // Stereo path interleaving both rows in one loop; each destination value gets the same
            // single addition as in the general loop below, so the results match.
            if (channels == 2 && row0 + 1 < synth_rows) {
                const float* a = rows.row(row0) + k0;
                const float* b = rows.row(row0 + 1) + k0;
                for (std::uint64_t k = 0; k < k1 - k0; ++k) {
                    dst[2 * k] = a[k] + dst[2 * k];
                    dst[2 * k + 1] = b[k] + dst[2 * k + 1];
                }
                continue;
            }
            // General path; a frame whose later channels lie past synth_rows adds only the
            // channels that exist.
            for (std::uint64_t c = 0; c < channels && row0 + c < synth_rows; ++c) {
                const float* src = rows.row(row0 + c) + k0;
                float* d = dst + c;
                for (std::uint64_t k = 0; k < k1 - k0; ++k) d[k * channels] = src[k] + d[k * channels];
            }
        }
    }
};

// Mid/side to left/right on a stretch that starts at an even buffer position; `count` may be
// odd only for the last stretch of the buffer.
void restore_left_right(float* b, std::uint64_t count) {
    // Each pair (i - 1, i) holds mid then side; with an odd count the final value is never paired.
    // Example: m = 0.5 and s = 0.25 become 0.75 and 0.25.
    for (std::uint64_t i = 1; i < count; i += 2) {
        const float m = b[i - 1];
        const float s = b[i];
        b[i - 1] = m + s;
        b[i] = m - s;
    }
}

}  // namespace

// ---- Stage 1 ----

std::optional<DecodedRows> unpack_rows(const QibFile& record, const DecodeLayout& layout) {
    // Every byte is written right away, so take all pages in one go.
    DecodedRows rows{layout, PageBuffer(layout.row_values() * 4, /*populate=*/true)};
    // Only as many bytes as the buffer holds are asked of the unpacker.
    ZstdUnpacker unpacker(record.data);
    std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(rows.storage.data()),
                                rows.storage.size());
    // Any status other than ok, including a payload shorter than R x K values, drops the
    // half-built rows.
    if (unpacker.read_all_into(out) != UnpackStatus::ok) return std::nullopt;
    // The stride is one whole frame of every channel, so each value is added to the same bin and
    // channel of the previous frame.
    undo_frame_deltas(reinterpret_cast<std::uint32_t*>(rows.storage.data()), layout.row_values(),
                      layout.bins * layout.channels);
    return rows;
}

// ---- Stage 2 ----

std::vector<float> bin_divisors(const std::vector<float>& curve, std::uint64_t bins) {
    // Every divisor starts at the fallback, so bins past the curve's end keep it. Example: a
    // 3-value curve over 5 bins gives c0 x 640000, c1 x 640000, c2 x 640000, 640000, 640000.
    std::vector<float> divisors(bins, kBinScale);
    const std::uint64_t n = std::min<std::uint64_t>(bins, curve.size());
    for (std::uint64_t k = 0; k < n; ++k) divisors[k] = curve[k] * kBinScale;
    return divisors;
}

// Each table entry uses the same float pow as the fallback path in run, so both paths give the
// same bits for the same magnitude.
Dequantizer::Dequantizer(float scale) : scale_(scale), powers_(kPowerTableSize) {
    for (std::int32_t i = 0; i < kPowerTableSize; ++i) {
        powers_[i] = std::pow(static_cast<float>(i), kInverseExponent);
    }
}

void Dequantizer::run(const std::int32_t* values, const float* divisors, std::size_t n,
                      float* out) const {
    const float* powers = powers_.data();
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t v = values[k];
        const float q = static_cast<float>(v);
        // The range test excludes the most negative int32 before -v is taken, so the negation
        // cannot overflow; magnitudes of 4096 or more take the slower pow. For v = -3 this reads
        // powers[3], and the next line flips its sign.
        const float p = (v > -kPowerTableSize && v < kPowerTableSize)
                            ? powers[v < 0 ? -v : v]
                            : std::pow(std::fabs(q), kInverseExponent);
        // p x s with s = -1 or +1 is exact: a sign flip.
        const float signed_p = v < 0 ? -p : p;
        // Multiply, then divide, in the order the header's formula gives; another order can round
        // differently.
        out[k] = (signed_p * scale_) / divisors[k];
    }
}

std::vector<float> synthesize_frame(std::span<const float> row, const DctIv& plan, float g,
                                    std::span<const float> window) {
    // Both sizes are checked against the plan, because the transform reads plan.size() values.
    if (row.size() != plan.size() || window.size() != plan.size()) {
        abnormal_end("a transform row does not have the transform's length");
    }
    // Works on a copy, leaving the caller's row unchanged.
    std::vector<float> out(row.begin(), row.end());
    plan.run(out.data());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (g * window[i]) * out[i];
    return out;
}

// No size checks here: row and scaled_window must each hold plan.size() values. Since
// scaled_window[i] is the float product g x window[i], the results match synthesize_frame bit for
// bit.
void synthesize_frame_in_place(float* row, const DctIv& plan, const float* scaled_window) {
    plan.run(row);
    const std::size_t n = plan.size();
    for (std::size_t i = 0; i < n; ++i) row[i] = scaled_window[i] * row[i];
}

void synthesize_rows(DecodedRows& rows, const QibFile& record) {
    const DecodeLayout& layout = rows.layout;
    // Nothing to synthesise, so the plan, window and tables are never built.
    if (layout.synth_rows == 0) return;
    const std::uint64_t n = layout.bins;

    // One divisor table per curve, read by every task and written by none.
    const std::vector<float> mid_divisors = bin_divisors(record.weight_mid, n);
    const std::vector<float> side_divisors = bin_divisors(record.weight_side, n);
    const Dequantizer dequantizer(record.scale);

    // The plan and the windows are shared by all tasks, which synthesize_frame_in_place allows for
    // distinct rows.
    const DctIv plan(n);
    const float g = transform_scale(n);
    const std::vector<float> window = sine_window(n);
    std::vector<float> scaled_window(n);
    // Computed once, so each row costs one multiply per sample.
    for (std::uint64_t i = 0; i < n; ++i) scaled_window[i] = g * window[i];

    const bool mid_side = record.is_mid_side;
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, layout.synth_rows),
                      [&](const tbb::blocked_range<std::uint64_t>& range) {
                          for (std::uint64_t r = range.begin(); r < range.end(); ++r) {
                              // Rows go frame by frame with the channels consecutive, so in a
                              // mid/side record odd rows take the side curve and even rows the mid
                              // curve.
                              const float* divisors =
                                  (mid_side && r % 2 == 1) ? side_divisors.data() : mid_divisors.data();
                              float* row = rows.row(r);
                              // Reads each int32 and writes its float to the same address, the one
                              // aliasing Dequantizer::run allows; each value is read before its
                              // slot is overwritten.
                              dequantizer.run(reinterpret_cast<const std::int32_t*>(row), divisors,
                                              n, row);
                              synthesize_frame_in_place(row, plan, scaled_window.data());
                          }
                      });
}

// ---- Stage 3 ----

void apply_de_emphasis(std::span<float> samples, std::uint16_t channels, float coef) {
    if (channels == 0) abnormal_end("de-emphasis of a buffer without channels");
    // Only whole frames are filtered; a trailing partial frame is left unchanged.
    const std::size_t frames = samples.size() / channels;
    for (std::size_t c = 0; c < channels; ++c) {
        // Each channel's recurrence starts from rest, the same state a new OutputFilters starts
        // from.
        float y = 0.0f;
        for (std::size_t f = 0; f < frames; ++f) {
            float& x = samples[f * channels + c];
            y = y * coef + x;
            x = y;
        }
    }
}

void apply_dc_blocker(std::span<float> samples, std::uint16_t channels) {
    if (channels == 0) abnormal_end("DC blocker on a buffer without channels");
    for (std::size_t c = 0; c < channels; ++c) {
        float xp = 0.0f;
        float yp = 0.0f;
        // Unlike de-emphasis, this walks every index of the channel, including any in a trailing
        // partial frame.
        for (std::size_t i = c; i < samples.size(); i += channels) {
            const float x = samples[i];
            // Example from rest with a constant input of 1: the outputs are 1, then 0.9995, then
            // 0.99900025, falling toward 0.
            const float y = yp * kDcPole + (x - xp);
            samples[i] = y;
            xp = x;
            yp = y;
        }
    }
}

namespace {

// Both comparisons are false for NaN, so NaN passes through unchanged.
inline float clamp_sample(float v) {
    if (v > 1.0f) return 1.0f;
    if (v < -1.0f) return -1.0f;
    return v;
}

}  // namespace

void clamp_samples(std::span<float> samples) {
    for (float& v : samples) v = clamp_sample(v);
}

OutputFilters::OutputFilters(std::uint16_t channels, float pre_emphasis_coef)
    : channels_(channels),
      coef_(pre_emphasis_coef),
      emphasis_y_(channels, 0.0f),
      dc_x_(channels, 0.0f),
      dc_y_(channels, 0.0f) {
    if (channels == 0) abnormal_end("output filters without channels");
}

void OutputFilters::run(const float* in, float* out, std::size_t frames) {
    const float coef = coef_;
    // The two-channel path keeps all six states in locals; its per-sample operations are those of
    // the general loop, so both paths give the same samples.
    if (channels_ == 2) {
        // Both channels in one loop: four independent recurrences in flight.
        float e0 = emphasis_y_[0], e1 = emphasis_y_[1];
        float x0 = dc_x_[0], x1 = dc_x_[1];
        float y0 = dc_y_[0], y1 = dc_y_[1];
        for (std::size_t f = 0; f < frames; ++f) {
            e0 = e0 * coef + in[2 * f];
            e1 = e1 * coef + in[2 * f + 1];
            const float d0 = y0 * kDcPole + (e0 - x0);
            const float d1 = y1 * kDcPole + (e1 - x1);
            x0 = e0;
            x1 = e1;
            y0 = d0;
            y1 = d1;
            out[2 * f] = clamp_sample(d0);
            out[2 * f + 1] = clamp_sample(d1);
        }
        // The states are saved, so the next call continues each recurrence where this one stopped.
        emphasis_y_ = {e0, e1};
        dc_x_ = {x0, x1};
        dc_y_ = {y0, y1};
        return;
    }
    const std::size_t channels = channels_;
    // Channels share no state, so they can be filtered one after another; in may equal out,
    // because each index is read before it is written.
    for (std::size_t c = 0; c < channels; ++c) {
        float e = emphasis_y_[c], xp = dc_x_[c], yp = dc_y_[c];
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t i = f * channels + c;
            e = e * coef + in[i];
            const float y = yp * kDcPole + (e - xp);
            xp = e;
            yp = y;
            out[i] = clamp_sample(y);
        }
        emphasis_y_[c] = e;
        dc_x_[c] = xp;
        dc_y_[c] = yp;
    }
}

void assemble_output(DecodedRows rows, const QibFile& record, const SampleSink& sink) {
    const DecodeLayout layout = rows.layout;
    const std::uint64_t channels = layout.channels;
    const std::uint64_t frames = layout.needed_frames;
    // With no output frames the sink is never called.
    if (frames == 0) return;

    // Chunks start at even frames, so every mid/side pair lies inside one.
    std::uint64_t chunk_frames = std::max<std::uint64_t>(2, kChunkSamples / channels);
    // Rounds an odd count up to an even one. Example: 5 channels give 32768 / 5 = 6553 frames,
    // rounded to 6554; 2 channels give 16384.
    chunk_frames += chunk_frames % 2;
    // Ceiling division, so the last stretch may be shorter than the others.
    const std::uint64_t chunk_count = (frames + chunk_frames - 1) / chunk_frames;

    const OverlapAdd overlap{rows, channels, layout.hop, layout.bins};
    // Only the last, in-order stage touches the filter states, so each recurrence runs over the
    // stretches in sequence.
    OutputFilters filters(record.channels, record.pre_emphasis_coef);
    const bool mid_side = record.is_mid_side;
    // Mid/side pairing stops at total_frames x channels samples, even where a stretch runs
    // further.
    const std::uint64_t total_samples = layout.total_frames * channels;
    // Samples still owed to the sink; once it reaches 0, later stretches are neither filtered nor
    // sent.
    std::uint64_t unsent = layout.kept_samples;

    // Stretches in flight share a ring of scratch buffers: stretch i uses
    // slot i mod tokens, free again by then because stretches leave the
    // pipeline in order and at most `tokens` are in flight.
    const std::size_t tokens = 4 * static_cast<std::size_t>(tbb::info::default_concurrency());
    const std::uint64_t slot_samples = chunk_frames * channels;
    // One slot of chunk_frames x channels floats per token.
    PageBuffer scratch(tokens * slot_samples * sizeof(float));

    struct Chunk {
        std::uint64_t t0 = 0, t1 = 0;
        float* samples = nullptr;
    };
    std::uint64_t next = 0;
    std::uint64_t released = 0;
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, Chunk>(tbb::filter_mode::serial_in_order,
                                      [&](tbb::flow_control& control) {
                                          Chunk chunk;
                                          // Stops after chunk_count stretches; the empty Chunk
                                          // returned here is not passed on.
                                          if (next == chunk_count) {
                                              control.stop();
                                              return chunk;
                                          }
                                          chunk.t0 = next * chunk_frames;
                                          chunk.t1 = std::min(frames, chunk.t0 + chunk_frames);
                                          // Example with 8 tokens: stretches 0 and 8 share a slot,
                                          // and stretch 0 has left the pipeline before stretch 8
                                          // enters it.
                                          chunk.samples = reinterpret_cast<float*>(scratch.data()) +
                                                          (next % tokens) * slot_samples;
                                          ++next;
                                          return chunk;
                                      }) &
            tbb::make_filter<Chunk, Chunk>(tbb::filter_mode::parallel,
                                           [&](Chunk chunk) {
                                               // n counts samples, not frames.
                                               const std::uint64_t n = (chunk.t1 - chunk.t0) * channels;
                                               // Runs in parallel on different stretches; each
                                               // writes only its own slot and reads only rows that
                                               // have not been released.
                                               overlap.run(chunk.t0, chunk.t1, chunk.samples);
                                               if (mid_side) {
                                                   // The buffer's last sample stays alone when T is odd.
                                                   const std::uint64_t begin = chunk.t0 * channels;
                                                   const std::uint64_t count =
                                                       std::min(n, total_samples - begin);
                                                   restore_left_right(chunk.samples, count);
                                               }
                                               return chunk;
                                           }) &
            tbb::make_filter<Chunk, void>(tbb::filter_mode::serial_in_order, [&](Chunk chunk) {
                float* src = chunk.samples;
                std::uint64_t t = chunk.t0;
                // Leading frames run through the filters to set their states but are never sent to
                // the sink.
                if (t < layout.lead_frames) {
                    const std::uint64_t lead_end = std::min(chunk.t1, layout.lead_frames);
                    filters.run(src, src, lead_end - t);
                    src += (lead_end - t) * channels;
                    t = lead_end;
                }
                // The sink gets at most unsent samples, so the stretch that crosses kept_samples
                // is cut short.
                if (t < chunk.t1 && unsent > 0) {
                    filters.run(src, src, chunk.t1 - t);
                    const std::uint64_t n = std::min(unsent, (chunk.t1 - t) * channels);
                    sink(std::span<const float>(src, n));
                    unsent -= n;
                }
                // Rows that end at or before t1 are not read again.
                if (chunk.t1 >= layout.bins) {
                    // Frames with f x hop + bins <= t1 are finished: with bins 2048, hop 1024 and
                    // t1 4096 that is (4096 - 2048) / 1024 + 1 = 3 frames.
                    const std::uint64_t done_frames = (chunk.t1 - layout.bins) / layout.hop + 1;
                    // Capped at synth_rows, the only rows that were synthesised.
                    const std::uint64_t done_rows = std::min(done_frames * channels, layout.synth_rows);
                    const std::uint64_t done_bytes = done_rows * layout.bins * 4;
                    // Releases only after another 16 MiB is finished, always as a prefix measured
                    // from the start of the buffer.
                    if (done_bytes >= released + kReleaseStepBytes) {
                        rows.storage.release_prefix(done_bytes);
                        released = done_bytes;
                    }
                }
            }));
}

PcmBuffer assemble_output(DecodedRows rows, const QibFile& record) {
    PcmBuffer pcm;
    pcm.rate = record.rate;
    pcm.channels = record.channels;
    std::vector<float>& out = pcm.samples;
    // kept_samples is exactly the count the sink delivers, so appending never reallocates.
    out.reserve(rows.layout.kept_samples);
    advise_large_pages(out.data(), out.capacity() * sizeof(float));
    assemble_output(std::move(rows), record,
                    [&](std::span<const float> samples) { out.insert(out.end(), samples.begin(), samples.end()); });
    return pcm;
}

std::optional<PcmBuffer> decode_samples(const QibFile& record, const DecodeLimits& limits) {
    // Each step returns nullopt when it fails, and the later steps are skipped.
    std::optional<DecodeLayout> layout = check_record(record, limits);
    if (!layout) return std::nullopt;
    std::optional<DecodedRows> rows = unpack_rows(record, *layout);
    if (!rows) return std::nullopt;
    synthesize_rows(*rows, record);
    // rows is moved in, so its storage goes back to the system as the output grows.
    return assemble_output(std::move(*rows), record);
}

}  // namespace qib
