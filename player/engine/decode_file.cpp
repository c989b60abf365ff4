#include "player/engine/decode_file.h"

#include <utility>

#include "decoder.h"
#include "load_file.h"

namespace qib {

namespace {

constexpr DecodeVariant kPlayerVariant{.single_precision_window = true,
                                       .missing_values_are_zero = true};
constexpr std::size_t kReadBufferBytes = std::size_t{2} << 20;

DecodeFileResult decode_checked(const QibFile& record, const DecodeLayout& layout, PayloadReader payload) {
    DecodeStream stream(record, layout, std::move(payload), kPlayerVariant);
    std::optional<PcmBuffer> pcm;
    if (stream.start()) pcm = collect_samples(stream, record, layout);
    if (!pcm) return DecodeFileError{"the residual payload is damaged"};
    return DecodedAudio{std::move(pcm->samples), record.rate, record.channels, record.meta};
}

}  // namespace

DecodeFileResult decode_record(const QibFile& record) {
    const std::optional<DecodeLayout> layout =
        check_record(record, machine_decode_limits(), kPlayerVariant);
    if (!layout) {
        LoadError error;
        error.kind = LoadErrorKind::beyond_limits;
        return DecodeFileError{error.describe()};
    }
    return decode_checked(record, *layout, PayloadReader(record.data));
}

DecodeFileResult decode_file(const std::filesystem::path& path, std::stop_token) {
    RecordLoad load = load_qib_file(path, machine_decode_limits(), kPlayerVariant, kReadBufferBytes);
    if (const auto* error = std::get_if<LoadError>(&load)) return DecodeFileError{error->describe()};
    const auto& loaded = std::get<LoadedRecord>(load);
    return decode_checked(loaded.record, loaded.layout, loaded.payload());
}

}  // namespace qib
