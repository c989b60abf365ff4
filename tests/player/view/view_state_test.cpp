/*
 * Checks that a default ViewState starts with seeking, scope mode and the equaliser off, and 64
 * level bars at zero with peak and hold arrays sized to match.
 */
#include <gtest/gtest.h>

#include <vector>

#include "player/view/view_state.h"

namespace qib::test {
namespace {

TEST(ViewState, StartsWithLevelBarsAtRestAndTheEqualiserHidden) {
    const ViewState view;
    EXPECT_FALSE(view.seeking || view.scope_mode || view.show_eq);
    EXPECT_EQ(view.bars.bar_levels, std::vector<float>(64, 0.0f));
    EXPECT_EQ(view.bars.bar_peaks.size(), 64u);
    EXPECT_EQ(view.bars.bar_holds.size(), 64u);
}

}  // namespace
}  // namespace qib::test
