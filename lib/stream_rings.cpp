#include "lib/stream_rings.h"

namespace qib {

StreamRings::StreamRings(const DecodeLayout& layout)
    : layout_(layout), plan_(layout.plan), channels_(layout.channels), stride_(layout.bins * layout.channels) {
    if (plan_.batches == 0) return;
    // A payload unpacked whole runs batch after batch through one output
    // slot; its rows land straight in their slots, which lie in payload
    // order then, and every page is about to be written.
    const bool whole = plan_.whole_at_start;
    output_slots_ = whole ? 1 : plan_.tokens;
    output_ = PageBuffer(output_slots_ * plan_.out_slot_samples * sizeof(float), whole);
    if (plan_.row_batches == 0) return;
    rows_ = PageBuffer(std::max(plan_.row_slots * plan_.slot_values, whole ? layout.row_values() : 0) * 4, whole);
    if (plan_.carries) carries_ = PageBuffer(plan_.row_slots * stride_ * 4, whole);
}

std::span<std::uint8_t> StreamRings::all_rows() const {
    return {reinterpret_cast<std::uint8_t*>(rows_.data()), layout_.row_values() * 4};
}

void StreamRings::give_each_batch_in_flight_an_output_slot() {
    output_slots_ = plan_.tokens;
    output_ = PageBuffer(output_slots_ * plan_.out_slot_samples * sizeof(float));
}

}  // namespace qib
