// The playlist: one ordered list of entries shared by the GUI thread and the
// scan threads. Every method takes the list's lock for as long as it needs
// and releases it before it returns, so callers never hold it across a file
// read, a dialog or another method.
//
// Entries are only appended at the end or all replaced at once (both on the
// GUI thread), so an entry keeps its index until the list is replaced; the
// scan only fills in an entry's tags. The list knows which entries the scan
// has taken, so that each is read once: those from a cursor on, which
// appending leaves where it is and replacing sets back to the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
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

// An entry for the scan to read.
struct UnreadEntry {
    std::size_t index = 0;
    std::filesystem::path path;
    std::stop_token list_replaced;  // requested once the list is replaced
};

class Playlist {
public:
    std::size_t size() const EXCLUDES(mutex_);
    // The path of entry `index`; nothing outside the list.
    std::optional<std::filesystem::path> path_at(std::size_t index) const EXCLUDES(mutex_);

    void append(std::vector<Track> tracks) EXCLUDES(mutex_);
    // Appends the entries of `tracks` after its first `room` ones (at most
    // its size), which are placeholders. When the list holds exactly `room`
    // entries, they move into those places and the list takes `tracks` over:
    // a long list read elsewhere comes in without being moved again here.
    void append_after_room(std::vector<Track> tracks, std::size_t room) EXCLUDES(mutex_);
    // The list becomes `tracks`; returns the entries it held, for the caller
    // to free where that suits it (a long list takes a while).
    std::vector<Track> replace(std::vector<Track> tracks) EXCLUDES(mutex_);

    // The first entry the scan has not taken yet, now taken; nothing when it
    // has taken them all.
    std::optional<UnreadEntry> take_unread() EXCLUDES(mutex_);

    // Fills in entry `index` from what a scan read of `path`, provided the
    // entry still holds that path. The four fields change together.
    InfoStored store_info(std::size_t index, const std::filesystem::path& path, TrackInfo info)
        EXCLUDES(mutex_);

    // Copies of `count` entries from `first` on (fewer at the list's end).
    std::vector<Track> snapshot(std::size_t first = 0,
                                std::size_t count = std::numeric_limits<std::size_t>::max()) const
        EXCLUDES(mutex_);

    // Calls `read(index, entry)` for `count` entries from `first` on (fewer
    // at the list's end) under the list's lock, so a frame can take what it
    // shows of long texts without copying them whole. `read` must not call
    // the playlist, and must not wait.
    void visit(std::size_t first, std::size_t count,
               const std::function<void(std::size_t index, const Track& entry)>& read) const
        EXCLUDES(mutex_);

private:
    mutable Mutex mutex_;
    std::vector<Track> tracks_ GUARDED_BY(mutex_);
    std::size_t unread_from_ GUARDED_BY(mutex_) = 0;  // the scan has taken the entries before it
    std::stop_source list_ GUARDED_BY(mutex_);        // stopped when this list is replaced
};

// Held by PlayerApp, the playback and every running scan.
using SharedPlaylist = std::shared_ptr<Playlist>;

}  // namespace qib
