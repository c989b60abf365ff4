#include "player/engine/playlist_file_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <stop_token>
#include <utility>
#include <variant>

#include "platform/input_file.h"
#include "platform/replacing_file.h"
#include "base/thread_annotations.h"
#include "player/engine/background_thread.h"
#include "player/engine/m3u.h"

namespace qib {

// One playlist file's entries, filled in by the thread.
struct PlaylistFileQueue::Read {
    std::stop_source unwanted;       // the entries would be dropped: stop reading
    std::atomic<bool> ended{false};  // set once `tracks` holds the entries
    std::vector<Track> tracks;
    std::size_t room = 0;  // placeholders before the entries, for the list's own
};

struct PlaylistFileQueue::Worker {
    struct ReadJob {
        std::filesystem::path path;
        std::shared_ptr<Read> read;
    };
    struct WriteJob {
        std::filesystem::path target;
        std::size_t count = 0;    // the list's first entries, as many as it held when the save was applied
        bool superseded = false;  // a later save to the same target is queued
    };
    struct FreeJob {
        std::vector<Track> tracks;
    };
    using Job = std::variant<ReadJob, WriteJob, FreeJob>;

    explicit Worker(SharedPlaylist list) : playlist(std::move(list)) {}

    const SharedPlaylist playlist;
    std::atomic<std::uint64_t> writes_done{0};  // the writes made or given up so far
    Mutex mutex;
    std::condition_variable_any wake;  // a job was queued
    std::condition_variable_any idle;  // the last job queued has been done
    std::deque<Job> jobs GUARDED_BY(mutex);
    bool busy GUARDED_BY(mutex) = false;  // a job is being done

    void push(Job job) {
        {
            MutexLock lock(mutex);
            if (const auto* write = std::get_if<WriteJob>(&job)) {
                for (Job& queued : jobs) {
                    auto* earlier = std::get_if<WriteJob>(&queued);
                    if (earlier && earlier->target.native() == write->target.native()) earlier->superseded = true;
                }
            }
            // Memory to free goes first: nothing waits for it, and it should
            // not wait behind a long read.
            if (std::holds_alternative<FreeJob>(job)) {
                jobs.push_front(std::move(job));
            } else {
                jobs.push_back(std::move(job));
            }
        }
        wake.notify_one();
    }

    void wait_idle() {
        MutexLock lock(mutex);
        idle.wait(mutex, [&]() REQUIRES(mutex) { return jobs.empty() && !busy; });
    }

    // Does the jobs in order. Asked to stop, it drops the reads but still
    // writes what it was given, then ends.
    void run(std::stop_token stop) EXCLUDES(mutex) {
        mutex.lock();
        while (true) {
            wake.wait(mutex, stop, [&]() REQUIRES(mutex) { return !jobs.empty(); });
            if (jobs.empty()) break;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            mutex.unlock();
            perform(std::move(job), stop);  // freed there, before the lock is taken again
            mutex.lock();
            busy = false;
            if (jobs.empty()) idle.notify_all();
        }
        mutex.unlock();
    }

    void perform(Job job, std::stop_token stop) {
        if (auto* read = std::get_if<ReadJob>(&job)) {
            try {
                read_playlist(read->path, *read->read, stop);
            } catch (const std::bad_alloc&) {
                // A list too long for the memory adds nothing, as a file
                // that cannot be opened.
                read->read->tracks = std::vector<Track>();
                read->read->room = 0;
                read->read->ended.store(true, std::memory_order_release);
            }
        } else if (auto* write = std::get_if<WriteJob>(&job)) {
            try {
                if (!write->superseded) write_playlist(write->target, write->count);
            } catch (const std::bad_alloc&) {
                // Nothing is written: the target keeps what it held.
            }
            writes_done.fetch_add(1, std::memory_order_release);
        }
    }

    // The entries come with room for those the list holds once the file has
    // been read, so that when they come in the list takes them over as they
    // are, and only its own entries move.
    void read_playlist(const std::filesystem::path& path, Read& read, std::stop_token stop) const {
        const std::function<bool()> stopped = [&] {
            return read.unwanted.stop_requested() || stop.stop_requested();
        };
        if (stopped()) return;
        if (Result<FileHandle> file = open_regular_file_for_reading(path)) {
            std::optional<std::vector<Track>> tracks =
                read_m3u_entries(file->get(), stopped, [&] { return read.room = playlist->size(); });
            if (!tracks) return;  // nobody waits for it any more
            read.tracks = std::move(*tracks);
        }
        read.ended.store(true, std::memory_order_release);
    }

    // The list is copied a slice at a time, each under its lock for a moment
    // only: entries appended meanwhile lie beyond `count`, and emptying the
    // list waits for this write.
    void write_playlist(const std::filesystem::path& target, std::size_t count) const {
        constexpr std::size_t kSlice = 1024;
        constexpr std::size_t kPiece = 1 << 16;
        ReplacingFile file;
        if (!file.create(target, SpecialTarget::refuse)) return;
        std::string text(kM3uHeader);
        const auto write_text = [&] {
            const bool written = std::fwrite(text.data(), 1, text.size(), file.file()) == text.size();
            text.clear();
            return written;
        };
        for (std::size_t first = 0; first < count; first += kSlice) {
            append_m3u_lines(text, playlist->snapshot(first, std::min(kSlice, count - first)));
            if (text.size() >= kPiece && !write_text()) return;
        }
        if (!write_text()) return;
        (void)file.commit();
    }
};

PlaylistFileQueue::PlaylistFileQueue(SharedPlaylist playlist)
    : playlist_(playlist), worker_(std::make_shared<Worker>(std::move(playlist))) {
    thread_ = start_background_thread("playlist file",
                                      [worker = worker_](std::stop_token stop) { worker->run(stop); });
}

PlaylistFileQueue::PlaylistFileQueue(PlaylistFileQueue&&) noexcept = default;

PlaylistFileQueue::~PlaylistFileQueue() {
    if (!worker_) return;  // moved from
    drop_steps_after_last_save();
    // Each round the thread ends what the first waiting step needs.
    while (!steps_.empty()) {
        worker_->wait_idle();
        apply_ready();
    }
    // The thread makes the writes handed to it before it ends.
}

void PlaylistFileQueue::append(std::vector<Track> tracks, bool starts_call) {
    Step& step = steps_.emplace_back();
    step.tracks = std::move(tracks);
    step.starts_call = starts_call;
}

void PlaylistFileQueue::append_read(std::filesystem::path path, bool starts_call) {
    auto read = std::make_shared<Read>();
    worker_->push(Worker::ReadJob{std::move(path), read});
    Step& step = steps_.emplace_back();
    step.read = std::move(read);
    step.starts_call = starts_call;
}

void PlaylistFileQueue::clear() {
    drop_steps_after_last_save();
    steps_.emplace_back().kind = Step::Kind::clear;
}

void PlaylistFileQueue::save(std::filesystem::path target) {
    Step& step = steps_.emplace_back();
    step.kind = Step::Kind::save;
    step.target = std::move(target);
}

AppliedSteps PlaylistFileQueue::apply_ready(bool with_reads) {
    AppliedSteps applied;
    while (!steps_.empty()) {
        Step& step = steps_.front();
        switch (step.kind) {
        case Step::Kind::append: {
            if (step.read && (!with_reads || !step.read->ended.load(std::memory_order_acquire))) return applied;
            if (step.starts_call) awaiting_first_entry_ = playlist_->size() == 0;
            std::vector<Track> tracks = std::move(step.read ? step.read->tracks : step.tracks);
            const std::size_t room = step.read ? step.read->room : 0;
            if (tracks.size() > room) {
                playlist_->append_after_room(std::move(tracks), room);
                applied.added = true;
                if (std::exchange(awaiting_first_entry_, false)) applied.play_first = true;
            }
            break;
        }
        case Step::Kind::clear: {
            if (worker_->writes_done.load(std::memory_order_acquire) != writes_) return applied;
            std::vector<Track> old = playlist_->replace({});
            if (!old.empty()) worker_->push(Worker::FreeJob{std::move(old)});
            awaiting_first_entry_ = false;
            applied.play_first = false;
            break;
        }
        case Step::Kind::save:
            worker_->push(Worker::WriteJob{std::move(step.target), playlist_->size()});
            ++writes_;
            break;
        }
        steps_.pop_front();
    }
    return applied;
}

void PlaylistFileQueue::wait_for_thread() { worker_->wait_idle(); }

void PlaylistFileQueue::drop_steps_from(std::deque<Step>::iterator first) {
    for (auto step = first; step != steps_.end(); ++step) {
        if (!step->read) continue;
        step->read->unwanted.request_stop();
        if (step->read->ended.load(std::memory_order_acquire)) {
            worker_->push(Worker::FreeJob{std::move(step->read->tracks)});
        }
    }
    steps_.erase(first, steps_.end());
}

void PlaylistFileQueue::drop_steps_after_last_save() {
    const auto last_save =
        std::find_if(steps_.rbegin(), steps_.rend(), [](const Step& step) { return step.kind == Step::Kind::save; });
    drop_steps_from(last_save.base());
}

}  // namespace qib
