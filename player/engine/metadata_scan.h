// The background scan that fills in the playlist entries' title, artist and
// duration. One thread reads the entries one after another, in list order,
// each once: every addition to the list hands it the entries it has not
// read yet, and replacing the list sets it back to the new list's start.
#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <thread>

#include "player/engine/channel.h"
#include "player/engine/playlist.h"

namespace qib {

// Owned by the GUI thread; `spawn` may be called from any thread.
// Destroying it stops the scan, inside a file's read too, and waits for its
// thread.
class MetadataScans {
public:
    explicit MetadataScans(SharedPlaylist playlist);
    ~MetadataScans();
    MetadataScans(MetadataScans&&) noexcept;
    MetadataScans& operator=(MetadataScans&&) noexcept;

    // Hands the scan the entries it has not read yet and returns at once;
    // the scan's thread is started the first time.
    void spawn();
    // How many entries the scan has filled in since the last call.
    std::size_t take_notices();
    // Waits until the scan has read every entry handed to it so far.
    void wait();

    struct State;

private:
    SharedPlaylist playlist_;
    ChannelHandle<std::size_t> notices_;
    std::shared_ptr<State> state_;
    std::jthread thread_;  // last, so it stops before the rest goes
};

// Reads, in list order, every entry that no scan has taken yet, entries
// appended meanwhile included, until none is left or `stop` is requested.
// Each file is read without holding the list's lock; its result is stored
// if the entry still holds that path, and then the entry's index is sent on
// `notices`. A file that cannot be read, for any reason (memory included),
// leaves its entry as it was. A read is ended early by `stop` or by the
// list's replacement.
void scan_unread_entries(std::stop_token stop, Playlist& playlist, Channel<std::size_t>& notices);

}  // namespace qib
