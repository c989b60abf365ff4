#include "decoder.h"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "invariant.h"
#include "output_filters.h"
#include "page_buffer.h"
#include "platform/page_memory.h"
#include "synthesis.h"
#include "zstd_unpack.h"

namespace qib {

namespace {

// Unpacked values past the ones that are heard go through a buffer of this
// size: they are only checked to be there.
constexpr std::size_t kDrainBytes = std::size_t{1} << 17;

// Mid/side to left/right on a stretch that starts at an even buffer position; `count` may be
// odd only for the last stretch of the buffer.
void restore_left_right(float* b, std::uint64_t count) {
    for (std::uint64_t i = 1; i < count; i += 2) {
        const float m = b[i - 1];
        const float s = b[i];
        b[i - 1] = m + s;
        b[i] = m - s;
    }
}

std::int64_t nanoseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

// ---- The stream ----

struct DecodeStream::State {
    const QibFile& record;
    const DecodeLayout& layout;
    DecodeVariant variant;
    const StreamPlan& plan;
    std::uint64_t channels = 0;
    std::uint64_t bins = 0;
    std::uint64_t hop = 0;
    std::uint64_t stride = 0;  // values of one frame of rows: bins x channels

    // Row slot of batch b: b mod row_slots; output slot: b mod tokens.
    PageBuffer rows;
    PageBuffer carries;  // per row slot: the values of the frame before the batch
    std::vector<std::uint32_t> running_carry;
    PageBuffer output;
    std::uint64_t out_slots = 0;
    std::vector<std::uint8_t> drain;

    // Unpacking runs on a thread of its own, ahead of the pipeline: zstd is
    // the longest stage and cannot be split, so it should never wait for a
    // free worker. It announces unpacked batches through `ready`
    // (kEverything once the payload has been unpacked to its last row's
    // value or found damaged); the pipeline announces through `finished` the
    // batches whose rows are no longer read, so that their slots can be
    // reused.
    static constexpr std::uint64_t kEverything = std::numeric_limits<std::uint64_t>::max();
    PayloadReader payload;
    ZstdUnpacker unpacker;
    std::uint64_t unpacked = 0;  // batches unpacked so far
    bool drained = false;
    bool unpacked_at_start = false;  // whole, by `unpack_whole`: the batches run on the calling thread
    std::atomic<std::uint64_t> ready{0};
    std::atomic<std::uint64_t> finished{0};
    std::atomic<bool> failed{false};
    // Why unpacking failed; read once the unpacking thread has ended.
    std::optional<Error> unpack_failure;
    std::exception_ptr unpack_error;
    std::stop_token stop;  // checked once per batch and per stretch of unpacking
    std::atomic<std::uint64_t>* batch_count = nullptr;

    // Synthesis, shared read-only by all tasks once built.
    std::vector<float> mid_divisors, side_divisors;
    Dequantizer dequantizer;
    std::unique_ptr<DctIv> transform;
    std::vector<float> scaled_window;

    std::atomic<std::int64_t> ns_unpack{0}, ns_deltas{0}, ns_synthesis{0}, ns_overlap{0},
        ns_filters{0}, ns_encode{0}, ns_sink{0};
    StageTimes times;

    State(const QibFile& r, const DecodeLayout& l, PayloadReader p, const DecodeVariant& v)
        : record(r),
          layout(l),
          variant(v),
          plan(l.plan),
          payload(std::move(p)),
          unpacker(payload),
          dequantizer(r.scale) {
        channels = l.channels;
        bins = l.bins;
        hop = l.hop;
        stride = bins * channels;
        unpacker.expect_at_most((v.unpack_heard_rows_only ? l.synth_rows : l.rows) * l.bins * 4);
        if (plan.batches == 0) return;
        // A payload unpacked whole runs batch after batch through one output
        // slot; its rows land straight in their slots, which lie in payload
        // order then, and every page is about to be written.
        const bool whole = plan.whole_at_start;
        out_slots = whole ? 1 : plan.tokens;
        output = PageBuffer(out_slots * plan.out_slot_samples * sizeof(float), whole);
        if (plan.row_batches == 0) return;
        rows = PageBuffer(std::max(plan.row_slots * plan.slot_values, whole ? l.row_values() : 0) * 4, whole);
        if (plan.carries) {
            carries = PageBuffer(plan.row_slots * stride * 4, whole);
            running_carry.assign(stride, 0);
        }

        mid_divisors = bin_divisors(record.weight_mid, bins);
        side_divisors = bin_divisors(record.weight_side, bins);
        transform = std::make_unique<DctIv>(bins);
        const bool f32 = variant.single_precision_window;
        const float g = f32 ? transform_scale_f32(bins) : transform_scale(bins);
        const std::vector<float> window = f32 ? sine_window_f32(bins) : sine_window(bins);
        scaled_window.resize(bins);
        for (std::uint64_t i = 0; i < bins; ++i) scaled_window[i] = g * window[i];
    }

    // Rows [first_row(b), end_row(b)) belong to batch b.
    std::uint64_t first_row(std::uint64_t b) const {
        return std::min(b * plan.batch_frames * channels, layout.synth_rows);
    }
    std::uint64_t end_row(std::uint64_t b) const { return first_row(b + 1); }

    std::uint32_t* slot(std::uint64_t b) const {
        return reinterpret_cast<std::uint32_t*>(rows.data()) + (b % plan.row_slots) * plan.slot_values;
    }
    std::uint32_t* carry(std::uint64_t b) const {
        return reinterpret_cast<std::uint32_t*>(carries.data()) + (b % plan.row_slots) * stride;
    }
    const float* row(std::uint64_t r) const {
        const std::uint64_t frame = r / channels;
        const std::uint64_t b = frame / plan.batch_frames;
        return reinterpret_cast<const float*>(slot(b)) + (r - first_row(b)) * bins;
    }
    float* out_slot(std::uint64_t b) const {
        return reinterpret_cast<float*>(output.data()) + (b % out_slots) * plan.out_slot_samples;
    }

    // Missing values past a short payload's end come out as 0 already.
    bool acceptable(const Result<void>& unpacking) const {
        return unpacking || (variant.missing_values_are_zero && unpacking.error().kind == ErrorKind::payload_short);
    }

    // Whether the values came out whole; the failure is kept otherwise.
    bool unpacked_whole(Result<void> unpacking) {
        if (acceptable(unpacking)) return true;
        unpack_failure = std::move(unpacking).error();
        return false;
    }

    // Why a failed stream failed.
    Error failure() const {
        if (stop.stop_requested()) return Error{ErrorKind::stopped, "stopped"};
        return unpack_failure.value_or(Error{ErrorKind::payload_damaged, "the residual payload is damaged"});
    }

    Result<void> outcome() const {
        if (failed) return fail(failure());
        return {};
    }

    bool unpack_batch(std::uint64_t b) {
        const auto start = std::chrono::steady_clock::now();
        bool ok = true;
        const std::uint64_t n = (end_row(b) - first_row(b)) * bins;
        if (n > 0) {
            std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(slot(b)), n * 4);
            ok = unpacked_whole(unpacker.read_exact(bytes));
        }
        unpacked = b + 1;
        ns_unpack += nanoseconds_since(start);
        return ok;
    }

    // All rows x bins values in one pass, without zstd's window, through a
    // reader of its own, straight into the row slots. false when the payload
    // is damaged or short anywhere: the stream then unpacks it batch by batch
    // as usual, so that the damage is found where a long payload's would be.
    bool unpack_whole() {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t bytes = layout.row_values() * 4;
        ZstdUnpacker reader(payload.whole());  // `unpacker` can still start from the front
        const std::span<std::uint8_t> into(reinterpret_cast<std::uint8_t*>(rows.data()), bytes);
        const bool ok = acceptable(reader.read_all_into(into));
        ns_unpack += nanoseconds_since(start);
        if (!ok) {
            // Batches in flight side by side need their own output slots.
            out_slots = plan.tokens;
            output = PageBuffer(out_slots * plan.out_slot_samples * sizeof(float));
            return false;
        }
        unpacked = plan.row_batches;
        drained = true;
        unpacked_at_start = true;
        return true;
    }

    // The values past the synthesised rows, up to rows x bins: unpacked only to
    // make sure the payload holds them, unless the variant skips them.
    bool drain_rest() {
        drained = true;
        if (variant.unpack_heard_rows_only) return true;
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t left = (layout.rows - layout.synth_rows) * bins * 4;
        if (left > 0) drain.resize(std::min<std::uint64_t>(left, kDrainBytes));
        bool ok = true;
        while (ok && left > 0) {
            if (stop.stop_requested()) return false;
            const std::uint64_t n = std::min<std::uint64_t>(left, drain.size());
            ok = unpacked_whole(unpacker.read_exact(std::span<std::uint8_t>(drain.data(), n)));
            left -= n;
        }
        ns_unpack += nanoseconds_since(start);
        return ok;
    }

    // The unpacking thread: every batch after those `start` took, then the
    // values past them.
    void unpack_rest() {
        try {
            for (std::uint64_t b = unpacked; b < plan.row_batches && !failed; ++b) {
                if (stop.stop_requested()) {
                    failed = true;
                    break;
                }
                // Slot b last held batch b - row_slots, which the overlap-add
                // of the `lookback` batches after it reads as well.
                if (b >= plan.row_slots) {
                    const std::uint64_t needed = b - plan.row_slots + plan.lookback + 1;
                    for (std::uint64_t f = finished.load(); f < needed; f = finished.load()) finished.wait(f);
                    if (finished.load() == kEverything) break;  // the pipeline was cancelled
                }
                if (!unpack_batch(b)) {
                    failed = true;
                    break;
                }
                ready.store(b + 1);
                ready.notify_all();
            }
            if (!failed && finished.load() != kEverything && !drained && !drain_rest()) failed = true;
        } catch (...) {
            unpack_error = std::current_exception();
            failed = true;
        }
        ready.store(kEverything);
        ready.notify_all();
    }

    // Waits until batch b is unpacked (b = batches: until the whole payload
    // is);
    // false when the payload turned out damaged.
    bool wait_for_batch(std::uint64_t b) {
        const std::uint64_t want = b < plan.row_batches ? b + 1 : (b < plan.batches ? plan.row_batches : kEverything);
        for (std::uint64_t r = ready.load(); r < want; r = ready.load()) ready.wait(r);
        return !failed;
    }

    // Frame deltas inside batch b.
    void undo_local_deltas(std::uint64_t b) {
        if (end_row(b) == first_row(b)) return;
        const auto start = std::chrono::steady_clock::now();
        undo_frame_deltas(slot(b), (end_row(b) - first_row(b)) * bins, stride);
        ns_deltas += nanoseconds_since(start);
    }

    // In batch order: hands batch b the undone values of the frame before it, and moves
    // the carry on past b.
    void pass_carry(std::uint64_t b) {
        if (running_carry.empty()) return;
        const std::uint64_t n = (end_row(b) - first_row(b)) * bins;
        if (n == 0) return;
        std::memcpy(carry(b), running_carry.data(), stride * 4);
        // Only the last batch can end inside a frame, and no carry follows it.
        if (n % stride == 0) add_values(running_carry.data(), slot(b) + n - stride, stride);
    }

    void synthesize_batch(std::uint64_t b) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t r0 = first_row(b);
        const std::uint64_t r1 = end_row(b);
        const bool mid_side = record.is_mid_side;
        const bool joined = !running_carry.empty() && b > 0;
        for (std::uint64_t r = r0; r < r1; ++r) {
            std::uint32_t* values = slot(b) + (r - r0) * bins;
            if (joined) add_values(values, carry(b) + (r % channels) * bins, bins);
            const float* divisors = (mid_side && r % 2 == 1) ? side_divisors.data() : mid_divisors.data();
            float* row_out = reinterpret_cast<float*>(values);
            dequantizer.run(reinterpret_cast<const std::int32_t*>(values), divisors, bins, row_out);
            synthesize_frame_in_place(row_out, *transform, scaled_window.data());
        }
        ns_synthesis += nanoseconds_since(start);
    }

    // Output frames [t0, t1) of batch b: every position built as
    // row + (... + (row + 0.0)) in row order, exactly as adding the rows one
    // after the other into a zeroed buffer; then mid/side.
    void overlap_add(std::uint64_t b) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t t0 = b * plan.batch_output;
        const std::uint64_t t1 = std::min(t0 + plan.batch_output, layout.needed_frames);
        float* out = out_slot(b);
        std::fill(out, out + (t1 - t0) * channels, 0.0f);
        const std::uint64_t length = bins;
        const std::uint64_t synth_rows = layout.synth_rows;
        const std::uint64_t first = t0 >= length ? (t0 - length) / hop + 1 : 0;
        const std::uint64_t last = (t1 + hop - 1) / hop;  // frames f with f x hop < t1
        for (std::uint64_t f = first; f < last; ++f) {
            const std::uint64_t row0 = f * channels;
            if (row0 >= synth_rows) break;
            const std::uint64_t frame_start = f * hop;
            const std::uint64_t k0 = std::max(t0, frame_start) - frame_start;
            const std::uint64_t k1 = std::min(t1, frame_start + length) - frame_start;
            if (k0 >= k1) continue;
            float* dst = out + (frame_start + k0 - t0) * channels;
            if (channels == 2 && row0 + 1 < synth_rows) {
                const float* x = row(row0) + k0;
                const float* y = row(row0 + 1) + k0;
                for (std::uint64_t k = 0; k < k1 - k0; ++k) {
                    dst[2 * k] = x[k] + dst[2 * k];
                    dst[2 * k + 1] = y[k] + dst[2 * k + 1];
                }
                continue;
            }
            for (std::uint64_t c = 0; c < channels && row0 + c < synth_rows; ++c) {
                const float* src = row(row0 + c) + k0;
                float* d = dst + c;
                for (std::uint64_t k = 0; k < k1 - k0; ++k) d[k * channels] = src[k] + d[k * channels];
            }
        }
        if (record.is_mid_side) {
            // The buffer's last sample stays alone when its length is odd.
            const std::uint64_t begin = t0 * channels;
            const std::uint64_t total = layout.total_frames * channels;
            restore_left_right(out, std::min((t1 - t0) * channels, total - begin));
        }
        ns_overlap += nanoseconds_since(start);
    }
    struct Batch {
        std::uint64_t index = 0;
        const float* send = nullptr;  // the samples for the sink, after filtering
        std::uint64_t send_count = 0;
    };

    // Where finished batches go: samples to a sample sink, or samples
    // encoded on the workers, side by side, and the bytes to a byte sink.
    struct Delivery {
        const SampleSink* samples = nullptr;
        const SampleEncoding* encoding = nullptr;
        const EncodedSink* bytes = nullptr;
        PageBuffer encoded;  // one slot per output slot

        std::byte* encoded_slot(std::uint64_t slot, std::uint64_t slot_samples) const {
            return encoded.data() + slot * slot_samples * encoding->bytes_per_sample;
        }
    };

    Delivery deliver_samples(const SampleSink& sink) const { return Delivery{&sink, nullptr, nullptr, {}}; }
    Delivery deliver_bytes(const SampleEncoding& encoding, const EncodedSink& sink) const {
        // Pages are taken at once where the one slot is about to be written.
        return Delivery{nullptr, &encoding, &sink,
                        PageBuffer(out_slots * plan.out_slot_samples * encoding.bytes_per_sample, out_slots == 1)};
    }

    // Any worker, batches side by side.
    void encode_batch(const Batch& batch, const Delivery& delivery) {
        if (delivery.encoding == nullptr || batch.send_count == 0) return;
        const auto start = std::chrono::steady_clock::now();
        delivery.encoding->encode(std::span<const float>(batch.send, batch.send_count),
                                  delivery.encoded_slot(batch.index % out_slots, plan.out_slot_samples));
        ns_encode += nanoseconds_since(start);
    }

    // In batch order.
    void send_batch(const Batch& batch, const Delivery& delivery) {
        if (batch.send_count == 0) return;
        const auto start = std::chrono::steady_clock::now();
        if (delivery.samples != nullptr) {
            (*delivery.samples)(std::span<const float>(batch.send, batch.send_count));
        } else {
            const std::byte* bytes = delivery.encoded_slot(batch.index % out_slots, plan.out_slot_samples);
            const std::uint64_t count = batch.send_count * delivery.encoding->bytes_per_sample;
            (*delivery.bytes)(std::span<const std::byte>(bytes, count));
        }
        ns_sink += nanoseconds_since(start);
    }

    // Every batch through deltas, synthesis, overlap-add, filters, encoding
    // and sink.
    void run_pipeline(const Delivery& delivery) {
        OutputFilters filters(record.channels, record.pre_emphasis_coef);
        std::uint64_t unsent = layout.kept_samples;
        std::uint64_t next = 0;
        tbb::parallel_pipeline(
            static_cast<std::size_t>(plan.tokens),
            tbb::make_filter<void, Batch>(tbb::filter_mode::serial_in_order,
                                          [&](tbb::flow_control& control) {
                                              const std::uint64_t b = next++;
                                              if (stop.stop_requested()) failed = true;
                                              if (failed || !wait_for_batch(b) || b == plan.batches) {
                                                  control.stop();
                                              }
                                              return Batch{b};
                                          }) &
                tbb::make_filter<Batch, Batch>(tbb::filter_mode::parallel,
                                               [&](Batch batch) {
                                                   undo_local_deltas(batch.index);
                                                   return batch;
                                               }) &
                tbb::make_filter<Batch, Batch>(tbb::filter_mode::serial_in_order,
                                               [&](Batch batch) {
                                                   pass_carry(batch.index);
                                                   return batch;
                                               }) &
                tbb::make_filter<Batch, Batch>(tbb::filter_mode::parallel,
                                               [&](Batch batch) {
                                                   synthesize_batch(batch.index);
                                                   return batch;
                                               }) &
                // Past this point every earlier batch has its rows synthesised.
                tbb::make_filter<Batch, Batch>(tbb::filter_mode::serial_in_order,
                                               [](Batch batch) { return batch; }) &
                tbb::make_filter<Batch, Batch>(tbb::filter_mode::parallel,
                                               [&](Batch batch) {
                                                   overlap_add(batch.index);
                                                   return batch;
                                               }) &
                tbb::make_filter<Batch, Batch>(tbb::filter_mode::serial_in_order,
                                               [&](Batch batch) {
                                                   filter_batch(batch, filters, unsent);
                                                   return batch;
                                               }) &
                tbb::make_filter<Batch, Batch>(tbb::filter_mode::parallel,
                                               [&](Batch batch) {
                                                   encode_batch(batch, delivery);
                                                   return batch;
                                               }) &
                tbb::make_filter<Batch, void>(tbb::filter_mode::serial_in_order,
                                              [&](Batch batch) { send_batch(batch, delivery); }));
    }

    // The same stages, batch after batch on the calling thread: for a
    // payload unpacked whole at the start, where starting the worker pool
    // would cost more than the work.
    void run_inline(const Delivery& delivery) {
        OutputFilters filters(record.channels, record.pre_emphasis_coef);
        std::uint64_t unsent = layout.kept_samples;
        for (std::uint64_t b = 0; b < plan.batches; ++b) {
            if (stop.stop_requested()) {
                failed = true;
                return;
            }
            Batch batch{b};
            undo_local_deltas(b);
            pass_carry(b);
            synthesize_batch(b);
            overlap_add(b);
            filter_batch(batch, filters, unsent);
            encode_batch(batch, delivery);
            send_batch(batch, delivery);
        }
    }

    // Runs the stages for `delivery`, with the unpacking thread where the
    // payload is not unpacked yet.
    Result<void> run(const Delivery& delivery);

    // In batch order: de-emphasis, DC blocker and clamp on the batch's
    // output, and what of it the sink gets (the leading hop is filtered but
    // not kept). The batch's rows and those it read are free afterwards.
    void filter_batch(Batch& batch, OutputFilters& filters, std::uint64_t& unsent) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t t0 = batch.index * plan.batch_output;
        const std::uint64_t t1 = std::min(t0 + plan.batch_output, layout.needed_frames);
        float* samples = out_slot(batch.index);
        filters.run(samples, samples, t1 - t0);
        const std::uint64_t from = std::max(t0, layout.lead_frames);
        if (from < t1 && unsent > 0) {
            batch.send = samples + (from - t0) * channels;
            batch.send_count = std::min(unsent, (t1 - from) * channels);
            unsent -= batch.send_count;
        }
        finished.store(batch.index + 1);
        finished.notify_all();
        if (batch_count != nullptr) batch_count->fetch_add(1, std::memory_order_relaxed);
        ns_filters += nanoseconds_since(start);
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
        s.failed = true;
        return s.outcome();
    }
    if (s.plan.whole_at_start && s.unpack_whole()) {
        s.ready = State::kEverything;
        return {};
    }
    const bool ok = (s.plan.row_batches == 0 || s.unpack_batch(0)) && (s.plan.row_batches > 1 || s.drain_rest());
    s.failed = !ok;
    s.ready = s.drained ? State::kEverything : s.unpacked;
    return s.outcome();
}

Result<void> DecodeStream::State::run(const Delivery& delivery) {
    State& s = *this;
    if (s.failed) return s.outcome();
    std::thread unpacking;
    if (s.ready.load() != State::kEverything) unpacking = std::thread([&s] { s.unpack_rest(); });
    try {
        if (s.unpacked_at_start) {
            s.run_inline(delivery);
        } else if (s.plan.batches > 0) {
            // The unpacking thread keeps a core to itself.
            const int workers = tbb::this_task_arena::max_concurrency();
            if (unpacking.joinable() && workers > 2) {
                tbb::task_arena arena(workers - 1);
                arena.execute([&] { s.run_pipeline(delivery); });
            } else {
                s.run_pipeline(delivery);
            }
        }
    } catch (...) {
        s.finished.store(State::kEverything);
        s.finished.notify_all();
        if (unpacking.joinable()) unpacking.join();
        throw;
    }
    s.finished.store(State::kEverything);
    s.finished.notify_all();
    if (unpacking.joinable()) unpacking.join();
    if (s.unpack_error) std::rethrow_exception(s.unpack_error);
    auto seconds = [](const std::atomic<std::int64_t>& ns) { return static_cast<double>(ns.load()) * 1e-9; };
    s.times = StageTimes{seconds(s.ns_unpack),  seconds(s.ns_deltas),  seconds(s.ns_synthesis),
                         seconds(s.ns_overlap), seconds(s.ns_filters), seconds(s.ns_encode),
                         seconds(s.ns_sink)};
    return s.outcome();
}

Result<void> DecodeStream::run(const SampleSink& sink) { return state_->run(state_->deliver_samples(sink)); }

Result<void> DecodeStream::run(const SampleEncoding& encoding, const EncodedSink& sink) {
    QIB_INVARIANT(encoding.bytes_per_sample > 0 && encoding.encode != nullptr);
    return state_->run(state_->deliver_bytes(encoding, sink));
}

void DecodeStream::stop_on(std::stop_token stop) { state_->stop = std::move(stop); }

void DecodeStream::count_batches_in(std::atomic<std::uint64_t>& batches) { state_->batch_count = &batches; }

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
