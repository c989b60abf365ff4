#include "player/engine/metadata_scan.h"

#include <condition_variable>
#include <new>
#include <utility>

#include "player/engine/background_thread.h"
#include "player/engine/track_info.h"
#include "base/thread_annotations.h"

namespace qib {

// What the scan's owner and its thread share.
struct MetadataScans::State {
    Mutex mutex;
    std::condition_variable_any handed_over;  // entries were handed to the scan
    std::condition_variable_any idle;         // the scan has read what it was handed
    // Entries handed over that the thread has not looked for yet.
    bool handed GUARDED_BY(mutex) = false;
    bool busy GUARDED_BY(mutex) = false;  // the thread is reading entries
};

namespace {

void scan_entry(std::stop_token stop, Playlist& playlist, Channel<std::size_t>& notices,
                UnreadEntry entry) {
    // Ended by the window closing or by the list being replaced.
    std::stop_source read_stop;
    const auto end_read = [&read_stop] { read_stop.request_stop(); };
    std::stop_callback on_stop(stop, end_read);
    std::stop_callback on_replace(entry.list_replaced, end_read);
    Result<TrackInfo> info = read_track_info(entry.path, read_stop.get_token());
    if (!info) return;
    // Sent after the values are in place, so whoever receives the notice
    // sees them; an entry whose path changed, or a list replaced, stores
    // nothing.
    if (playlist.store_info(entry.index, entry.path, std::move(*info)) == InfoStored::stored) {
        notices.send(entry.index);
    }
}

void scan_thread_main(std::stop_token stop, SharedPlaylist playlist, ChannelHandle<std::size_t> notices,
                      std::shared_ptr<MetadataScans::State> state) {
    MetadataScans::State& shared = *state;
    shared.mutex.lock();
    while (shared.handed_over.wait(shared.mutex, stop, [&]() REQUIRES(shared.mutex) { return shared.handed; })) {
        shared.handed = false;
        shared.busy = true;
        shared.mutex.unlock();
        scan_unread_entries(stop, *playlist, *notices);
        shared.mutex.lock();
        shared.busy = false;
        shared.idle.notify_all();
    }
    shared.mutex.unlock();
}

}  // namespace

MetadataScans::MetadataScans(SharedPlaylist playlist)
    : playlist_(std::move(playlist)),
      notices_(std::make_shared<Channel<std::size_t>>()),
      state_(std::make_shared<State>()) {}
MetadataScans::~MetadataScans() = default;  // the thread is asked to stop and joined
MetadataScans::MetadataScans(MetadataScans&&) noexcept = default;
MetadataScans& MetadataScans::operator=(MetadataScans&&) noexcept = default;

void MetadataScans::spawn() {
    MutexLock lock(state_->mutex);
    state_->handed = true;
    if (!thread_.joinable()) {
        thread_ = start_background_thread("scan", scan_thread_main, playlist_, notices_, state_);
    }
    state_->handed_over.notify_one();
}

std::size_t MetadataScans::take_notices() {
    std::size_t count = 0;
    while (notices_->try_receive()) ++count;
    return count;
}

void MetadataScans::wait() {
    State& shared = *state_;
    MutexLock lock(shared.mutex);
    shared.idle.wait(shared.mutex, [&]() REQUIRES(shared.mutex) { return !shared.handed && !shared.busy; });
}

void scan_unread_entries(std::stop_token stop, Playlist& playlist, Channel<std::size_t>& notices) {
    while (!stop.stop_requested()) {
        try {
            std::optional<UnreadEntry> entry = playlist.take_unread();
            if (!entry) return;
            scan_entry(stop, playlist, notices, std::move(*entry));
        } catch (const std::bad_alloc&) {
            // The entry keeps its placeholders; the next may fit.
        }
    }
}

}  // namespace qib
