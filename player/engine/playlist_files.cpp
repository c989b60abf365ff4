#include "player/engine/playlist_files.h"

#include <string>
#include <utility>

#include "platform/input_file.h"
#include "platform/replacing_file.h"
#include "player/engine/m3u.h"
#include "player/engine/metadata_scan.h"
#include "player/engine/player_app.h"

namespace qib {

namespace {

void write_replacing(const std::filesystem::path& target, const std::string& bytes) {
    ReplacingFile file;
    if (!file.create(target, SpecialTarget::refuse)) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.file()) != bytes.size()) return;
    (void)file.commit();
}

}  // namespace

void add_files(PlayerApp& app, std::vector<std::filesystem::path> paths) {
    const bool was_empty = app.playlist->size() == 0;
    // Entries before a playlist file go in before its entries.
    std::vector<Track> pending;
    for (std::filesystem::path& path : paths) {
        if (is_playlist_path(path)) {
            app.playlist->append(std::exchange(pending, {}));
            load_m3u(app, path);
        } else {
            pending.push_back(new_track(std::move(path)));
        }
    }
    app.playlist->append(std::move(pending));
    spawn_metadata_scan(app);
    if (was_empty) play_track(app, 0);
}

void load_m3u(PlayerApp& app, const std::filesystem::path& path) {
    Result<FileHandle> file = open_regular_file_for_reading(path);
    if (!file) return;
    std::vector<Track> tracks;
    append_m3u_entries(file->get(), tracks);
    file->reset();
    app.playlist->append(std::move(tracks));
    spawn_metadata_scan(app);
}

void replace_playlist(PlayerApp& app, const std::filesystem::path& path) {
    app.playlist->replace({});
    load_m3u(app, path);
}

void save_playlist_to(PlayerApp& app, const std::filesystem::path& path) {
    write_replacing(path, m3u_text(app.playlist->snapshot()));
}

}  // namespace qib
