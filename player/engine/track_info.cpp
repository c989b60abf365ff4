#include "player/engine/track_info.h"

#include <utility>

#include "platform/input_file.h"
#include "qib_format.h"
#include "record_checks.h"

namespace qib {

Result<TrackInfo> read_track_info(const std::filesystem::path& path) {
    Result<FileHandle> file = open_regular_file_for_reading(path);
    if (!file) return fail(std::move(file).error());
    const Result<std::uint64_t> length = opened_file_length(file->get());
    if (!length) return fail(length.error());
    BufferedSource source(file->get(), 64 * 1024, *length);
    Result<QibFile> record = deserialize_qib_file(source);
    if (!record) return fail(std::move(record).error());
    if (record->rate == 0) return fail(ErrorKind::zero_rate, "the record's rate is 0");
    TrackInfo info;
    info.title = record->meta.title.value_or("Unknown");
    info.artist = record->meta.artist.value_or("Unknown");
    // Where the decoded length fits, num_frames x hop does too.
    if (overlap_add_samples(record->num_frames, record->hop, record->channels)) {
        info.duration_secs = record->num_frames * record->hop / std::uint64_t{record->rate};
    }
    return info;
}

std::string duration_text(std::uint64_t duration_secs) {
    const std::uint64_t seconds = duration_secs % 60;
    return std::to_string(duration_secs / 60) + (seconds < 10 ? ":0" : ":") + std::to_string(seconds);
}

std::string duration_text(std::optional<std::uint64_t> duration_secs) {
    return duration_secs ? duration_text(*duration_secs) : "--:--";
}

}  // namespace qib
