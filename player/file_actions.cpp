#include "player/file_actions.h"

#include <mutex>
#include <utility>

namespace qib {

// Stand-in until the playlist's add_files lands: appends the entries and
// plays the first one added to an empty list.
void add_files_to_playlist(PlayerApp& app, std::vector<std::filesystem::path> paths) {
    bool was_empty = false;
    {
        std::lock_guard lock(app.playlist->mutex);
        was_empty = app.playlist->tracks.empty();
        for (std::filesystem::path& path : paths) app.playlist->tracks.push_back(new_track(std::move(path)));
    }
    if (was_empty && !paths.empty()) play_track(app, 0);
}

// Stand-in until the native dialogs land: behaves as a cancel.
void open_files_into_playlist(PlayerApp&) {}

}  // namespace qib
