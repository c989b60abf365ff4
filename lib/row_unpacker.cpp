#include "lib/row_unpacker.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

namespace qib {

namespace {

// Unpacked values past the ones that are heard go through a buffer of this
// size: they are only checked to be there.
constexpr std::size_t kDrainBytes = std::size_t{1} << 17;

std::int64_t nanoseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

RowUnpacker::RowUnpacker(const DecodeLayout& layout, const DecodeVariant& variant, PayloadReader payload,
                         const StreamRings& rings, const std::stop_token& stop)
    : layout_(layout),
      plan_(layout.plan),
      variant_(variant),
      rings_(rings),
      stop_(stop),
      payload_(std::move(payload)),
      unpacker_(payload_) {
    unpacker_.expect_at_most((variant.unpack_heard_rows_only ? layout.synth_rows : layout.rows) * layout.bins * 4);
}

RowUnpacker::~RowUnpacker() {
    if (thread_.joinable()) finish();
}

// Missing values past a short payload's end come out as 0 already.
bool RowUnpacker::acceptable(const Result<void>& unpacking) const {
    return unpacking || (variant_.missing_values_are_zero && unpacking.error().kind == ErrorKind::payload_short);
}

// Whether the values came out complete; the failure is kept otherwise.
bool RowUnpacker::complete(Result<void> unpacking) {
    if (acceptable(unpacking)) return true;
    failure_ = std::move(unpacking).error();
    return false;
}

Error RowUnpacker::failure() const {
    if (stop_.stop_requested()) return Error{ErrorKind::stopped, "stopped"};
    return failure_.value_or(Error{ErrorKind::payload_damaged, "the residual payload is damaged"});
}

bool RowUnpacker::unpack_whole() {
    const auto start = std::chrono::steady_clock::now();
    ZstdUnpacker reader(payload_.whole());  // `unpacker_` can still start from the front
    const bool ok = acceptable(reader.read_all_into(rings_.all_rows()));
    ns_ += nanoseconds_since(start);
    if (!ok) return false;
    unpacked_ = plan_.row_batches;
    drained_ = true;
    whole_ = true;
    ready_ = kEverything;
    return true;
}

bool RowUnpacker::unpack_first() {
    const bool ok = (plan_.row_batches == 0 || unpack_batch(0)) && (plan_.row_batches > 1 || drain_rest());
    if (!ok) failed_ = true;
    ready_ = drained_ ? kEverything : unpacked_;
    return ok;
}

bool RowUnpacker::unpack_batch(std::uint64_t b) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    const std::uint64_t n = (rings_.end_row(b) - rings_.first_row(b)) * layout_.bins;
    if (n > 0) {
        std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(rings_.slot(b)), n * 4);
        ok = complete(unpacker_.read_exact(bytes));
    }
    unpacked_ = b + 1;
    ns_ += nanoseconds_since(start);
    return ok;
}

// The values past the synthesised rows, up to rows x bins: unpacked only to
// make sure the payload holds them, unless the variant skips them.
bool RowUnpacker::drain_rest() {
    drained_ = true;
    if (variant_.unpack_heard_rows_only) return true;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t left = (layout_.rows - layout_.synth_rows) * layout_.bins * 4;
    if (left > 0) drain_.resize(std::min<std::uint64_t>(left, kDrainBytes));
    bool ok = true;
    while (ok && left > 0) {
        if (stop_.stop_requested()) return false;
        const std::uint64_t n = std::min<std::uint64_t>(left, drain_.size());
        ok = complete(unpacker_.read_exact(std::span<std::uint8_t>(drain_.data(), n)));
        left -= n;
    }
    ns_ += nanoseconds_since(start);
    return ok;
}

void RowUnpacker::run_ahead() {
    if (ready_.load() != kEverything) thread_ = std::thread([this] { unpack_rest(); });
}

// The thread: every batch after the first, then the values past them.
void RowUnpacker::unpack_rest() {
    try {
        for (std::uint64_t b = unpacked_; b < plan_.row_batches && !failed_; ++b) {
            if (stop_.stop_requested()) {
                failed_ = true;
                break;
            }
            // Slot b last held batch b - row_slots, which the overlap-add
            // of the `lookback` batches after it reads as well.
            if (b >= plan_.row_slots) {
                const std::uint64_t needed = b - plan_.row_slots + plan_.lookback + 1;
                for (std::uint64_t f = finished_.load(); f < needed; f = finished_.load()) finished_.wait(f);
                if (finished_.load() == kEverything) break;  // the stages have ended
            }
            if (!unpack_batch(b)) {
                failed_ = true;
                break;
            }
            ready_.store(b + 1);
            ready_.notify_all();
        }
        if (!failed_ && finished_.load() != kEverything && !drained_ && !drain_rest()) failed_ = true;
    } catch (...) {
        thrown_ = std::current_exception();
        failed_ = true;
    }
    ready_.store(kEverything);
    ready_.notify_all();
}

bool RowUnpacker::wait_for_batch(std::uint64_t b) {
    const std::uint64_t want =
        b < plan_.row_batches ? b + 1 : (b < plan_.batches ? plan_.row_batches : kEverything);
    for (std::uint64_t r = ready_.load(); r < want; r = ready_.load()) ready_.wait(r);
    return !failed_;
}

void RowUnpacker::release_slots_before(std::uint64_t batches) {
    finished_.store(batches);
    finished_.notify_all();
}

void RowUnpacker::finish() {
    finished_.store(kEverything);
    finished_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace qib
