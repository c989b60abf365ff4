// What the widgets record and when it takes effect: the requests of a frame
// applied to the engine in the order asked, and the file dialogs run only
// once their frame has been rendered.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/window/fonts.h"
#include "player/window/frame_update.h"
#include "player/window/user_requests.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/imgui_harness.h"

namespace qib::test {
namespace {

using Kind = UserRequest::Kind;

// Each case starts from a new app holding three tracks, applies all its requests in a single call
// and checks only the final state, so the order of the requests alone decides the result.
TEST(UserRequests, AreAppliedInTheOrderAsked) {
    struct Case {
        const char* name;
        std::vector<UserRequest> actions;
        std::optional<std::size_t> selected;
        std::optional<std::size_t> current;
        bool loading;
        bool shuffle, repeat;
        float band3_db;
    };
    // In the first two cases the later request decides the selection: playing entry 1 after
    // selecting 2 leaves both at 1, while selecting 2 after playing 1 moves only the selection.
    const Case cases[] = {
        {"select, then play another", {{.kind = Kind::select_entry, .index = 2}, {.kind = Kind::play_entry, .index = 1}},
         1, 1, true, false, false, 0.0f},
        {"play, then select another", {{.kind = Kind::play_entry, .index = 1}, {.kind = Kind::select_entry, .index = 2}},
         2, 1, true, false, false, 0.0f},
        {"play, then stop", {{.kind = Kind::play_entry, .index = 2}, {.kind = Kind::stop}}, 2, 2, true, false, false,
         0.0f},
        {"next from nothing, then previous", {{.kind = Kind::next}, {.kind = Kind::previous}}, 2, 2, true, false, false,
         0.0f},
        {"an entry outside the list plays nothing", {{.kind = Kind::play_entry, .index = 3}}, std::nullopt,
         std::nullopt, false, false, false, 0.0f},
        {"modes flipped twice and once", {{.kind = Kind::toggle_shuffle}, {.kind = Kind::toggle_repeat},
                                          {.kind = Kind::toggle_shuffle}},
         std::nullopt, std::nullopt, false, false, true, 0.0f},
        {"a band set, then flattened", {{.kind = Kind::set_eq_band, .index = 3, .db = 6.0f}, {.kind = Kind::flatten_eq}},
         std::nullopt, std::nullopt, false, false, false, 0.0f},
        {"flattened, then a band set", {{.kind = Kind::flatten_eq}, {.kind = Kind::set_eq_band, .index = 3, .db = 6.0f}},
         std::nullopt, std::nullopt, false, false, false, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerApp app = new_player_app(open_test_stream());
        app.playlist->append({new_track("a.qib"), new_track("b.qib"), new_track("c.qib")});
        apply_user_requests(app, c.actions);
        EXPECT_EQ(app.selected_index, c.selected);
        EXPECT_EQ(app.playback.current_index(), c.current);
        EXPECT_EQ(app.playback.is_loading(), c.loading);
        // No case ends with a sink attached, even those still loading.
        EXPECT_FALSE(app.playback.has_sink());
        EXPECT_EQ(app.shuffle, c.shuffle);
        EXPECT_EQ(app.repeat, c.repeat);
        // Only the order tells the two equaliser cases apart: flattening last leaves band 3 at 0
        // dB, setting it last leaves 6 dB.
        EXPECT_EQ(app.gains->get(3), c.band3_db);
    }
}

TEST(PlayerFrames, ADialogRunsOnlyBetweenFramesOnceItsFrameHasEnded) {
    PlayerApp app = new_player_app(open_test_stream());
    ViewState view;
    ImGuiHarness ui;
    // Which dialog ran, and whether ImGui was inside a frame then.
    std::vector<std::pair<FileDialog, bool>> runs;
    // The callback stands in for the dialog, recording which one was asked for and whether ImGui
    // was inside a frame when it ran.
    PlayerFrames frames(app, view, [&](PlayerApp&, FileDialog dialog) {
        runs.emplace_back(dialog, ImGui::GetCurrentContext()->WithinFrameScope);
    });
    bool repaint = false;
    // One step is an ImGui frame followed by between_frames, so a dialog asked for in that frame
    // may run at its end.
    const auto frame = [&] {
        ui.frame([&] { repaint = frames.frame(FrameInput{}); });
        frames.between_frames();
    };

    const std::pair<std::string, FileDialog> buttons[] = {{"\xE2\x8F\x8F", FileDialog::open_files},
                                                          {kSaveIcon, FileDialog::save_playlist},
                                                          {kOpenIcon, FileDialog::open_playlist}};
    for (const auto& [caption, dialog] : buttons) {
        SCOPED_TRACE(int(dialog));
        runs.clear();
        // The first frame lays the buttons out so that find can locate them.
        frame();
        // The pointer moves and a frame passes before the press, so the press lands on a hovered
        // button.
        ui.move_mouse(centre(ui.find("button", caption)));
        frame();
        ui.press();
        frame();
        ui.release();
        // This frame, which sees the release, skips between_frames so that nothing can run until
        // the frame is over.
        ui.frame([&] { repaint = frames.frame(FrameInput{}); });
        EXPECT_TRUE(runs.empty()) << "nothing runs inside the frame that asked";
        EXPECT_TRUE(repaint) << "a frame follows the dialog";
        frames.between_frames();
        // Exactly one run, of the dialog of that button, outside any frame.
        EXPECT_EQ(runs, (std::vector<std::pair<FileDialog, bool>>{{dialog, false}}));
        // A further full step shows the request was consumed and does not run again.
        frame();
        EXPECT_EQ(runs.size(), 1u) << "once";
    }
}

}  // namespace
}  // namespace qib::test
