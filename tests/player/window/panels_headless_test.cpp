// The playlist panel, the equaliser panel and the visualiser strip inside
// the real main layout, driven headless frame by frame with a real
// PlayerApp: what they show and what clicks and drags change.
#include <gtest/gtest.h>

#include <string>

#include "player/window/fonts.h"
#include "player/window/frame_update.h"
#include "player/window/style.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/imgui_harness.h"

namespace qib::test {
namespace {

// Same frame loop as the main panel tests, but the position is always 0; entries are appended
// straight to app.playlist with no files on disk.
class Panels : public ::testing::Test {
protected:
    PlayerApp app = new_player_app(open_test_stream());
    ViewState view;
    ImGuiHarness ui;
    UserRequests requests;  // the last frame's

    // A frame as the window draws it: the panel, then what it recorded.
    std::function<void()> draw() {
        // Requests are applied inside the frame, so a click's effects are already in app when
        // ui.frame returns.
        return [this] {
            requests = show_central_panel(app, view, PlayTime{0});
            apply_user_requests(app, requests.actions);
        };
    }
    const std::vector<ui::LoggedItem>& frame() { return ui.frame(draw()); }

    // `count` entries of missing files; `edit` may fill in what a scan would.
    void add_tracks(std::size_t count, const std::function<void(std::vector<Track>&)>& edit = {}) {
        std::vector<Track> tracks;
        for (std::size_t i = 0; i < count; ++i) {
            // Names are missing-0.qib, missing-1.qib and so on; with no file, a row shows only the
            // tags that edit sets and Unknown for the rest.
            tracks.push_back(new_track("missing-" + std::to_string(i) + ".qib"));
        }
        if (edit) edit(tracks);
        app.playlist->append(std::move(tracks));
    }
    // Makes entry `index` the current one: its load fails, as the file is
    // missing, and leaves it current.
    void make_current(std::size_t index) {
        // play_track starts a load that runs over frames; running frames until it stops lets the
        // failed load settle, leaving the entry current.
        play_track(app, index);
        run_frames_until(app, [&] { return !app.playback.is_loading(); });
    }
    std::vector<ui::LoggedItem> items_of(const std::string& kind) const {
        std::vector<ui::LoggedItem> found;
        for (const ui::LoggedItem& item : ui.items())
            if (item.kind == kind) found.push_back(item);
        return found;
    }
    // Rows are taken in logged order, which for the list is top to bottom from entry 0.
    ui::LoggedItem row(std::size_t index) const {
        const std::vector<ui::LoggedItem> rows = items_of("row");
        if (index < rows.size()) return rows[index];
        ADD_FAILURE() << "no row " << index;
        return {};
    }
};

// The accent used by the header title, the selected row's text and the equaliser labels.
const ImU32 kAccent = rgb(0, 255, 128);

TEST_F(Panels, HeaderCountsEntriesAfterItsButtons) {
    frame();
    EXPECT_EQ(ui.find("label", "\xE2\x97\x89 PLAYLIST").colour, kAccent);
    const ui::LoggedItem count = ui.find("label", "(0 tracks)");
    EXPECT_EQ(count.font_size, 9);
    EXPECT_EQ(count.colour, rgb(100, 100, 110));
    const ui::LoggedItem save = ui.find("button", kSaveIcon);
    const ui::LoggedItem open = ui.find("button", kOpenIcon);
    // Save is 4 pixels inside the right content edge at 332, with open and then the count to its
    // left.
    EXPECT_EQ(save.max.x, 332 - 4) << "save at the right end of the header";
    EXPECT_LT(open.max.x, save.min.x);
    EXPECT_LT(count.max.x, open.min.x);
    // An empty playlist logs no rows.
    EXPECT_TRUE(items_of("row").empty());

    add_tracks(1);
    frame();
    // The count is not made singular: one entry reads (1 tracks).
    EXPECT_TRUE(ui.has("label", "(1 tracks)"));
}

TEST_F(Panels, RowsShowNumberArtistTitleAndDurationInTheirStatesColours) {
    add_tracks(10, [](std::vector<Track>& tracks) {
        // Only entry 8 gets tags and a duration; the rest show Unknown for both tags.
        tracks[8].artist = "Nadia Kestrel";
        tracks[8].title = "Blue Hour";
        tracks[8].duration_text = "10:05";
    });
    // Entry 0 is current and entry 2 selected, so all three row states appear in one frame.
    make_current(0);
    app.selected_index = 2;
    frame();
    ASSERT_EQ(items_of("row").size(), 10u);

    const ui::LoggedItem first = ui.find("label", "01. Unknown - Unknown");
    EXPECT_EQ(first.font_size, 12);
    EXPECT_EQ(first.colour, rgb(255, 255, 255));
    // Text sits 4 pixels in from the row's left and 3 below its top; the duration mirrors this at
    // the right edge.
    EXPECT_EQ(first.min.x, row(0).min.x + 4);
    EXPECT_EQ(first.min.y, row(0).min.y + 3);
    const ui::LoggedItem ninth = ui.find("label", "09. Nadia Kestrel - Blue Hour");
    const ui::LoggedItem duration = ui.find("label", "10:05");
    EXPECT_EQ(duration.max.x, row(8).max.x - 4);
    EXPECT_EQ(duration.min.y, row(8).min.y + 3);
    EXPECT_EQ(ninth.min.y, row(8).min.y + 3);
    // Rows that are neither current nor selected draw their text in the accent at alpha 204.
    EXPECT_EQ(ninth.colour, rgb(0, 255, 128, 204));

    // Current row: opaque blue fill with white text; selected row: the same blue at alpha 128 with
    // full accent text.
    EXPECT_EQ(row(0).colour, rgb(0, 80, 140));
    EXPECT_EQ(row(2).colour, rgb(0, 80, 140, 128));
    EXPECT_EQ(ui.find("label", "03. Unknown - Unknown").colour, kAccent);
    EXPECT_EQ(row(1).colour, 0u) << "other rows have no fill";
    // Rows are 18 tall with 3 between, so row i starts 21 * i below row 0.
    for (std::size_t i = 1; i < 10; ++i) {
        EXPECT_EQ(row(i).min.y, row(i - 1).max.y + 3);
        EXPECT_EQ(row(i).max.y - row(i).min.y, 18);
    }
    EXPECT_EQ(row(0).max.x - row(0).min.x, 324 - 8) << "rows span the list";

    // Hover replaces any fill; the text keeps its colour.
    for (std::size_t index : {0u, 1u}) {
        // The pointer sits 9 below the row's top, half its height, and 50 in from its left.
        ui.move_mouse(ImVec2(row(index).min.x + 50, row(index).min.y + 9));
        frame();
        EXPECT_EQ(row(index).colour, rgb(72, 72, 88, 77)) << "row " << index;
    }
    EXPECT_EQ(ui.find("label", "02. Unknown - Unknown").colour, rgb(0, 255, 128, 204));
    // Back over the current row: under hover its text stays white.
    ui.move_mouse(ImVec2(row(0).min.x + 50, row(0).min.y + 9));
    frame();
    EXPECT_EQ(ui.find("label", "01. Unknown - Unknown").colour, rgb(255, 255, 255));
}

TEST_F(Panels, LongRowIsShortenedToItsBudgetAndAShortOneIsNot) {
    const std::string artist = "Orchestra of the Northern Lights";
    const std::string title = "A Very Long Title That Will Not Fit";
    add_tracks(2, [&](std::vector<Track>& tracks) {
        tracks[0].artist = artist;
        tracks[0].title = title;
        tracks[0].duration_text = "10:05";
    });
    frame();
    const std::string full = "01. " + artist + " - " + title;
    EXPECT_FALSE(ui.has("label", full));
    std::string shown;
    for (const ui::LoggedItem& item : items_of("label")) {
        if (item.text.rfind("01. ", 0) == 0) shown = item.text;
    }
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_EQ(full.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
    // The budget is the row width less the duration's width and a 10-pixel gap; the cut label,
    // ellipsis included, must fit in it.
    const float budget = (row(0).max.x - row(0).min.x) - ui::text_size("10:05", 12).x - 10;
    EXPECT_LE(ui::text_size(shown.c_str(), 12).x, budget);
    // One character more would not have fitted.
    const std::string longer = full.substr(0, shown.size() - 2) + "...";
    EXPECT_GT(ui::text_size(longer.c_str(), 12).x, budget);
    // The second entry's texts are short and stay whole.
    EXPECT_TRUE(ui.has("label", "02. Unknown - Unknown"));
}

TEST_F(Panels, AMegabyteTitleIsCutAsItsStartIs) {
    const std::string start(1000, 'x');
    add_tracks(2, [&](std::vector<Track>& tracks) {
        tracks[0].title = start;
        // Entry 1 shares entry 0's first 1000 characters then runs a megabyte further; both are
        // cut at the same point, so their rows differ only in the number.
        tracks[1].title = start + std::string(1 << 20, 'y');
    });
    frame();
    const std::vector<ui::LoggedItem> rows = items_of("row");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text.substr(0, 3), "01.");
    EXPECT_EQ(rows[1].text, "02" + rows[0].text.substr(2));
    // Fewer than 100 bytes reach the row, whatever the title's length.
    EXPECT_LT(rows[1].text.size(), 100u);
}

TEST_F(Panels, ClickSelectsFromTheNextFrameAndADoubleClickPlaysOnce) {
    add_tracks(3);
    frame();
    const ImVec2 on_row1(row(1).min.x + 40, row(1).min.y + 9);
    // ui.click draws the click's frame with colours taken before the click, so the selection fill
    // appears only a frame later.
    ui.click(on_row1, draw());
    EXPECT_EQ(app.selected_index, 1u);
    EXPECT_NE(row(1).colour, rgb(0, 80, 140, 128)) << "state was taken before the click";
    EXPECT_FALSE(app.playback.current_index()) << "a single click plays nothing";
    // The pointer moves away so hover does not replace the selected fill.
    ui.move_mouse(ImVec2(0, 0));
    frame();
    EXPECT_EQ(row(1).colour, rgb(0, 80, 140, 128));
    // Half a second on, so the next two clicks pair with each other only.
    for (int i = 0; i < 30; ++i) frame();

    // Press, release and press again with a frame after each: the second press is the double click
    // and starts loading entry 1.
    ui.move_mouse(on_row1);
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    ui.press();  // the second press is the double click
    frame();
    ASSERT_EQ(app.playback.current_index(), 1u);
    EXPECT_TRUE(app.playback.is_loading());
    // Whatever the release does, it must not play again: once the (failing)
    // load has ended, no other starts.
    run_frames_until(app, [&] { return !app.playback.is_loading(); });
    ui.release();
    frame();
    EXPECT_FALSE(app.playback.is_loading());
}

TEST_F(Panels, EqualiserSlidersWriteOnlyWhenMovedAndClampAtTheirEnds) {
    view.show_eq = true;
    // Each band gets its index minus 4.5, one apart (band 4 is -0.5), so any unwanted write shows.
    for (std::size_t band = 0; band < kEqBands; ++band) app.gains->set(band, float(band) - 4.5f);
    frame();
    const char* names[] = {"60", "170", "310", "600", "1k", "3k", "6k", "12k", "14k", "16k"};
    float left = 0;
    for (std::size_t band = 0; band < kEqBands; ++band) {
        const ui::LoggedItem slider = ui.find("slider", "##eq" + std::to_string(band));
        // Each slider is 16 by 80 with 3 between, and its label starts at the slider's left, below
        // it.
        EXPECT_EQ(width(slider), 16);
        EXPECT_EQ(height(slider), 80);
        if (band > 0) {
            EXPECT_EQ(slider.min.x, left + 3);
        }
        left = slider.max.x;
        const ui::LoggedItem name = ui.find("label", names[band]);
        EXPECT_EQ(name.font_size, 8);
        EXPECT_EQ(name.colour, kAccent);
        EXPECT_EQ(name.min.x, slider.min.x);
        EXPECT_GT(name.min.y, slider.max.y);
    }

    // Frames without movement, also with the pointer over a slider, write
    // nothing: a gain changed elsewhere meanwhile stays.
    ui.move_mouse(centre(ui.find("slider", "##eq3")));
    frame();
    // A gain set between frames must survive frames with the pointer resting over that slider.
    app.gains->set(3, 7.25f);
    frame();
    frame();
    EXPECT_EQ(app.gains->get(3), 7.25f);
    for (std::size_t band = 0; band < kEqBands; ++band) {
        if (band != 3) {
            EXPECT_EQ(app.gains->get(band), float(band) - 4.5f);
        }
    }

    // Dragged far past either end: exactly the end, other bands untouched.
    const ui::LoggedItem slider = ui.find("slider", "##eq3");
    // The pointer is still at eq3's centre; dragging 200 above then 300 below clamps to exactly
    // +12 and -12.
    ui.press();
    frame();
    ui.move_mouse(ImVec2(centre(slider).x, slider.min.y - 200));
    frame();
    EXPECT_EQ(app.gains->get(3), 12.0f);
    // A 30-pixel sideways drift does not end the drag.
    ui.move_mouse(ImVec2(centre(slider).x + 30, slider.max.y + 300));
    frame();
    EXPECT_EQ(app.gains->get(3), -12.0f);
    ui.release();
    frame();
    // The release keeps the last value, and band 4 keeps its -0.5, so only band 3 was written.
    EXPECT_EQ(app.gains->get(3), -12.0f);
    EXPECT_EQ(app.gains->get(4), -0.5f);
}

TEST_F(Panels, FlatResetZeroesEveryBand) {
    view.show_eq = true;
    for (std::size_t band = 0; band < kEqBands; ++band) app.gains->set(band, 6.0f);
    frame();
    const ui::LoggedItem reset = ui.find("button", "FLAT / RESET");
    EXPECT_EQ(reset.font_size, 10);
    // Reset is more than 5 pixels below the band labels, where the separator lies.
    EXPECT_GT(reset.min.y, ui.find("label", "60").max.y + 6 - 1) << "below the separator";
    ui.click(centre(reset), draw());
    // The bands are zeroed in the click's own frame.
    for (std::size_t band = 0; band < kEqBands; ++band) EXPECT_EQ(app.gains->get(band), 0.0f) << band;
    frame();
    frame();
    // Later frames do not write the sliders' old values back.
    for (std::size_t band = 0; band < kEqBands; ++band) EXPECT_EQ(app.gains->get(band), 0.0f) << band;
}

TEST_F(Panels, ClickOnTheStripSwitchesItsDisplayInTheSameFrame) {
    frame();
    const ui::LoggedItem strip = ui.find("area", "level bars");
    // The strip is 60 tall and 12 narrower than the 324 content width.
    EXPECT_EQ(height(strip), 60);
    EXPECT_EQ(width(strip), 324 - 12);
    ui.move_mouse(centre(strip));
    frame();
    // A press and release on the strip with frames between toggles scope mode, and the release
    // frame already logs the area in the new mode.
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_TRUE(view.scope_mode);
    EXPECT_TRUE(ui.has("area", "oscilloscope")) << "drawn in the new mode at once";
    // A second click switches back.
    ui.click(centre(strip), draw());
    EXPECT_FALSE(view.scope_mode);
    EXPECT_TRUE(ui.has("area", "level bars"));
}

}  // namespace
}  // namespace qib::test
