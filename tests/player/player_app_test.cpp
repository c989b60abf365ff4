/*
 * Checks the state a freshly created PlayerApp starts in.
 */
#include <gtest/gtest.h>

#include "player/engine/player_app.h"
#include "player_fixtures.h"

namespace qib::test {
namespace {

TEST(PlayerApp, StartsIdleWithAnEmptyListFlatGainsAndItsInitialValues) {
    PlayerApp app = new_player_app(open_test_stream());
    EXPECT_FALSE(app.current_index || app.selected_index || app.samples || app.now_playing ||
                 app.play_start || app.sink);
    EXPECT_EQ(app.position, PlayTime{0});
    EXPECT_EQ(app.total, std::chrono::seconds{0});
    EXPECT_EQ(app.sample_rate, 44100u);
    EXPECT_EQ(app.channels, 2u);
    EXPECT_FALSE(app.is_playing || app.is_loading || app.seeking || app.shuffle || app.repeat ||
                 app.scope_mode || app.show_eq);
    // 64 spectrum bars start at zero, with peak and hold arrays of the same size.
    EXPECT_EQ(app.bar_levels, std::vector<float>(64, 0.0f));
    EXPECT_EQ(app.bar_peaks.size(), 64u);
    EXPECT_EQ(app.bar_holds.size(), 64u);
    EXPECT_TRUE(app.playlist->tracks.empty());
    // Every equalizer band starts flat at 0.
    for (std::size_t band = 0; band < kEqBands; ++band) EXPECT_EQ(app.gains->get(band), 0.0f);
    // Each sender compares equal to its receiver, so both ends are one shared channel.
    EXPECT_EQ(app.loader_rx, app.loader_tx);
    EXPECT_EQ(app.info_rx, app.info_tx);
}

}  // namespace
}  // namespace qib::test
