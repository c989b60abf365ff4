// What the playlist shows of a .qib file: its title, artist and length,
// read from the file's record off the GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace qib {

struct TrackInfo {
    std::string title;   // "Unknown" when the file has none
    std::string artist;  // "Unknown" when the file has none
    // num_frames x hop / rate, truncated; nothing where the decoded length,
    // (num_frames + 1) x hop x channels samples, overflows the decoder's
    // arithmetic: such a record cannot be played and has no length.
    std::optional<std::uint64_t> duration_secs;
};

// Reads the whole record at the start of `path` through a 64 KiB buffer,
// reading no further than the file's length when opened. Fails when the
// file cannot be opened, is no regular file (a FIFO, a device, a socket or
// a folder, refused without waiting), holds no readable record, or has a
// rate of 0 (zero_rate: no defined length).
Result<TrackInfo> read_track_info(const std::filesystem::path& path);

// "m:ss": unpadded minutes without an upper bound, two-digit seconds.
std::string duration_text(std::uint64_t duration_secs);
// The same, or the placeholder "--:--" for no length.
std::string duration_text(std::optional<std::uint64_t> duration_secs);

}  // namespace qib
