#include "player/engine/metadata_scan.h"

#include <atomic>
#include <utility>

#include "player/engine/background_thread.h"
#include "player/engine/player_app.h"
#include "player/engine/track_info.h"

namespace qib {

struct MetadataScans::Scan {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
};

MetadataScans::MetadataScans(SharedPlaylist playlist)
    : playlist_(std::move(playlist)), notices_(std::make_shared<Channel<std::size_t>>()) {}
MetadataScans::~MetadataScans() = default;  // each jthread asks its scan to stop and joins it
MetadataScans::MetadataScans(MetadataScans&&) noexcept = default;
MetadataScans& MetadataScans::operator=(MetadataScans&&) noexcept = default;

void MetadataScans::spawn() {
    join_ended();
    Scan& scan = scans_.emplace_back();
    scan.thread = start_background_thread(
        "scan",
        [ended = scan.ended](std::stop_token stop, SharedPlaylist playlist,
                             ChannelHandle<std::size_t> notices) {
            metadata_scan_thread_main(stop, std::move(playlist), std::move(notices));
            ended->store(true, std::memory_order_release);
        },
        playlist_, notices_);
}

std::size_t MetadataScans::take_notices() {
    join_ended();
    std::size_t count = 0;
    while (notices_->try_receive()) ++count;
    return count;
}

void MetadataScans::wait() {
    for (Scan& scan : scans_) scan.thread.join();
    scans_.clear();
}

void MetadataScans::join_ended() {
    std::erase_if(scans_, [](const Scan& scan) { return scan.ended->load(std::memory_order_acquire); });
}

void spawn_metadata_scan(PlayerApp& app) { app.scans.spawn(); }

void metadata_scan_thread_main(std::stop_token stop, SharedPlaylist playlist,
                               ChannelHandle<std::size_t> notices) {
    const std::size_t count = playlist->size();
    for (std::size_t index = 0; index < count && !stop.stop_requested(); ++index) {
        std::optional<std::filesystem::path> path = playlist->path_at(index);
        if (!path) return;
        std::optional<TrackInfo> info = read_track_info(*path);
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
