#include "player/window/file_actions.h"

#include <utility>

#include "player/engine/playlist_files.h"

namespace qib {

void add_files_to_playlist(PlayerApp& app, std::vector<std::filesystem::path> paths) {
    add_files(app, std::move(paths));
}

void open_files_into_playlist(PlayerApp& app) {
    std::vector<std::filesystem::path> chosen = open_files_dialog(kQibFilesFilter);
    if (!chosen.empty()) add_files(app, std::move(chosen));
}

}  // namespace qib
