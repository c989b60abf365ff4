// Any byte string either reads as a record or not; a record that reads either
// passes the size checks and decodes completely, or is refused: never a
// crash, a hang on a huge size, or an allocation beyond the decode limit;
// the same in the player's variant of the decode.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/decoder.h"
#include "lib/qib_format.h"
#include "lib/record_checks.h"

namespace {

// Far below libFuzzer's 2 GB rss limit, leaving room for its own corpus.
constexpr qib::DecodeLimits kFuzzLimits{std::uint64_t{32} << 20};

// The player's variant: missing residuals read as 0, so the payload bounds
// nothing and only memory and the work bound keep a decode short.
constexpr qib::DecodeVariant kPlayerVariant{.single_precision_window = true,
                                            .missing_values_are_zero = true,
                                            .unpack_heard_rows_only = true,
                                            .work_bounded_by_output = true};
constexpr qib::DecodeLimits kPlayerFuzzLimits{std::uint64_t{4} << 20};

void decode_as_the_player(const qib::QibFile& record) {
    auto layout = qib::check_record(record, kPlayerFuzzLimits, kPlayerVariant);
    if (!layout) return;
    qib::DecodeStream stream(record, *layout, kPlayerVariant);
    if (!stream.start()) return;
    auto pcm = qib::collect_samples(stream, record, *layout);
    if (pcm && pcm->samples.size() != layout->kept_samples) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qib::BufferedSource source(std::span<const std::uint8_t>(data, size));
    qib::Result<qib::QibFile> record = qib::deserialize_qib_file(source);
    if (!record) return 0;
    auto layout = qib::check_record(*record, kFuzzLimits);
    auto pcm = qib::decode_samples(*record, kFuzzLimits);
    if (layout.has_value() != true && pcm.has_value()) __builtin_trap();
    if (pcm) {
        if (pcm->samples.size() != layout->kept_samples) __builtin_trap();
        for (float x : pcm->samples) {
            if (x > 1.0f || x < -1.0f) __builtin_trap();  // clamped; NaN may pass
        }
    }
    decode_as_the_player(*record);
    return 0;
}
