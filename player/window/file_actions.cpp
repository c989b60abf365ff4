/*
 * Runs the window's three file dialogs and passes what the user chose to the engine: the chosen
 * files to add_files, and a playlist path to replace_playlist or save_playlist_to. run_file_dialog
 * picks the dialog by its FileDialog value. When the choice comes back empty or absent, the
 * function returns without calling the engine.
 */
#include "player/window/file_actions.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/file_dialogs.h"
#include "player/engine/playlist_files.h"

namespace qib {

namespace {

const FileFilter kQibFilesFilter{"QIB", {"qib"}};
const FileFilter kOpenPlaylistFilter{"Playlist", {"m3u", "m3u8"}};
// Saving offers only the m3u8 extension, while opening accepts both m3u and m3u8.
const FileFilter kSavePlaylistFilter{"M3U8 Playlist", {"m3u8"}};

}  // namespace

void open_files_into_playlist(PlayerApp& app) {
    std::vector<std::filesystem::path> chosen = open_files_dialog(kQibFilesFilter);
    if (!chosen.empty()) add_files(app, std::move(chosen));
}

void open_playlist(PlayerApp& app) {
    std::optional<std::filesystem::path> chosen = open_file_dialog(kOpenPlaylistFilter);
    if (chosen) replace_playlist(app.playlist_files, *chosen);
}

void save_playlist(PlayerApp& app) {
    std::optional<std::filesystem::path> chosen = save_file_dialog(kSavePlaylistFilter);
    if (chosen) save_playlist_to(app.playlist_files, *chosen);
}

void run_file_dialog(PlayerApp& app, FileDialog dialog) {
    switch (dialog) {
    case FileDialog::open_files: open_files_into_playlist(app); break;
    case FileDialog::open_playlist: open_playlist(app); break;
    case FileDialog::save_playlist: save_playlist(app); break;
    }
}

}  // namespace qib
