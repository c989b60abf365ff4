#include "player/engine/metadata_scan.h"

#include <mutex>
#include <utility>

#include "player/engine/background_thread.h"
#include "player/engine/player_app.h"
#include "player/engine/track_info.h"

namespace qib {

void spawn_metadata_scan(PlayerApp& app) {
    start_background_thread("scan", metadata_scan_thread_main, app.playlist, app.info_tx);
}

void metadata_scan_thread_main(SharedPlaylist playlist, ChannelHandle<std::size_t> info_tx) {
    std::size_t count;
    {
        std::lock_guard lock(playlist->mutex);
        count = playlist->tracks.size();
    }
    for (std::size_t index = 0; index < count; ++index) {
        std::filesystem::path path;
        {
            std::lock_guard lock(playlist->mutex);
            if (index >= playlist->tracks.size()) return;
            path = playlist->tracks[index].path;
        }
        std::optional<TrackInfo> info = read_track_info(path);
        if (!info) continue;
        std::lock_guard lock(playlist->mutex);
        if (index >= playlist->tracks.size()) return;
        Track& track = playlist->tracks[index];
        // The list may have been replaced while the file was read.
        if (track.path.native() != path.native()) continue;
        track.title = std::move(info->title);
        track.artist = std::move(info->artist);
        track.duration_secs = info->duration_secs;
        track.duration_text = duration_text(info->duration_secs);
        info_tx->send(index);
    }
}

}  // namespace qib
