// Hands the memory of decoded tracks back to the system on a thread of its
// own: an hour of stereo samples takes the system a fifth of a second to
// take back, which the GUI thread, where a track's last holder usually lets
// go, should not wait for.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "player/engine/eq_source.h"

namespace qib {

// GUI thread only, except for the buffers it shares, which any thread but
// the audio thread may let go of. Destroying it frees what it was handed
// and waits for its thread; buffers let go of afterwards are freed where
// they are let go of.
class SampleReleaser {
public:
    SampleReleaser();
    ~SampleReleaser();
    SampleReleaser(SampleReleaser&&) noexcept;
    SampleReleaser& operator=(SampleReleaser&&) noexcept;

    // `samples` shared: the last holder to let go hands them to this
    // releaser's thread.
    SharedSamples share(std::vector<float> samples) const;
    // Hands `samples` to this releaser's thread at once.
    void release(std::vector<float> samples) const { share(std::move(samples)); }

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
    std::jthread thread_;
};

}  // namespace qib
