// The buffers a decode stream works in, and where each batch's data lies in
// them: a ring of row slots, batch b's rows in slot b mod row_slots, each
// with the frame of values carried into the batch from those before it;
// and a ring of output slots, batch b's output in slot b mod output_slots.
// Sized by the layout's plan, which the memory check counted. Which thread
// may touch a slot when is for the stream to order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "lib/page_buffer.h"
#include "lib/record_checks.h"

namespace qib {

class StreamRings {
public:
    // `layout` must outlive the rings.
    explicit StreamRings(const DecodeLayout& layout);

    // Rows [first_row(b), end_row(b)) belong to batch b.
    std::uint64_t first_row(std::uint64_t b) const {
        return std::min(b * plan_.batch_frames * channels_, layout_.synth_rows);
    }
    std::uint64_t end_row(std::uint64_t b) const { return first_row(b + 1); }

    // Batch b's rows: unpacked, their deltas undone, then synthesised in place.
    std::uint32_t* slot(std::uint64_t b) const {
        return reinterpret_cast<std::uint32_t*>(rows_.data()) + (b % plan_.row_slots) * plan_.slot_values;
    }
    // The undone values of the frame before batch b: one frame of rows.
    std::uint32_t* carry(std::uint64_t b) const {
        return reinterpret_cast<std::uint32_t*>(carries_.data()) + (b % plan_.row_slots) * stride_;
    }
    // Synthesised row r, in the slot of its batch.
    const float* row(std::uint64_t r) const {
        const std::uint64_t b = r / channels_ / plan_.batch_frames;
        return reinterpret_cast<const float*>(slot(b)) + (r - first_row(b)) * layout_.bins;
    }
    float* output_slot(std::uint64_t b) const {
        return reinterpret_cast<float*>(output_.data()) + (b % output_slots_) * plan_.out_slot_samples;
    }
    std::uint64_t output_slots() const { return output_slots_; }

    // The bytes of every row of the payload, in payload order: where a
    // payload unpacked whole at the start goes, its batches' slots with it.
    std::span<std::uint8_t> all_rows() const;

    // A payload planned to be unpacked whole at the start but streamed after
    // all: its batches run side by side, each needing an output slot.
    void give_each_batch_in_flight_an_output_slot();

private:
    const DecodeLayout& layout_;
    const StreamPlan& plan_;
    std::uint64_t channels_ = 0;
    std::uint64_t stride_ = 0;  // values of one frame of rows: bins x channels
    PageBuffer rows_;
    PageBuffer carries_;
    PageBuffer output_;
    std::uint64_t output_slots_ = 0;
};

}  // namespace qib
