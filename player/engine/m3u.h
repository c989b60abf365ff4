// M3U playlists as the player reads and writes them, apart from the shared
// list: which paths name a playlist, how the lines of a playlist file turn
// into paths, and the bytes a list is saved as.
//
// Written form: UTF-8 without a byte-order mark, line feeds only,
// "#EXTM3U" first, then per entry "#EXTINF:<secs>,<artist> - <title>" and the
// path; an entry whose path holds a line feed or a carriage return is left
// out, and line breaks in the artist and title are written as blanks. Read form: every line whose first byte is "#" is a comment; every
// other line, trimmed of Unicode white space, is a path relative to the
// working directory (never to the playlist's folder).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/engine/playlist.h"

namespace qib {

// True when the last component's extension is "m3u" or "m3u8" in any case.
// A name without a dot, one whose only dot leads (".m3u") and ".." have no
// extension.
bool is_playlist_path(const std::filesystem::path& path);

// Reads the playlist file `file` line by line through an 8 KiB buffer and
// gives an entry for every line that names an existing path, in file order,
// in memory of the entries' size. A line ends at a line feed, one carriage
// return just before it is dropped, the last line needs no line feed, and a
// lone carriage return ends nothing. Comments ("#" as the first byte, before
// trimming) and lines that are not UTF-8 are skipped; the others are trimmed
// of Unicode white space. A line longer than the longest path the system
// takes names no file and is passed over without being held. The first read
// error ends the reading, keeping what came before it, and so does the
// length the file had when reading began.
//
// `stopped`, when given, is asked before every line: once it says so the
// reading ends with nothing. `room`, when given and there are entries, is
// asked once the file has been read: the entries then come after that many
// placeholders, places kept for the entries that will stand before them.
std::optional<std::vector<Track>> read_m3u_entries(std::FILE* file, const std::function<bool()>& stopped = {},
                                                   const std::function<std::size_t()>& room = {});

// Whether the file system has an entry at `path` (a folder counts; a dangling
// link does not). A path holding a NUL names nothing.
bool file_system_has_entry(const std::filesystem::path& path);

// `path` as UTF-8, each part that is not Unicode replaced by U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

// The whole file `save_playlist` writes for `tracks`; entries not scanned yet
// carry their placeholders.
std::string m3u_text(const std::vector<Track>& tracks);

// The first line of the file m3u_text makes.
inline constexpr std::string_view kM3uHeader = "#EXTM3U\n";
// Appends to `out` the lines m3u_text writes for `tracks` after its first
// line, so that a long list can be written a piece at a time.
void append_m3u_lines(std::string& out, const std::vector<Track>& tracks);

}  // namespace qib
