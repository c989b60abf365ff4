// The stages a batch of a decode stream passes through, and their order,
// written once in `kBatchStages`:
//   deltas        frame deltas undone inside the batch, then joined to the
//                 batches before it through a carry of one frame
//   synthesis     dequantise, inverse DCT-IV and window
//   overlap-add   the batch's stretch of output, with mid/side
//   filters       de-emphasis, DC blocker and clamp
//   encoding      for a byte sink: samples to the sink's format
//   sink          the finished samples or bytes
// The stream runs the list on the worker pool, the stages marked
// `batch_order` on one batch at a time in batch order and the others on
// several batches side by side; or batch after batch on one thread. The
// samples come out the same either way: each is computed with the same
// operations in the same order as in a sequential run.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/decoder.h"
#include "lib/output_filters.h"
#include "lib/page_buffer.h"
#include "lib/qib_format.h"
#include "lib/record_checks.h"
#include "lib/row_unpacker.h"
#include "lib/stream_rings.h"
#include "lib/synthesis.h"

namespace qib {

// One batch on its way through the stages.
struct Batch {
    std::uint64_t index = 0;
    const float* send = nullptr;  // the samples for the sink, after filtering
    std::uint64_t send_count = 0;
};

// Time spent in each stage, summed over all threads, in nanoseconds.
struct StageClocks {
    std::atomic<std::int64_t> deltas{0}, synthesis{0}, overlap_add{0}, filters{0}, encoding{0}, sink{0};
};

// The work of each stage on one batch. A stage marked `batch_order` in
// `kBatchStages` must see the batches one at a time in order; the others
// may run on distinct batches side by side.
class BatchStages {
public:
    // Everything given must outlive the stages; `unpacker` learns from
    // the filters which row slots are free again.
    BatchStages(const QibFile& record, const DecodeLayout& layout, const DecodeVariant& variant,
                const StreamRings& rings, RowUnpacker& unpacker);

    // Where finished batches go: one of the two, before the first batch.
    void deliver_to(const SampleSink& sink);
    // The samples encoded side by side, the bytes to the sink in order.
    void deliver_to(const SampleEncoding& encoding, const EncodedSink& sink);
    // Adds one to `*batches` for every batch filtered.
    void count_batches_in(std::atomic<std::uint64_t>* batches) { batch_count_ = batches; }

    void undo_deltas(Batch& batch);
    // Hands the batch the undone values of the frame before it, and moves
    // the carry on past it.
    void pass_carry(Batch& batch);
    void synthesize(Batch& batch);
    // Nothing to do: what matters is that once a batch is past it, every
    // earlier batch has its rows synthesised, as the overlap-add needs.
    void wait_for_earlier_synthesis(Batch&) {}
    // Every position built as row + (... + (row + 0.0)) in row order,
    // exactly as adding the rows one after the other into a zeroed buffer;
    // then mid/side.
    void overlap_add(Batch& batch);
    // Filters the batch's output and sets what of it the sink gets (the
    // leading hop is filtered but not kept). The rows the batch read are
    // free afterwards.
    void filter(Batch& batch);
    void encode(Batch& batch);
    void send(Batch& batch);

    StageClocks clocks;

private:
    std::byte* encoded_slot(std::uint64_t b) const;

    const QibFile& record_;
    const DecodeLayout& layout_;
    const StreamPlan& plan_;
    const StreamRings& rings_;
    RowUnpacker& unpacker_;
    std::uint64_t channels_ = 0;
    std::uint64_t bins_ = 0;
    std::uint64_t stride_ = 0;  // values of one frame of rows: bins x channels

    // Synthesis, shared read-only by all batches once built.
    std::vector<float> mid_divisors_, side_divisors_;
    Dequantizer dequantizer_;
    std::unique_ptr<DctIv> transform_;
    std::vector<float> scaled_window_;

    // In batch order.
    std::vector<std::uint32_t> running_carry_;  // the last frame undone so far
    OutputFilters filters_;
    std::uint64_t unsent_ = 0;
    std::atomic<std::uint64_t>* batch_count_ = nullptr;

    // Where the batches go.
    const SampleSink* samples_ = nullptr;
    const SampleEncoding* encoding_ = nullptr;
    const EncodedSink* bytes_ = nullptr;
    PageBuffer encoded_;  // one slot per output slot
};

// How a stage sees the batches.
enum class StageOrder {
    side_by_side,  // several batches at once, in any order
    batch_order,   // one batch at a time, in batch order
};

struct BatchStage {
    StageOrder order;
    void (BatchStages::*run)(Batch&);
    std::atomic<std::int64_t> StageClocks::*clock;  // null: not timed
};

inline constexpr std::array<BatchStage, 8> kBatchStages{{
    {StageOrder::side_by_side, &BatchStages::undo_deltas, &StageClocks::deltas},
    {StageOrder::batch_order, &BatchStages::pass_carry, &StageClocks::deltas},
    {StageOrder::side_by_side, &BatchStages::synthesize, &StageClocks::synthesis},
    {StageOrder::batch_order, &BatchStages::wait_for_earlier_synthesis, nullptr},
    {StageOrder::side_by_side, &BatchStages::overlap_add, &StageClocks::overlap_add},
    {StageOrder::batch_order, &BatchStages::filter, &StageClocks::filters},
    {StageOrder::side_by_side, &BatchStages::encode, &StageClocks::encoding},
    {StageOrder::batch_order, &BatchStages::send, &StageClocks::sink},
}};

// Runs `stage` of `stages` on `batch`, adding the time to its clock.
inline void run_stage(const BatchStage& stage, BatchStages& stages, Batch& batch) {
    if (stage.clock == nullptr) {
        (stages.*stage.run)(batch);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    (stages.*stage.run)(batch);
    const auto spent = std::chrono::steady_clock::now() - start;
    stages.clocks.*stage.clock += std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
}

}  // namespace qib
