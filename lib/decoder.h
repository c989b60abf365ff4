// The decoding procedure: one QibFile record to interleaved float PCM.
//
// `DecodeStream` runs it as a pipeline over batches of transform frames, so
// that only a bounded working set is touched whatever the file's length. A
// thread of its own unpacks the zstd payload into a ring of row slots ahead
// of the other stages (row_unpacker.h); those run on the worker pool,
// several batches side by side where the stage allows it (batch_stages.h:
// frame deltas, synthesis, overlap-add, filters, encoding, sink); the
// buffers are in stream_rings.h. A short payload
// (`StreamPlan::whole_at_start`) is unpacked whole at the start and its
// batches run through the same stages on the calling thread. Every result
// is bit-identical whatever the number of worker threads: each value is
// computed with the same operations in the same order as a sequential run.
// `decode_samples` collects the stream into one buffer.
//
// A record must pass `check_record` first, which also plans the batches and
// rings; a damaged payload is a failed result of the stream. Nothing here
// prints.
// The steps themselves are in synthesis.h and output_filters.h, which the
// player's decoder shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "lib/output_filters.h"
#include "lib/payload_reader.h"
#include "lib/pcm.h"
#include "base/result.h"
#include "lib/qib_format.h"
#include "lib/record_checks.h"
#include "lib/synthesis.h"

namespace qib {

// Receives the finished samples in order, a stretch at a time, on one
// thread at a time; may throw to stop the decode.
using SampleSink = std::function<void(std::span<const float>)>;

// Receives encoded samples (see `SampleEncoding`) in order, a stretch at a
// time, on one thread at a time; may throw to stop the decode.
using EncodedSink = std::function<void(std::span<const std::byte>)>;

// How samples become the bytes a byte sink takes: a file format's sample
// conversion, run on the workers, stretches side by side, so that only the
// writing stays in order.
struct SampleEncoding {
    std::size_t bytes_per_sample = 0;
    // Writes samples.size() x bytes_per_sample bytes to `out`.
    void (*encode)(std::span<const float> samples, std::byte* out) = nullptr;
};

// Time spent in each stage of a stream, summed over all threads, in seconds.
struct StageTimes {
    double unpack = 0, deltas = 0, synthesis = 0, overlap_add = 0, filters = 0, encoding = 0, sink = 0;
};

// One record decoded batch after batch. `record` and `layout` (the record's
// `check_record` result, for the same `variant`) must outlive the stream. Not
// thread-safe itself; it runs its stages on the worker pool.
class DecodeStream {
public:
    DecodeStream(const QibFile& record, const DecodeLayout& layout,
                 const DecodeVariant& variant = {});
    // For a record whose payload comes from `payload` instead of
    // `record.data` (a file's, see `LoadedRecord::payload`).
    DecodeStream(const QibFile& record, const DecodeLayout& layout, PayloadReader payload,
                 const DecodeVariant& variant = {});
    ~DecodeStream();
    DecodeStream(const DecodeStream&) = delete;
    DecodeStream& operator=(const DecodeStream&) = delete;

    // Unpacks the start of the payload (the first batch; a short payload
    // that fits in one batch, the whole of it). Fails when the payload is
    // damaged or short already there (payload_damaged, payload_short) or a
    // stop was requested (stopped).
    Result<void> start();

    // Decodes the rest, handing the `layout.kept_samples` samples of the
    // result to `sink` in order, and unpacks the payload to its last value
    // (rows x bins values in all). Fails as `start` does when the payload
    // turns out damaged or short part-way or a stop is requested: the sink
    // has then received only a prefix, which must be discarded. Call once,
    // after `start` succeeded. Exceptions thrown by `sink` pass through.
    Result<void> run(const SampleSink& sink);
    // The same, the samples encoded by `encoding` on the way to `sink`.
    Result<void> run(const SampleEncoding& encoding, const EncodedSink& sink);

    // A stop requested through `stop` ends `start` or `run` early with
    // stopped, within a batch or a stretch of unpacking. Call before `start`.
    void stop_on(std::stop_token stop);
    // Adds one to `batches` as each batch of output is decoded: how far a
    // stream got before it ended. `batches` must outlive the stream. Call
    // before `start`.
    void count_batches_in(std::atomic<std::uint64_t>& batches);

    const StageTimes& times() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs a started `stream` into one buffer of the record's `rate` and
// `channels`; fails as `DecodeStream::run` does.
Result<PcmBuffer> collect_samples(DecodeStream& stream, const QibFile& record, const DecodeLayout& layout);

// The whole procedure; fails for a record that fails `check_record`
// against `limits` or whose payload cannot be unpacked.
Result<PcmBuffer> decode_samples(const QibFile& record, const DecodeLimits& limits);

}  // namespace qib
