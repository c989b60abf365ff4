/*
 * Frees sample buffers on a thread of its own. The deleter of each shared buffer hands it to the
 * Queue, whose run loop swaps out the whole pending list under the mutex and frees it after
 * unlocking, so hand_over never waits on a free. The releaser, the thread's closure and every
 * deleter share the Queue, so it outlives the releaser. Once the loop ends it sets closed, and
 * later hand-overs free on the caller's thread.
 */
#include "player/engine/sample_releaser.h"

#include <condition_variable>
#include <utility>

#include "base/thread_annotations.h"
#include "player/engine/background_thread.h"

namespace qib {

struct SampleReleaser::Queue {
    Mutex mutex;
    std::condition_variable_any wake;
    std::vector<std::unique_ptr<const std::vector<float>>> buffers GUARDED_BY(mutex);
    bool closed GUARDED_BY(mutex) = false;

    // Takes `buffer` for the thread to free; frees it here once the thread
    // has gone.
    void hand_over(const std::vector<float>* buffer) EXCLUDES(mutex) {
        std::unique_ptr<const std::vector<float>> owned(buffer);
        {
            MutexLock lock(mutex);
            if (closed) return;  // freed below, after the lock
            buffers.push_back(std::move(owned));
        }
        wake.notify_one();
    }

    void run(std::stop_token stop) EXCLUDES(mutex) {
        while (true) {
            std::vector<std::unique_ptr<const std::vector<float>>> taken;
            {
                MutexLock lock(mutex);
                wake.wait(mutex, stop, [&]() REQUIRES(mutex) { return !buffers.empty(); });
                taken = std::exchange(buffers, {});
                // After a stop the wait no longer blocks, so passes go on until one finds nothing
                // queued; everything handed over before closing is freed.
                if (taken.empty() && stop.stop_requested()) {
                    closed = true;
                    return;
                }
            }
            taken.clear();  // freed after the lock
        }
    }
};

SampleReleaser::SampleReleaser() : queue_(std::make_shared<Queue>()) {
    thread_ = start_background_thread("memory release",
                                      [queue = queue_](std::stop_token stop) { queue->run(stop); });
}

SampleReleaser::~SampleReleaser() = default;  // the jthread asks its loop to end and joins it
SampleReleaser::SampleReleaser(SampleReleaser&&) noexcept = default;
SampleReleaser& SampleReleaser::operator=(SampleReleaser&&) noexcept = default;

SharedSamples SampleReleaser::share(std::vector<float> samples) const {
    return SharedSamples(new const std::vector<float>(std::move(samples)),
                         [queue = queue_](const std::vector<float>* buffer) { queue->hand_over(buffer); });
}

}  // namespace qib
