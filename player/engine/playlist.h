// The playlist: one ordered list of entries shared by the GUI thread and the
// scan threads behind one mutex, the player's only lock.
//
// Entries are only appended at the end or all removed at once, so an entry
// keeps its index until the list is cleared. Every read or change of the
// list or of an entry happens with `mutex` held; the mutex is not
// re-entrant, so an operation releases it before it calls another one that
// takes it. It is never held while a file dialog is open or while a scan
// reads a .qib file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qib {

struct Track {
    std::filesystem::path path;  // as the platform gave it; never changes
    std::string title = "Unknown";
    std::string artist = "Unknown";
    std::string duration_text = "--:--";
    std::uint64_t duration_secs = 0;
};

inline Track new_track(std::filesystem::path path) {
    Track track;
    track.path = std::move(path);
    return track;
}

struct Playlist {
    std::mutex mutex;
    std::vector<Track> tracks;  // guarded by mutex
};

// Held by PlayerApp and by every running scan thread; the list lives until
// the last holder lets go of it.
using SharedPlaylist = std::shared_ptr<Playlist>;

}  // namespace qib
