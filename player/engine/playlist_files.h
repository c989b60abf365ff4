// Filling, replacing and storing the playlist: files and M3U playlists added
// (dropped on the window or chosen in its open dialog), a playlist read in
// place of the list, the list saved as M3U. The window chooses the paths;
// these take them. GUI thread only; failures are silent. No file is read or
// written with the playlist's lock held.
#pragma once

#include <filesystem>
#include <vector>

namespace qib {

struct PlayerApp;

// Appends one entry per path in order, unchecked, or in its place the
// entries of a playlist file (extension m3u or m3u8 in any case); then starts
// a scan, and plays entry 0 when the list was empty before.
void add_files(PlayerApp& app, std::vector<std::filesystem::path> paths);

// Appends the existing paths the playlist file at `path` names, in file
// order, and starts a scan. A file that cannot be opened, or is no regular
// file (a FIFO, a device, a socket or a folder, refused without waiting),
// changes nothing; a read error keeps the entries read before it.
void load_m3u(PlayerApp& app, const std::filesystem::path& path);

// Empties the list, then loads the playlist file at `path` into it (which
// leaves it empty when the file cannot be opened). Playback and the current
// and selected indices stay as they are.
void replace_playlist(PlayerApp& app, const std::filesystem::path& path);

// Writes the list to `path` as M3U. The file is replaced only once it is
// wholly written: a failed write keeps the old one. A target that exists but
// is no regular file (a FIFO, a device, a folder) is left alone and nothing
// is written.
void save_playlist_to(PlayerApp& app, const std::filesystem::path& path);

}  // namespace qib
