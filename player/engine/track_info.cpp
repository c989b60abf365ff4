/*
 * Reads a .qib record's title, artist and length for display. read_listing opens the file, reads
 * the listing through a buffered source bounded by the opened length, and turns it into TrackInfo,
 * while read_track_info turns an allocation failure into an out_of_memory result. duration_text
 * formats seconds as m:ss.
 */
#include "player/engine/track_info.h"

#include <new>
#include <utility>

#include "platform/input_file.h"
#include "lib/qib_format.h"
#include "lib/record_checks.h"

namespace qib {

namespace {

Result<TrackInfo> read_listing(const std::filesystem::path& path, std::stop_token stop) {
    Result<FileHandle> file = open_regular_file_for_reading(path);
    if (!file) return fail(std::move(file).error());
    const Result<std::uint64_t> length = opened_file_length(file->get());
    if (!length) return fail(length.error());
    BufferedSource source(file->get(), 64 * 1024, *length);
    Result<QibListing> listing = read_qib_listing(source, kShownTextBytes, std::move(stop));
    if (!listing) return fail(std::move(listing).error());
    // A zero rate is refused here, before the division below.
    if (listing->rate == 0) return fail(ErrorKind::zero_rate, "the record's rate is 0");
    TrackInfo info;
    info.title = std::move(listing->title).value_or("Unknown");
    info.artist = std::move(listing->artist).value_or("Unknown");
    // Where the decoded length fits, num_frames x hop does too.
    if (overlap_add_samples(listing->num_frames, listing->hop, listing->channels)) {
        // For example, 100000 frames of hop 441 at 44100 Hz give 44100000 / 44100 = 1000 seconds,
        // and any remainder is dropped.
        info.duration_secs = listing->num_frames * listing->hop / std::uint64_t{listing->rate};
    }
    return info;
}

}  // namespace

Result<TrackInfo> read_track_info(const std::filesystem::path& path, std::stop_token stop) {
    try {
        return read_listing(path, std::move(stop));
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::out_of_memory, "out of memory");
    }
}

std::string duration_text(std::uint64_t duration_secs) {
    const std::uint64_t seconds = duration_secs % 60;
    // 125 seconds gives "2:05", and 3725 gives "62:05".
    return std::to_string(duration_secs / 60) + (seconds < 10 ? ":0" : ":") + std::to_string(seconds);
}

std::string duration_text(std::optional<std::uint64_t> duration_secs) {
    return duration_secs ? duration_text(*duration_secs) : "--:--";
}

}  // namespace qib
