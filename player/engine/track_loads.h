// The loads that play requests start: each decodes one file, whole, on a
// thread of its own and reports once. A newer request supersedes every
// earlier one: only the latest request's result is ever handed out, and the
// earlier loads are told to stop, so they end early and free their memory
// on their own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <thread>
#include <optional>

#include "player/engine/background_thread.h"
#include "player/engine/channel.h"
#include "player/engine/decode_file.h"
#include "player/engine/sample_releaser.h"

namespace qib {

// The decoded track, or why it failed to load: the file is missing,
// unreadable, not a record the player can decode, or memory ran out. The
// player shows no cause.
using LoadResult = Result<DecodedAudio>;

// What a loader thread sends, once: the result of the request it served.
struct LoadReport {
    std::uint64_t request = 0;
    LoadResult result;
};

// GUI thread only. Destroying it stops every load and waits for its thread.
class TrackLoads {
public:
    TrackLoads();
    ~TrackLoads();
    TrackLoads(TrackLoads&&) noexcept;
    TrackLoads& operator=(TrackLoads&&) noexcept;

    // Starts decoding `path` and supersedes every load started before.
    void start(std::filesystem::path path);
    // The latest load's result once it has arrived, handed out once;
    // results of superseded loads are dropped unseen, their samples handed
    // to `releaser`.
    std::optional<LoadResult> take_result(const SampleReleaser& releaser);
    // Waits until every load started so far has ended, the latest one with
    // its result ready for `take_result`.
    void wait();
    // The batches of output that every load started so far has decoded,
    // superseded ones included: how soon they stopped.
    std::uint64_t batches_decoded() const { return batches_decoded_->load(); }

private:
    std::uint64_t latest_request_ = 0;
    ChannelHandle<LoadReport> reports_;
    std::shared_ptr<std::atomic<std::uint64_t>> batches_decoded_;
    BackgroundThreads threads_;  // last, so they stop before the rest goes
};

// What a loader thread runs: decodes `path`, counting its batches in
// `batches_decoded`, and, unless told to stop, sends the result for request
// `request`.
void loader_thread_main(std::stop_token stop, std::filesystem::path path, std::uint64_t request,
                        ChannelHandle<LoadReport> reports,
                        std::shared_ptr<std::atomic<std::uint64_t>> batches_decoded);

}  // namespace qib
