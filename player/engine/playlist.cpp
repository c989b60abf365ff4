#include "player/engine/playlist.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace qib {

Track new_track(std::filesystem::path path) {
    Track track;
    track.path = std::move(path);
    return track;
}

std::size_t Playlist::size() const {
    MutexLock lock(mutex_);
    return tracks_.size();
}

std::optional<std::filesystem::path> Playlist::path_at(std::size_t index) const {
    MutexLock lock(mutex_);
    if (index >= tracks_.size()) return std::nullopt;
    return tracks_[index].path;
}

void Playlist::append(std::vector<Track> tracks) { append_after_room(std::move(tracks), 0); }

void Playlist::append_after_room(std::vector<Track> tracks, std::size_t room) {
    MutexLock lock(mutex_);
    if (tracks_.size() == room) {
        std::move(tracks_.begin(), tracks_.end(), tracks.begin());
        tracks_.swap(tracks);
        return;  // the old entries, moved from, are freed after the lock
    }
    tracks_.insert(tracks_.end(), std::make_move_iterator(tracks.begin() + static_cast<std::ptrdiff_t>(room)),
                   std::make_move_iterator(tracks.end()));
}

std::vector<Track> Playlist::replace(std::vector<Track> tracks) {
    std::stop_source old_list;
    {
        MutexLock lock(mutex_);
        tracks_.swap(tracks);
        unread_from_ = 0;
        std::swap(list_, old_list);
    }
    // A read of an old list's entry ends.
    old_list.request_stop();
    return tracks;  // freed, if at all, after the lock is released
}

std::optional<UnreadEntry> Playlist::take_unread() {
    MutexLock lock(mutex_);
    if (unread_from_ >= tracks_.size()) return std::nullopt;
    // Taken before the path is copied: an entry whose copy fails is passed by.
    const std::size_t index = unread_from_++;
    return UnreadEntry{index, tracks_[index].path, list_.get_token()};
}

InfoStored Playlist::store_info(std::size_t index, const std::filesystem::path& path, TrackInfo info) {
    // Made before the lock: under it nothing can fail, so an entry is
    // either wholly filled in or left as it was.
    std::string text = duration_text(info.duration_secs);
    MutexLock lock(mutex_);
    if (index >= tracks_.size()) return InfoStored::outside;
    Track& track = tracks_[index];
    if (track.path.native() != path.native()) return InfoStored::entry_changed;
    track.title = std::move(info.title);
    track.artist = std::move(info.artist);
    track.duration_secs = info.duration_secs.value_or(0);
    track.duration_text = std::move(text);
    return InfoStored::stored;
}

std::vector<Track> Playlist::snapshot(std::size_t first, std::size_t count) const {
    MutexLock lock(mutex_);
    if (first >= tracks_.size()) return {};
    const std::size_t end = first + std::min(count, tracks_.size() - first);
    return std::vector<Track>(tracks_.begin() + static_cast<std::ptrdiff_t>(first),
                              tracks_.begin() + static_cast<std::ptrdiff_t>(end));
}

void Playlist::visit(std::size_t first, std::size_t count,
                     const std::function<void(std::size_t index, const Track& entry)>& read) const {
    MutexLock lock(mutex_);
    if (first >= tracks_.size()) return;
    const std::size_t end = first + std::min(count, tracks_.size() - first);
    for (std::size_t i = first; i < end; ++i) read(i, tracks_[i]);
}

}  // namespace qib
