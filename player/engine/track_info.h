// What the playlist shows of a .qib file: its title, artist and length,
// read from the file's record off the GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.h"

namespace qib {

struct TrackInfo {
    std::string title;   // "Unknown" when the file has none
    std::string artist;  // "Unknown" when the file has none
    // num_frames x hop / rate, truncated; nothing where the decoded length,
    // (num_frames + 1) x hop x channels samples, overflows the decoder's
    // arithmetic: such a record cannot be played and has no length.
    std::optional<std::uint64_t> duration_secs;
};

// The longest title or artist shown, in bytes; a longer one is cut at the
// end of its last character within this.
inline constexpr std::uint64_t kShownTextBytes = std::uint64_t{1} << 20;

// Reads the record at the start of `path` through a 64 KiB buffer, no
// further than the file's length when opened, and without its payload or
// weight curves, which are passed over by their lengths: a few reads and
// little memory, whatever the file declares. Fails as reading the whole
// record does: when the file cannot be opened, is no regular file (a FIFO,
// a device, a socket or a folder, refused without waiting) or holds no
// readable record (a payload running past the file's end included); and
// when it has a rate of 0 (zero_rate: no defined length), when `stop` is
// requested during the read (stopped, looked at for every 64 KiB of text)
// or when memory runs out (out_of_memory).
Result<TrackInfo> read_track_info(const std::filesystem::path& path, std::stop_token stop = {});

// "m:ss": unpadded minutes without an upper bound, two-digit seconds.
std::string duration_text(std::uint64_t duration_secs);
// The same, or the placeholder "--:--" for no length.
std::string duration_text(std::optional<std::uint64_t> duration_secs);

}  // namespace qib
