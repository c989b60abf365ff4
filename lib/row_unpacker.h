// The payload of a decode stream unpacked into its row slots. The first
// batch (or, where the plan says so, the whole payload) is unpacked on the
// calling thread at the start; the rest on a thread of its own, ahead of the
// stages: zstd is the longest stage and cannot be split, so it should never
// wait for a free worker. The stages learn through `wait_for_batch` which
// batches are in their slots, and say through `release_slots_before` which
// slots are read no more and may take the rows of later batches.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "lib/payload_reader.h"
#include "base/result.h"
#include "lib/record_checks.h"
#include "lib/stream_rings.h"
#include "lib/zstd_unpack.h"

namespace qib {

class RowUnpacker {
public:
    // `layout`, `rings` and `stop` must outlive the unpacker; `stop` is
    // checked once per batch and per stretch of unpacking.
    RowUnpacker(const DecodeLayout& layout, const DecodeVariant& variant, PayloadReader payload,
                const StreamRings& rings, const std::stop_token& stop);
    ~RowUnpacker();  // ends the thread
    RowUnpacker(const RowUnpacker&) = delete;
    RowUnpacker& operator=(const RowUnpacker&) = delete;

    // At the start, on the calling thread, one of the two:
    // All rows x bins values in one pass, without zstd's window, straight
    // into `StreamRings::all_rows`. false when the payload is damaged or
    // short anywhere: it is then unpacked batch by batch as usual, so that
    // the damage is found where a long payload's would be.
    bool unpack_whole();
    // The first batch, and where it is the only one, the values past it.
    // false when the stream failed (see `failure`).
    bool unpack_first();
    // Whether `unpack_whole` succeeded: the stages need not wait for rows.
    bool unpacked_whole() const { return whole_; }

    // Starts the thread that unpacks the rest, unless nothing is left.
    void run_ahead();
    bool running_ahead() const { return thread_.joinable(); }
    // Any thread, in batch order: waits until batch b's rows are in their
    // slot (for b past the batches that hold rows: until the payload has
    // been unpacked to its last row's value). false once the stream failed.
    bool wait_for_batch(std::uint64_t b);
    // In batch order: the batches before `batches` read their rows no more.
    void release_slots_before(std::uint64_t batches);
    // Once the stages have ended, however: ends the thread and waits for it.
    void finish();
    // What the thread threw, if anything, once it has ended.
    std::exception_ptr thrown() const { return thrown_; }

    // A failure found outside the unpacking (a stop seen by the stages): the
    // unpacking ends where it is.
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    // Why the stream failed: stopped, or what the unpacking found.
    Error failure() const;
    double seconds() const { return static_cast<double>(ns_.load()) * 1e-9; }

private:
    static constexpr std::uint64_t kEverything = std::numeric_limits<std::uint64_t>::max();

    bool acceptable(const Result<void>& unpacking) const;
    bool complete(Result<void> unpacking);
    bool unpack_batch(std::uint64_t b);
    bool drain_rest();
    void unpack_rest();

    const DecodeLayout& layout_;
    const StreamPlan& plan_;
    DecodeVariant variant_;
    const StreamRings& rings_;
    const std::stop_token& stop_;
    PayloadReader payload_;
    ZstdUnpacker unpacker_;
    std::vector<std::uint8_t> drain_;
    std::uint64_t unpacked_ = 0;  // batches unpacked so far
    bool drained_ = false;
    bool whole_ = false;
    // Batches unpacked, announced to the stages (kEverything once the payload
    // has been unpacked to its last row's value or found damaged), and
    // batches whose rows are read no more, announced to the unpacking.
    std::atomic<std::uint64_t> ready_{0};
    std::atomic<std::uint64_t> finished_{0};
    std::atomic<bool> failed_{false};
    std::optional<Error> failure_;  // read once the thread has ended
    std::exception_ptr thrown_;
    std::atomic<std::int64_t> ns_{0};
    std::thread thread_;
};

}  // namespace qib
