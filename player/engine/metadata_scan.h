// The background scans that fill in the playlist entries' title, artist and
// duration. Every addition to the list starts one; several may run at once,
// each visiting the entries the list held when it began.
#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <thread>

#include "player/engine/background_thread.h"
#include "player/engine/channel.h"
#include "player/engine/playlist.h"

namespace qib {

struct PlayerApp;

// GUI thread only. Destroying it stops every scan at its next entry and
// waits for its thread.
class MetadataScans {
public:
    explicit MetadataScans(SharedPlaylist playlist);
    ~MetadataScans();
    MetadataScans(MetadataScans&&) noexcept;
    MetadataScans& operator=(MetadataScans&&) noexcept;

    // Starts a scan of the whole list and returns at once.
    void spawn();
    // How many entries the scans have filled in since the last call.
    std::size_t take_notices();
    // Waits until every scan started so far has ended.
    void wait();

private:
    SharedPlaylist playlist_;
    ChannelHandle<std::size_t> notices_;
    BackgroundThreads threads_;  // last, so they stop before the rest goes
};

// Starts a scan of `app.playlist`.
void spawn_metadata_scan(PlayerApp& app);

// The scan thread's body: for each entry the list held when it began, reads
// the entry's file without holding the list's lock and stores the result if
// the entry still holds that path, then sends the entry's index on
// `notices`. Ends once an index lies outside the list (a list replaced
// meanwhile is left to its own scan) or when asked to stop.
void metadata_scan_thread_main(std::stop_token stop, SharedPlaylist playlist,
                               ChannelHandle<std::size_t> notices);

}  // namespace qib
