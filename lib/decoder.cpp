#include "lib/decoder.h"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <array>
#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include "lib/batch_stages.h"
#include "base/invariant.h"
#include "platform/page_memory.h"
#include "lib/row_unpacker.h"
#include "lib/stream_rings.h"

namespace qib {

namespace {

// The order in which the pipeline runs the stages, kept as well through
// atomics of our own: a release when a stage is done with a batch and an
// acquire before the next stage takes it, and the same from batch to batch
// within an in-order stage. oneTBB keeps that order already, out of sight
// of ThreadSanitizer; these make it visible there, so that what the stages,
// the unpacking thread and the caller do in our code is checked like any
// other access. On x86 they are plain loads and stores.
class StageHandoffs {
public:
    static constexpr std::size_t kInput = kBatchStages.size();

    // Called before the pipeline starts, on the thread that runs it.
    explicit StageHandoffs(std::uint64_t tokens) : batches_(static_cast<std::size_t>(tokens)) {
        for (auto& turn : turns_) turn.store(0, std::memory_order_release);
        for (auto& batch : batches_) batch.store(0, std::memory_order_release);
    }

    // Stage `stage` (or the input, kInput) takes batch b.
    void take(std::size_t stage, std::uint64_t b) {
        if (stage == kInput) {
            turns_[kInput].load(std::memory_order_acquire);
            // The batch's output slot, read by the sink for an earlier batch.
            turns_[kBatchStages.size() - 1].load(std::memory_order_acquire);
            return;
        }
        batch(b).load(std::memory_order_acquire);
        if (kBatchStages[stage].order == StageOrder::batch_order) turns_[stage].load(std::memory_order_acquire);
    }

    // Stage `stage` (or the input) is done with batch b.
    void pass(std::size_t stage, std::uint64_t b) {
        if (stage == kInput || kBatchStages[stage].order == StageOrder::batch_order) {
            turns_[stage].store(b + 1, std::memory_order_release);
        }
        batch(b).store(stage, std::memory_order_release);
    }

    // On the thread that ran the pipeline, once it has returned.
    void take_all() {
        for (auto& turn : turns_) turn.load(std::memory_order_acquire);
        for (auto& batch : batches_) batch.load(std::memory_order_acquire);
    }

private:
    std::atomic<std::uint64_t>& batch(std::uint64_t b) { return batches_[b % batches_.size()]; }

    std::vector<std::atomic<std::uint64_t>> batches_;  // one per batch in flight
    std::array<std::atomic<std::uint64_t>, kBatchStages.size() + 1> turns_;
};

// The stages of `kBatchStages` from the I-th on, as pipeline filters.
template <std::size_t I>
auto stage_filters(BatchStages& stages, StageHandoffs& handoffs) {
    constexpr tbb::filter_mode mode = kBatchStages[I].order == StageOrder::batch_order
                                          ? tbb::filter_mode::serial_in_order
                                          : tbb::filter_mode::parallel;
    const auto run = [&stages, &handoffs](Batch& batch) {
        handoffs.take(I, batch.index);
        run_stage(kBatchStages[I], stages, batch);
        handoffs.pass(I, batch.index);
    };
    if constexpr (I + 1 == kBatchStages.size()) {
        return tbb::make_filter<Batch, void>(mode, [run](Batch batch) { run(batch); });
    } else {
        return tbb::make_filter<Batch, Batch>(mode,
                                              [run](Batch batch) {
                                                  run(batch);
                                                  return batch;
                                              }) &
               stage_filters<I + 1>(stages, handoffs);
    }
}

}  // namespace

struct DecodeStream::State {
    const DecodeLayout& layout;
    std::stop_token stop;
    StreamRings rings;
    RowUnpacker unpacker;
    BatchStages stages;
    StageTimes times;

    State(const QibFile& r, const DecodeLayout& l, PayloadReader p, const DecodeVariant& v)
        : layout(l), rings(l), unpacker(l, v, std::move(p), rings, stop), stages(r, l, v, rings, unpacker) {}

    Result<void> outcome() const {
        if (unpacker.failed()) return fail(unpacker.failure());
        return {};
    }

    // Every batch through the stages on the worker pool, as soon as the
    // unpacking has its rows in their slot.
    void run_pipeline() {
        StageHandoffs handoffs(layout.plan.tokens);
        std::uint64_t next = 0;
        const auto input = [&](tbb::flow_control& control) {
            handoffs.take(StageHandoffs::kInput, next);
            const std::uint64_t b = next++;
            if (stop.stop_requested()) unpacker.fail();
            if (unpacker.failed() || !unpacker.wait_for_batch(b) || b == layout.plan.batches) control.stop();
            handoffs.pass(StageHandoffs::kInput, b);
            return Batch{b};
        };
        try {
            tbb::parallel_pipeline(static_cast<std::size_t>(layout.plan.tokens),
                                   tbb::make_filter<void, Batch>(tbb::filter_mode::serial_in_order, input) &
                                       stage_filters<0>(stages, handoffs));
        } catch (...) {
            handoffs.take_all();
            throw;
        }
        handoffs.take_all();
    }

    // The same stages, batch after batch on the calling thread: for a
    // payload unpacked whole at the start, where starting the worker pool
    // would cost more than the work.
    void run_inline() {
        for (std::uint64_t b = 0; b < layout.plan.batches; ++b) {
            if (stop.stop_requested()) {
                unpacker.fail();
                return;
            }
            Batch batch{b};
            for (const BatchStage& stage : kBatchStages) run_stage(stage, stages, batch);
        }
    }

    // The stages, with the unpacking thread where the payload is not
    // unpacked yet.
    Result<void> run() {
        if (unpacker.failed()) return outcome();
        unpacker.run_ahead();
        try {
            if (unpacker.unpacked_whole()) {
                run_inline();
            } else if (layout.plan.batches > 0) {
                // The unpacking thread keeps a core to itself.
                const int workers = tbb::this_task_arena::max_concurrency();
                if (unpacker.running_ahead() && workers > 2) {
                    tbb::task_arena arena(workers - 1);
                    arena.execute([&] { run_pipeline(); });
                } else {
                    run_pipeline();
                }
            }
        } catch (...) {
            unpacker.finish();
            throw;
        }
        unpacker.finish();
        if (unpacker.thrown()) std::rethrow_exception(unpacker.thrown());
        auto seconds = [](const std::atomic<std::int64_t>& ns) { return static_cast<double>(ns.load()) * 1e-9; };
        const StageClocks& c = stages.clocks;
        times = StageTimes{unpacker.seconds(),       seconds(c.deltas),  seconds(c.synthesis),
                           seconds(c.overlap_add),   seconds(c.filters), seconds(c.encoding),
                           seconds(c.sink)};
        return outcome();
    }
};

DecodeStream::DecodeStream(const QibFile& record, const DecodeLayout& layout,
                           const DecodeVariant& variant)
    : DecodeStream(record, layout, PayloadReader(record.data), variant) {}

DecodeStream::DecodeStream(const QibFile& record, const DecodeLayout& layout, PayloadReader payload,
                           const DecodeVariant& variant)
    : state_(std::make_unique<State>(record, layout, std::move(payload), variant)) {}

DecodeStream::~DecodeStream() = default;

Result<void> DecodeStream::start() {
    State& s = *state_;
    if (s.stop.stop_requested()) {
        s.unpacker.fail();
        return s.outcome();
    }
    if (s.layout.plan.whole_at_start) {
        if (s.unpacker.unpack_whole()) return {};
        // Streamed after all: batches in flight side by side need output
        // slots of their own.
        s.rings.give_each_batch_in_flight_an_output_slot();
    }
    s.unpacker.unpack_first();
    return s.outcome();
}

Result<void> DecodeStream::run(const SampleSink& sink) {
    state_->stages.deliver_to(sink);
    return state_->run();
}

Result<void> DecodeStream::run(const SampleEncoding& encoding, const EncodedSink& sink) {
    QIB_INVARIANT(encoding.bytes_per_sample > 0 && encoding.encode != nullptr);
    state_->stages.deliver_to(encoding, sink);
    return state_->run();
}

void DecodeStream::stop_on(std::stop_token stop) { state_->stop = std::move(stop); }

void DecodeStream::count_batches_in(std::atomic<std::uint64_t>& batches) {
    state_->stages.count_batches_in(&batches);
}

const StageTimes& DecodeStream::times() const { return state_->times; }

Result<PcmBuffer> collect_samples(DecodeStream& stream, const QibFile& record, const DecodeLayout& layout) {
    PcmBuffer pcm;
    pcm.rate = record.rate;
    pcm.channels = record.channels;
    std::vector<float>& out = pcm.samples;
    out.reserve(layout.kept_samples);
    advise_large_pages(out.data(), out.capacity() * sizeof(float));
    Result<void> ran = stream.run([&](std::span<const float> samples) {
        out.insert(out.end(), samples.begin(), samples.end());
    });
    if (!ran) return fail(std::move(ran).error());
    return pcm;
}

Result<PcmBuffer> decode_samples(const QibFile& record, const DecodeLimits& limits) {
    Result<DecodeLayout> layout = check_record(record, limits);
    if (!layout) return fail(std::move(layout).error());
    DecodeStream stream(record, *layout);
    if (Result<void> started = stream.start(); !started) return fail(std::move(started).error());
    return collect_samples(stream, record, *layout);
}

}  // namespace qib
