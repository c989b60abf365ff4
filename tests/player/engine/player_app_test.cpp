/*
 * Checks the state of a freshly made player app on the test stream: nothing current, selected,
 * loaded or sinking, a zero clock, every flag off, an empty list and every equalizer band flat.
 */
#include <gtest/gtest.h>

#include "player/engine/player_app.h"
#include "tests/player/player_fixtures.h"

namespace qib::test {
namespace {

TEST(PlayerApp, StartsIdleWithAnEmptyListFlatGainsAndItsInitialValues) {
    PlayerApp app = new_player_app(open_test_stream());
    EXPECT_FALSE(app.playback.current_index() || app.selected_index || app.playback.track() ||
                 app.playback.has_sink());
    EXPECT_EQ(app.playback.position(), PlayTime{0});
    EXPECT_FALSE(app.playback.is_playing() || app.playback.is_loading() || app.shuffle || app.repeat);
    EXPECT_EQ(app.playlist->size(), 0u);
    // Each of the kEqBands bands is read back, so a band left unset at creation fails on its own
    // index.
    for (std::size_t band = 0; band < kEqBands; ++band) EXPECT_EQ(app.gains->get(band), 0.0f);
}

}  // namespace
}  // namespace qib::test
