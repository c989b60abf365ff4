#include "player/engine/metadata_scan.h"

#include <utility>

#include "player/engine/player_app.h"
#include "player/engine/track_info.h"

namespace qib {

MetadataScans::MetadataScans(SharedPlaylist playlist)
    : playlist_(std::move(playlist)), notices_(std::make_shared<Channel<std::size_t>>()) {}
MetadataScans::~MetadataScans() = default;  // the threads are asked to stop and joined
MetadataScans::MetadataScans(MetadataScans&&) noexcept = default;
MetadataScans& MetadataScans::operator=(MetadataScans&&) noexcept = default;

void MetadataScans::spawn() {
    threads_.join_ended();
    threads_.start("scan", metadata_scan_thread_main, playlist_, notices_);
}

std::size_t MetadataScans::take_notices() {
    threads_.join_ended();
    std::size_t count = 0;
    while (notices_->try_receive()) ++count;
    return count;
}

void MetadataScans::wait() { threads_.join_all(); }

void spawn_metadata_scan(PlayerApp& app) { app.scans.spawn(); }

void metadata_scan_thread_main(std::stop_token stop, SharedPlaylist playlist,
                               ChannelHandle<std::size_t> notices) {
    const std::size_t count = playlist->size();
    for (std::size_t index = 0; index < count && !stop.stop_requested(); ++index) {
        std::optional<std::filesystem::path> path = playlist->path_at(index);
        if (!path) return;
        Result<TrackInfo> info = read_track_info(*path);
        if (!info) continue;
        switch (playlist->store_info(index, *path, *info)) {
        case InfoStored::stored:
            // Sent after the values are in place, so whoever receives the
            // notice sees them.
            notices->send(index);
            break;
        case InfoStored::entry_changed:
            break;
        case InfoStored::outside:
            return;
        }
    }
}

}  // namespace qib
