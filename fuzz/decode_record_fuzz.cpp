// Any byte string either reads as a record or not; a record that reads either
// passes the size checks and decodes completely, or is refused: never a
// crash, a hang on a huge size, or an allocation beyond the decode limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder.h"
#include "qib_format.h"
#include "record_checks.h"

namespace {

// Far below libFuzzer's 2 GB rss limit, leaving room for its own corpus.
constexpr qib::DecodeLimits kFuzzLimits{std::uint64_t{32} << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qib::BufferedSource source(std::span<const std::uint8_t>(data, size));
    auto result = qib::deserialize_qib_file(source);
    auto* record = std::get_if<qib::QibFile>(&result);
    if (record == nullptr) return 0;
    auto layout = qib::check_record(*record, kFuzzLimits);
    auto pcm = qib::decode_samples(*record, kFuzzLimits);
    if (layout.has_value() != true && pcm.has_value()) __builtin_trap();
    if (pcm) {
        if (pcm->samples.size() != layout->kept_samples) __builtin_trap();
        for (float x : pcm->samples) {
            if (x > 1.0f || x < -1.0f) __builtin_trap();  // clamped; NaN may pass
        }
    }
    return 0;
}
