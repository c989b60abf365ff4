// Filling, replacing and storing the playlist: files and M3U playlists added
// (dropped on the window or chosen in its open dialog), a playlist read in
// place of the list, the list saved as M3U. The window chooses the paths;
// these take them. GUI thread only; failures are silent.
//
// Playlist files are read and saves written on the playlist file thread
// (`PlayerApp::playlist_files`), so none of these waits for a file: the
// entries of a playlist file come in with the first frame after its read
// has ended, and what was asked after it waits for it, so the list's order
// is that of the calls. No file is read or written with the playlist's lock
// held.
#pragma once

#include <filesystem>
#include <vector>

namespace qib {

struct PlayerApp;
class PlaylistFileQueue;

// Appends one entry per path in order, unchecked, or in its place the
// entries of a playlist file (extension m3u or m3u8 in any case), once read;
// the entries before it go in at once, those after it with it. Starts a
// scan, and when the list was empty before, plays entry 0 as soon as it is
// there.
void add_files(PlayerApp& app, std::vector<std::filesystem::path> paths);

// Those that only queue file work take the queue (`PlayerApp::playlist_files`);
// those that may start playing take the application.

// Starts reading the playlist file at `path`: the existing paths it names,
// in file order, are appended once read, and a scan started. A file that
// cannot be opened, or is no regular file (a FIFO, a device, a socket or a
// folder, refused without waiting), adds nothing; a read error keeps the
// entries read before it.
void load_m3u(PlaylistFileQueue& queue, const std::filesystem::path& path);

// Empties the list (once the saves asked for before have been written),
// then loads the playlist file at `path` into it (which leaves it empty when
// the file cannot be opened). Reads started before and the additions waiting
// for them are dropped, the reads told to stop, unless a save waits for
// them. Playback and the current and selected indices stay as they are.
void replace_playlist(PlaylistFileQueue& queue, const std::filesystem::path& path);

// Writes the list, as it stands once the reads asked for before have been
// taken in, to `path` as M3U on the playlist file thread; a later save to
// the same path wins. The file is replaced only once it is wholly written:
// a failed write keeps the old one. A target that exists but is no regular
// file (a FIFO, a device, a folder) is left alone and nothing is written.
void save_playlist_to(PlaylistFileQueue& queue, const std::filesystem::path& path);

// Once a frame: takes in the playlist files read since the last frame, with
// what waited for them, starting a scan and playing entry 0 as add_files
// says. True while a read goes on or when entries came in: the window should
// draw again soon.
bool apply_playlist_reads(PlayerApp& app);

}  // namespace qib
