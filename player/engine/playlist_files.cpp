/*
 * Turns the window's playlist requests into steps on the playlist file queue and applies at once
 * whatever needs no file. `add_files` gathers each run of plain paths into one append step and
 * makes each playlist path a read step. Only the call's first step carries `starts_call`.
 * `apply_playlist_reads` is the per-frame follow-up: it takes in finished reads, starts a scan and
 * plays entry 0 when the queue says so.
 */
#include "player/engine/playlist_files.h"

#include <utility>

#include "player/engine/m3u.h"
#include "player/engine/player_app.h"

namespace qib {

void add_files(PlayerApp& app, std::vector<std::filesystem::path> paths) {
    PlaylistFileQueue& queue = app.playlist_files;
    bool starts_call = true;
    std::vector<Track> tracks;  // the paths since the last playlist file
    const auto queue_tracks = [&] {
        // For a.mp3, b.m3u, c.mp3 this queues append [a] marked as the call's start, then a read
        // of b, then append [c], the last two unmarked.
        if (!tracks.empty()) queue.append(std::exchange(tracks, {}), std::exchange(starts_call, false));
    };
    for (std::filesystem::path& path : paths) {
        if (is_playlist_path(path)) {
            queue_tracks();
            queue.append_read(std::move(path), std::exchange(starts_call, false));
        } else {
            tracks.push_back(new_track(std::move(path)));
        }
    }
    queue_tracks();
    // Reads are left to the frames, so entries queued before the first playlist file go in now.
    const AppliedSteps applied = queue.apply_ready(false);
    app.scans.spawn();
    if (applied.play_first) play_track(app, 0);
}

void load_m3u(PlaylistFileQueue& queue, const std::filesystem::path& path) {
    queue.append_read(path, false);
}

void replace_playlist(PlaylistFileQueue& queue, const std::filesystem::path& path) {
    queue.clear();
    // The emptying takes effect now when nothing queued before it waits for the thread.
    queue.apply_ready(false);
    queue.append_read(path, false);
}

void save_playlist_to(PlaylistFileQueue& queue, const std::filesystem::path& path) {
    queue.save(path);
    // Applying hands the write to the thread now, with the list's size at this moment, unless an
    // earlier read still holds the queue.
    queue.apply_ready(false);
}

bool apply_playlist_reads(PlayerApp& app) {
    const AppliedSteps applied = app.playlist_files.apply_ready();
    if (applied.added) app.scans.spawn();
    if (applied.play_first) play_track(app, 0);
    return applied.added || app.playlist_files.waiting();
}

}  // namespace qib
