// The playlist: one ordered list of entries shared by the GUI thread and the
// scan threads. Every method takes the list's lock for as long as it needs
// and releases it before it returns, so callers never hold it across a file
// read, a dialog or another method.
//
// Entries are only appended at the end or all replaced at once (both on the
// GUI thread), so an entry keeps its index until the list is replaced; scan
// threads only fill in an entry's tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "player/engine/track_info.h"

namespace qib {

struct Track {
    std::filesystem::path path;  // as the platform gave it; never changes
    std::string title = "Unknown";
    std::string artist = "Unknown";
    std::string duration_text = "--:--";
    std::uint64_t duration_secs = 0;
};

Track new_track(std::filesystem::path path);

// What `Playlist::store_info` did with a scan's result.
enum class InfoStored {
    stored,         // the entry now shows the file's tags
    entry_changed,  // the entry at that index holds another path now: nothing stored
    outside,        // the index lies outside the list (it was replaced)
};

class Playlist {
public:
    std::size_t size() const;
    // The path of entry `index`; nothing outside the list.
    std::optional<std::filesystem::path> path_at(std::size_t index) const;

    void append(std::vector<Track> tracks);
    // Appends the entries of `tracks` after its first `room` ones (at most
    // its size), which are placeholders. When the list holds exactly `room`
    // entries, they move into those places and the list takes `tracks` over:
    // a long list read elsewhere comes in without being moved again here.
    void append_after_room(std::vector<Track> tracks, std::size_t room);
    // The list becomes `tracks`; returns the entries it held, for the caller
    // to free where that suits it (a long list takes a while).
    std::vector<Track> replace(std::vector<Track> tracks);

    // Fills in entry `index` from what a scan read of `path`, provided the
    // entry still holds that path.
    InfoStored store_info(std::size_t index, const std::filesystem::path& path, const TrackInfo& info);

    // Copies of `count` entries from `first` on (fewer at the list's end).
    std::vector<Track> snapshot(std::size_t first = 0,
                                std::size_t count = std::numeric_limits<std::size_t>::max()) const;

private:
    mutable std::mutex mutex_;
    std::vector<Track> tracks_;
};

// Held by PlayerApp, the playback and every running scan.
using SharedPlaylist = std::shared_ptr<Playlist>;

}  // namespace qib
