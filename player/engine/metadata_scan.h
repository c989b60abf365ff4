// The background scan that fills in the playlist entries' title, artist and
// duration. Every addition to the list starts one; several may run at once,
// each visiting the entries the list held when it began.
#pragma once

#include <cstddef>

#include "player/engine/channel.h"
#include "player/engine/playlist.h"

namespace qib {

struct PlayerApp;

// Starts a detached scan thread over `app.playlist` reporting on `app.info_tx`
// and returns at once, without taking the playlist mutex. A thread that
// cannot be started ends the program with a diagnostic.
void spawn_metadata_scan(PlayerApp& app);

// The scan thread's body. Takes the mutex only to read the count, to copy one
// path, and to store one result together with its notice (the entry's index
// on `info_tx`); never while reading a file. Stores a result only while the
// entry at that index still holds the path it read, and ends once the index
// lies outside the list, so a list replaced meanwhile is left to its own scan.
void metadata_scan_thread_main(SharedPlaylist playlist, ChannelHandle<std::size_t> info_tx);

}  // namespace qib
