#include "player/engine/decode_file.h"

#include <new>
#include <system_error>
#include <utility>

#include "decoder.h"
#include "load_file.h"

namespace qib {

namespace {

constexpr DecodeVariant kPlayerVariant{.single_precision_window = true,
                                       .missing_values_are_zero = true,
                                       .unpack_heard_rows_only = true,
                                       .work_bounded_by_output = true};
constexpr std::size_t kReadBufferBytes = std::size_t{2} << 20;

DecodeFileError stopped() { return DecodeFileError{"stopped"}; }

DecodeFileResult decode_checked(const QibFile& record, const DecodeLayout& layout, PayloadReader payload,
                                std::stop_token stop) {
    DecodeStream stream(record, layout, std::move(payload), kPlayerVariant);
    stream.stop_on(stop);
    std::optional<PcmBuffer> pcm;
    if (stream.start()) pcm = collect_samples(stream, record, layout);
    if (stop.stop_requested()) return stopped();
    if (!pcm) return DecodeFileError{"the residual payload is damaged"};
    return DecodedAudio{std::move(pcm->samples), record.rate, record.channels, record.meta};
}

DecodeFileError beyond_limits() {
    LoadError error;
    error.kind = LoadErrorKind::beyond_limits;
    return DecodeFileError{error.describe()};
}

// Memory the system refuses, to the stream's buffers, zstd or a worker
// thread, fails this load alone.
template <typename Decode>
DecodeFileResult failing_softly(Decode decode) {
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        return DecodeFileError{"out of memory"};
    } catch (const std::system_error& error) {
        return DecodeFileError{error.what()};
    }
}

}  // namespace

DecodeFileResult decode_record(const QibFile& record, std::stop_token stop) {
    return failing_softly([&]() -> DecodeFileResult {
        const std::optional<DecodeLayout> layout = check_record(record, machine_decode_limits(), kPlayerVariant);
        if (!layout) return beyond_limits();
        return decode_checked(record, *layout, PayloadReader(record.data), stop);
    });
}

DecodeFileResult decode_file(const std::filesystem::path& path, std::stop_token stop) {
    return failing_softly([&]() -> DecodeFileResult {
        if (stop.stop_requested()) return stopped();
        RecordLoad load = load_qib_file(path, machine_decode_limits(), kPlayerVariant, kReadBufferBytes,
                                        FileAccess::regular_only);
        if (const auto* error = std::get_if<LoadError>(&load)) return DecodeFileError{error->describe()};
        const auto& loaded = std::get<LoadedRecord>(load);
        return decode_checked(loaded.record, loaded.layout, loaded.payload(), stop);
    });
}

}  // namespace qib
