#include <gtest/gtest.h>

#include "player/engine/sample_releaser.h"

namespace qib::test {
namespace {

TEST(SampleReleaser, EveryBufferIsFreedWhoeverLetsGoOfItLast) {
    // Leaks and double frees show under the sanitizers.
    SharedSamples outliving;
    {
        SampleReleaser releaser;
        SharedSamples shared = releaser.share(std::vector<float>(1000, 0.5f));
        const SharedSamples copy = shared;
        EXPECT_EQ((*copy)[999], 0.5f);
        outliving = releaser.share(std::vector<float>(10, 0.25f));
        for (int i = 0; i < 100; ++i) releaser.release(std::vector<float>(1000, 1.0f));
        std::jthread other([held = std::move(shared)] {});  // let go of on another thread
    }
    EXPECT_EQ((*outliving)[9], 0.25f);
    outliving.reset();  // after its releaser: freed here
}

}  // namespace
}  // namespace qib::test
