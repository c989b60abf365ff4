#include "player/engine/track_loads.h"

#include <atomic>
#include <new>
#include <utility>

#include "player/engine/background_thread.h"

namespace qib {

struct TrackLoads::Load {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
};

void loader_thread_main(std::stop_token stop, std::filesystem::path path, std::uint64_t request,
                        ChannelHandle<LoadReport> reports) {
    LoadResult result = LoadFailed{};
    try {
        DecodeFileResult decoded = decode_file(path, stop);
        if (auto* audio = std::get_if<DecodedAudio>(&decoded)) result = std::move(*audio);
    } catch (const std::bad_alloc&) {
        // Out of memory is a failed load like any other.
    }
    // A superseded load's samples are freed here, not on the GUI thread.
    if (stop.stop_requested()) return;
    reports->send(LoadReport{request, std::move(result)});
}

TrackLoads::TrackLoads() : reports_(std::make_shared<Channel<LoadReport>>()) {}
TrackLoads::~TrackLoads() = default;  // each jthread asks its load to stop and joins it
TrackLoads::TrackLoads(TrackLoads&&) noexcept = default;
TrackLoads& TrackLoads::operator=(TrackLoads&&) noexcept = default;

void TrackLoads::start(std::filesystem::path path) {
    join_ended();
    for (Load& load : loads_) load.thread.request_stop();
    const std::uint64_t request = ++latest_request_;
    Load& load = loads_.emplace_back();
    load.thread = start_background_thread(
        "loader",
        [ended = load.ended](std::stop_token stop, std::filesystem::path file, std::uint64_t id,
                             ChannelHandle<LoadReport> reports) {
            loader_thread_main(stop, std::move(file), id, std::move(reports));
            ended->store(true, std::memory_order_release);
        },
        std::move(path), request, reports_);
}

std::optional<LoadResult> TrackLoads::take_result(const SampleReleaser& releaser) {
    join_ended();
    while (std::optional<LoadReport> report = reports_->try_receive()) {
        if (report->request == latest_request_) return std::move(report->result);
        // Sent just before a newer request told its load to stop.
        if (auto* audio = std::get_if<DecodedAudio>(&report->result)) releaser.release(std::move(audio->samples));
    }
    return std::nullopt;
}

void TrackLoads::wait() {
    for (Load& load : loads_) load.thread.join();  // without asking the latest one to stop
    loads_.clear();
}

void TrackLoads::join_ended() {
    // A thread that has said it ended is past its work: joining it does not
    // keep the GUI thread waiting.
    std::erase_if(loads_, [](const Load& load) { return load.ended->load(std::memory_order_acquire); });
}

}  // namespace qib
