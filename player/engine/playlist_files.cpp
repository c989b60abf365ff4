#include "player/engine/playlist_files.h"

#include <mutex>
#include <string>
#include <system_error>

#include "platform/input_file.h"
#include "platform/replacing_file.h"
#include "player/engine/m3u.h"
#include "player/engine/metadata_scan.h"
#include "player/engine/player_app.h"

namespace qib {

namespace {

void write_replacing(const std::filesystem::path& target, const std::string& bytes) {
    ReplacingFile file;
    if (file.create(target)) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.file()) != bytes.size()) return;
    file.commit();
}

}  // namespace

void add_files(PlayerApp& app, std::vector<std::filesystem::path> paths) {
    Playlist& playlist = *app.playlist;
    std::unique_lock lock(playlist.mutex);
    const std::size_t old_count = playlist.tracks.size();
    for (std::filesystem::path& path : paths) {
        if (is_playlist_path(path)) {
            lock.unlock();
            load_m3u(app, path);
            lock.lock();
        } else {
            playlist.tracks.push_back(new_track(std::move(path)));
        }
    }
    lock.unlock();
    spawn_metadata_scan(app);
    if (old_count == 0) play_track(app, 0);
}

void load_m3u(PlayerApp& app, const std::filesystem::path& path) {
    std::error_code error;
    FileHandle file = open_file_for_reading(path, error);
    if (!file) return;
    {
        std::lock_guard lock(app.playlist->mutex);
        append_m3u_entries(file.get(), app.playlist->tracks);
        file.reset();
    }
    spawn_metadata_scan(app);
}

void open_playlist(PlayerApp& app) {
    std::optional<std::filesystem::path> chosen = open_file_dialog(kOpenPlaylistFilter);
    if (chosen) replace_playlist(app, *chosen);
}

void replace_playlist(PlayerApp& app, const std::filesystem::path& path) {
    {
        std::lock_guard lock(app.playlist->mutex);
        app.playlist->tracks.clear();
    }
    load_m3u(app, path);
}

void save_playlist(PlayerApp& app) {
    std::optional<std::filesystem::path> chosen = save_file_dialog(kSavePlaylistFilter);
    if (!chosen) return;
    std::lock_guard lock(app.playlist->mutex);
    write_replacing(*chosen, m3u_text(app.playlist->tracks));
}

}  // namespace qib
