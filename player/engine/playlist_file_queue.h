// The playlist's file work, kept in the order it was asked for: entries to
// append (as they are, or once a playlist file has been read), emptyings of
// the list and saves. Playlist files are read and saves written on one
// thread of its own, so the window never waits for a file; each step
// changes the list only once every step before it has, so entries keep the
// order of the calls that added them, and a save writes the list as it
// stood after the steps before it.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "player/engine/playlist.h"

namespace qib {

// What `apply_ready` did to the list.
struct AppliedSteps {
    bool added = false;       // entries were appended
    bool play_first = false;  // an add_files call that found the list empty has its first entry in
};

// GUI thread only. Destroying it drops the steps no save waits for (their
// reads stop early), applies the rest once their reads have ended and waits
// until every save has been written: closing the window loses no save.
class PlaylistFileQueue {
public:
    explicit PlaylistFileQueue(SharedPlaylist playlist);
    ~PlaylistFileQueue();
    PlaylistFileQueue(PlaylistFileQueue&&) noexcept;
    PlaylistFileQueue& operator=(PlaylistFileQueue&&) = delete;

    // Appends `tracks` in turn. `starts_call` marks the first step of an
    // add_files call: whether the list is empty when it is applied decides
    // whether the call's first entry plays.
    void append(std::vector<Track> tracks, bool starts_call);
    // Starts reading the playlist file at `path` on the thread; its entries
    // are appended in turn (none when it cannot be opened).
    void append_read(std::filesystem::path path, bool starts_call);
    // Empties the list in turn, once the saves before have been written (they
    // copy the list as they write), and frees the old entries on the thread.
    // The steps queued before it that no save waits for are dropped at once,
    // their reads told to stop: their entries would be emptied away.
    void clear();
    // Writes to `target` in M3U form, on the thread, the entries the list
    // holds when this step is applied. A write to the same target still
    // waiting there gives way to this one.
    void save(std::filesystem::path target);

    // Applies the steps in order, up to the first that waits for the thread;
    // with `with_reads` false, up to the first read: a call takes in what
    // needs no file at once and leaves reads to the frames.
    AppliedSteps apply_ready(bool with_reads = true);
    // Whether steps wait for the thread.
    bool waiting() const { return !steps_.empty(); }
    // Waits until the thread has done every read and write handed to it.
    void wait_for_thread();

private:
    struct Read;
    struct Worker;
    struct Step {
        enum class Kind { append, clear, save } kind = Kind::append;
        std::vector<Track> tracks;     // append: the entries, unless read
        std::shared_ptr<Read> read;    // append: the read that gives them
        bool starts_call = false;      // append
        std::filesystem::path target;  // save
    };

    void drop_steps_from(std::deque<Step>::iterator first);
    void drop_steps_after_last_save();

    SharedPlaylist playlist_;
    std::deque<Step> steps_;
    bool awaiting_first_entry_ = false;  // an add_files call found the list empty and has added nothing yet
    std::uint64_t writes_ = 0;           // writes handed to the thread so far
    std::shared_ptr<Worker> worker_;
    std::jthread thread_;  // last, so it stops before the rest goes
};

}  // namespace qib
