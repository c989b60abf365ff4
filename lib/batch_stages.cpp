/*
 * Does the work of each stage on one batch. The row values of batch b sit in rings_.slot(b) as
 * unsigned values; they are undone there, then turned in place into dequantised, windowed frames,
 * and overlap_add sums those rows into rings_.output_slot(b). running_carry_, filters_ and unsent_
 * change from batch to batch, so pass_carry and filter must see the batches in order. The other
 * stages touch only their own batch's slots.
 */
#include "lib/batch_stages.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "lib/transform.h"

namespace qib {

namespace {

// Mid/side to left/right on a stretch that starts at an even buffer position; `count` may be
// odd only for the last stretch of the buffer.
void restore_left_right(float* b, std::uint64_t count) {
    // Each pair (m, s) becomes (m + s, m - s). Stepping by 2 from i = 1 leaves a final lone sample
    // untouched, so a count of 5 converts positions 0..3 and keeps position 4.
    for (std::uint64_t i = 1; i < count; i += 2) {
        const float m = b[i - 1];
        const float s = b[i];
        b[i - 1] = m + s;
        b[i] = m - s;
    }
}

}  // namespace

BatchStages::BatchStages(const QibFile& record, const DecodeLayout& layout, const DecodeVariant& variant,
                         const StreamRings& rings, RowUnpacker& unpacker)
    : record_(record),
      layout_(layout),
      plan_(layout.plan),
      rings_(rings),
      unpacker_(unpacker),
      channels_(layout.channels),
      bins_(layout.bins),
      stride_(layout.bins * layout.channels),
      dequantizer_(record.scale),
      filters_(record.channels, record.pre_emphasis_coef),
      unsent_(layout.kept_samples) {
    // With no row batches, nothing past the initialisers is built: the divisors and window stay
    // empty and transform_ stays null.
    if (plan_.row_batches == 0) return;
    // An empty running_carry_ is how pass_carry and synthesize know the plan has no carry.
    if (plan_.carries) running_carry_.assign(stride_, 0);
    mid_divisors_ = bin_divisors(record.weight_mid, bins_);
    side_divisors_ = bin_divisors(record.weight_side, bins_);
    transform_ = std::make_unique<DctIv>(bins_);
    const bool f32 = variant.single_precision_window;
    const float g = f32 ? transform_scale_f32(bins_) : transform_scale(bins_);
    const std::vector<float> window = f32 ? sine_window_f32(bins_) : sine_window(bins_);
    scaled_window_.resize(bins_);
    // The transform scale is folded into the window once here, so no batch applies it separately.
    for (std::uint64_t i = 0; i < bins_; ++i) scaled_window_[i] = g * window[i];
}

void BatchStages::deliver_to(const SampleSink& sink) { samples_ = &sink; }

void BatchStages::deliver_to(const SampleEncoding& encoding, const EncodedSink& sink) {
    encoding_ = &encoding;
    bytes_ = &sink;
    // Pages are taken at once where the one slot is about to be written.
    const std::uint64_t slots = rings_.output_slots();
    encoded_ = PageBuffer(slots * plan_.out_slot_samples * encoding.bytes_per_sample, slots == 1);
}

void BatchStages::undo_deltas(Batch& batch) {
    const std::uint64_t b = batch.index;
    // A batch without rows has nothing to undo. Otherwise its rows times bins values are undone
    // with a stride of one frame of rows.
    if (rings_.end_row(b) == rings_.first_row(b)) return;
    undo_frame_deltas(rings_.slot(b), (rings_.end_row(b) - rings_.first_row(b)) * bins_, stride_);
}

void BatchStages::pass_carry(Batch& batch) {
    const std::uint64_t b = batch.index;
    if (running_carry_.empty()) return;
    const std::uint64_t n = (rings_.end_row(b) - rings_.first_row(b)) * bins_;
    if (n == 0) return;
    // The batch gets the carry as it stood before it (stride_ values of 4 bytes each). Only
    // afterwards is the batch's own last frame added into the running carry for later batches.
    std::memcpy(rings_.carry(b), running_carry_.data(), stride_ * 4);
    // Only the last batch can end inside a frame, and no carry follows it.
    if (n % stride_ == 0) add_values(running_carry_.data(), rings_.slot(b) + n - stride_, stride_);
}

void BatchStages::synthesize(Batch& batch) {
    const std::uint64_t b = batch.index;
    const std::uint64_t r0 = rings_.first_row(b);
    const std::uint64_t r1 = rings_.end_row(b);
    const bool mid_side = record_.is_mid_side;
    // Batch 0 has no frame before it, so no carry is added to it. Row r takes the carry slice of
    // channel r % channels_.
    const bool joined = !running_carry_.empty() && b > 0;
    for (std::uint64_t r = r0; r < r1; ++r) {
        std::uint32_t* values = rings_.slot(b) + (r - r0) * bins_;
        if (joined) add_values(values, rings_.carry(b) + (r % channels_) * bins_, bins_);
        const float* divisors = (mid_side && r % 2 == 1) ? side_divisors_.data() : mid_divisors_.data();
        // Dequantising and synthesis write into the same memory, so from here on the slot holds
        // floats.
        float* row_out = reinterpret_cast<float*>(values);
        dequantizer_.run(reinterpret_cast<const std::int32_t*>(values), divisors, bins_, row_out);
        synthesize_frame_in_place(row_out, *transform_, scaled_window_.data());
    }
}

// Output frames [t0, t1) of the batch.
void BatchStages::overlap_add(Batch& batch) {
    const std::uint64_t b = batch.index;
    const std::uint64_t channels = channels_;
    const std::uint64_t hop = layout_.hop;
    const std::uint64_t t0 = b * plan_.batch_output;
    const std::uint64_t t1 = std::min(t0 + plan_.batch_output, layout_.needed_frames);
    float* out = rings_.output_slot(b);
    std::fill(out, out + (t1 - t0) * channels, 0.0f);
    const std::uint64_t length = bins_;
    const std::uint64_t synth_rows = layout_.synth_rows;
    // Frame f covers [f * hop, f * hop + length), and first is the lowest f that ends after t0.
    // For example, t0 = 4096, length 2048 and hop 1024 give 3, because frame 2 ends exactly at
    // 4096.
    const std::uint64_t first = t0 >= length ? (t0 - length) / hop + 1 : 0;
    const std::uint64_t last = (t1 + hop - 1) / hop;  // frames f with f x hop < t1
    for (std::uint64_t f = first; f < last; ++f) {
        const std::uint64_t row0 = f * channels;
        // Rows grow with f, so once a frame's first row is past the synthesised rows, every later
        // frame is too.
        if (row0 >= synth_rows) break;
        const std::uint64_t frame_start = f * hop;
        const std::uint64_t k0 = std::max(t0, frame_start) - frame_start;
        const std::uint64_t k1 = std::min(t1, frame_start + length) - frame_start;
        if (k0 >= k1) continue;
        float* dst = out + (frame_start + k0 - t0) * channels;
        // Stereo with both rows present takes the paired loop. Otherwise, channels whose row is
        // missing are skipped.
        if (channels == 2 && row0 + 1 < synth_rows) {
            const float* x = rings_.row(row0) + k0;
            const float* y = rings_.row(row0 + 1) + k0;
            for (std::uint64_t k = 0; k < k1 - k0; ++k) {
                dst[2 * k] = x[k] + dst[2 * k];
                dst[2 * k + 1] = y[k] + dst[2 * k + 1];
            }
            continue;
        }
        for (std::uint64_t c = 0; c < channels && row0 + c < synth_rows; ++c) {
            const float* src = rings_.row(row0 + c) + k0;
            float* d = dst + c;
            for (std::uint64_t k = 0; k < k1 - k0; ++k) d[k * channels] = src[k] + d[k * channels];
        }
    }
    if (record_.is_mid_side) {
        // The buffer's last sample stays alone when its length is odd.
        const std::uint64_t begin = t0 * channels;
        const std::uint64_t total = layout_.total_frames * channels;
        // The count is clipped at total_frames, so samples past the signal's end are not
        // converted.
        restore_left_right(out, std::min((t1 - t0) * channels, total - begin));
    }
}

void BatchStages::filter(Batch& batch) {
    const std::uint64_t t0 = batch.index * plan_.batch_output;
    const std::uint64_t t1 = std::min(t0 + plan_.batch_output, layout_.needed_frames);
    float* samples = rings_.output_slot(batch.index);
    filters_.run(samples, samples, t1 - t0);
    // Frames before lead_frames still pass through the filters but are never sent, and unsent_
    // caps the total at kept_samples. For example, with lead_frames 1024, batch_output 4096 and
    // two channels, batch 0 sends frames 1024..4095, which is 6144 samples.
    const std::uint64_t from = std::max(t0, layout_.lead_frames);
    if (from < t1 && unsent_ > 0) {
        batch.send = samples + (from - t0) * channels_;
        batch.send_count = std::min(unsent_, (t1 - from) * channels_);
        unsent_ -= batch.send_count;
    }
    // The unpacker may now reuse the row slots of this batch and of every batch before it.
    unpacker_.release_slots_before(batch.index + 1);
    if (batch_count_ != nullptr) batch_count_->fetch_add(1, std::memory_order_relaxed);
}

std::byte* BatchStages::encoded_slot(std::uint64_t b) const {
    // Batch b uses encoded slot b % output_slots; each slot holds out_slot_samples samples of
    // bytes_per_sample bytes.
    return encoded_.data() + (b % rings_.output_slots()) * plan_.out_slot_samples * encoding_->bytes_per_sample;
}

void BatchStages::encode(Batch& batch) {
    if (encoding_ == nullptr || batch.send_count == 0) return;
    encoding_->encode(std::span<const float>(batch.send, batch.send_count), encoded_slot(batch.index));
}

void BatchStages::send(Batch& batch) {
    if (batch.send_count == 0) return;
    // A sample sink, when set, takes the floats. Otherwise the bytes that encode wrote into the
    // batch's slot go out.
    if (samples_ != nullptr) {
        (*samples_)(std::span<const float>(batch.send, batch.send_count));
        return;
    }
    const std::uint64_t count = batch.send_count * encoding_->bytes_per_sample;
    (*bytes_)(std::span<const std::byte>(encoded_slot(batch.index), count));
}

}  // namespace qib
