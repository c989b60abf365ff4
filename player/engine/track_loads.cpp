#include "player/engine/track_loads.h"

#include <new>
#include <utility>

namespace qib {

void loader_thread_main(std::stop_token stop, std::filesystem::path path, std::uint64_t request,
                        ChannelHandle<LoadReport> reports,
                        std::shared_ptr<std::atomic<std::uint64_t>> batches_decoded) {
    LoadResult result = fail(ErrorKind::out_of_memory, "out of memory");
    try {
        result = decode_file(path, stop, batches_decoded.get());
    } catch (const std::bad_alloc&) {
        // Out of memory is a failed load like any other.
    }
    // A superseded load's samples are freed here, not on the GUI thread.
    if (stop.stop_requested()) return;
    reports->send(LoadReport{request, std::move(result)});
}

TrackLoads::TrackLoads()
    : reports_(std::make_shared<Channel<LoadReport>>()),
      batches_decoded_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}
TrackLoads::~TrackLoads() = default;  // the threads are asked to stop and joined
TrackLoads::TrackLoads(TrackLoads&&) noexcept = default;
TrackLoads& TrackLoads::operator=(TrackLoads&&) noexcept = default;

void TrackLoads::start(std::filesystem::path path) {
    threads_.join_ended();
    threads_.request_stop();
    threads_.start("loader", loader_thread_main, std::move(path), ++latest_request_, reports_, batches_decoded_);
}

std::optional<LoadResult> TrackLoads::take_result(const SampleReleaser& releaser) {
    threads_.join_ended();
    while (std::optional<LoadReport> report = reports_->try_receive()) {
        if (report->request == latest_request_) return std::move(report->result);
        // Sent just before a newer request told its load to stop.
        if (report->result) releaser.release(std::move(report->result->samples));
    }
    return std::nullopt;
}

void TrackLoads::wait() { threads_.join_all(); }

}  // namespace qib
