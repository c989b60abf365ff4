// The main layout driven headless, frame by frame, with a real PlayerApp:
// item rectangles, texts and colours, and what clicks and drags do.
#include <gtest/gtest.h>

#include <string>

#include "player/window/frame_update.h"
#include "player/window/main_panel.h"
#include "player/window/style.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/records.h"
#include "tests/support/imgui_harness.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

// The play button shows kPlay or kPause depending on playback, and the tests find buttons by these
// exact byte strings, so a changed caption breaks every lookup of that button.
const std::string kPlay = "\xE2\x96\xB6";
const std::string kPause = "\xE2\x8F\xB8";
// The five transport buttons in left-to-right order, with kPlay second; the layout test walks this
// list expecting each button to start 2 pixels after the previous one ends.
const std::vector<std::string> kTransport = {"\xE2\x8F\xAE", kPlay, "\xE2\x8F\xB9", "\xE2\x8F\xAD",
                                             "\xE2\x8F\x8F"};

// Each test gets a fresh PlayerApp on the test stream, a default ViewState and its own ImGui
// harness; pos is the playback time handed to the panel each frame, so tests set it directly
// instead of letting playback advance.
class MainPanel : public ::testing::Test {
protected:
    PlayerApp app = new_player_app(open_test_stream());
    ViewState view;
    ImGuiHarness ui;
    PlayTime pos{0};

    UserRequests requests;  // the last frame's

    // A frame as the window draws it: the panel, then what it recorded.
    std::function<void()> draw() {
        // show_central_panel returns what the user asked for, and apply_user_requests carries out
        // its actions on app within the same frame, so a click's effects are already in app when
        // ui.frame returns.
        return [this] {
            requests = show_central_panel(app, view, pos);
            apply_user_requests(app, requests.actions);
        };
    }
    const std::vector<ui::LoggedItem>& frame() { return ui.frame(draw()); }
    // Draws one frame first so the item's rectangle is the current one, then clicks its centre
    // while drawing the next frame.
    void click(const std::string& kind, const std::string& text) {
        frame();
        ui.click(centre(ui.find(kind, text)), draw());
    }
    // The frames of this frame, top to bottom, by their fill.
    std::vector<ImU32> frame_fills() const {
        std::vector<ImU32> fills;
        for (const ui::LoggedItem& item : ui.items())
            if (item.kind == "frame") fills.push_back(item.colour);
        return fills;
    }
    // Returns the first frame logged with that fill; when EQ is shown two frames share
    // kNowPlayingFill and only the upper one is found.
    ui::LoggedItem frame_with(ImU32 fill) const {
        for (const ui::LoggedItem& item : ui.items())
            if (item.kind == "frame" && item.colour == fill) return item;
        // A missing fill fails the test but still returns an empty item, so the caller's remaining
        // expectations run.
        ADD_FAILURE() << "no frame with that fill";
        return {};
    }
    // Loads `seconds` of silence as the current track (1 kHz mono keeps it
    // small) and stops it: loaded, nothing playing.
    void load_silence(int seconds) {
        // stop_playback afterwards leaves the track loaded but not playing and without a sink, a
        // known state for the seek and caption tests.
        load_entry(app, encoded_tone_file("Silence", seconds, 1000, 1, 0.0));
        ASSERT_TRUE(app.playback.track());
        stop_playback(app);
    }
};

// The fills that tell the stacked frames apart; frame_fills and frame_with look frames up by these
// values.
const ImU32 kTitleFill = rgb(52, 52, 64);
const ImU32 kNowPlayingFill = rgb(8, 16, 24);
const ImU32 kPlaylistFill = rgb(16, 16, 20);

TEST_F(MainPanel, StartsWithEveryFrameAcrossTheContentAreaAndTheTransportRowInOrder) {
    frame();
    // Window 340 x 520 less the panel's margin of 8: content 324 x 504 from (8, 8).
    EXPECT_EQ(frame_fills(), (std::vector<ImU32>{kTitleFill, kNowPlayingFill, kPlaylistFill}));
    // Every frame spans the content width, from x = 8 to 8 + 324 = 332.
    for (ImU32 fill : {kTitleFill, kNowPlayingFill, kPlaylistFill}) {
        const ui::LoggedItem item = frame_with(fill);
        EXPECT_EQ(item.min.x, 8);
        EXPECT_EQ(item.max.x, 332);
    }
    EXPECT_EQ(frame_with(kTitleFill).min.y, 8);
    // The now-playing frame starts below the title frame by the item spacing of 3 plus an extra 2.
    EXPECT_EQ(frame_with(kNowPlayingFill).min.y, frame_with(kTitleFill).max.y + 3 + 2);
    EXPECT_LE(frame_with(kPlaylistFill).max.y, 512);
    // The spacing of 3, plus 4 around the seek bar and 2 below the transport
    // row, whose own spacing (2, 0) ends with the row.
    const ui::LoggedItem seek = ui.find("slider", "##seek");
    const ui::LoggedItem play = ui.find("button", kPlay);
    // The seek bar spans the whole content width of 324.
    EXPECT_EQ(width(seek), 324);
    EXPECT_EQ(seek.min.y, frame_with(kNowPlayingFill).max.y + 3 + 4);
    EXPECT_EQ(play.min.y, seek.max.y + 3 + 4);
    EXPECT_EQ(frame_with(kPlaylistFill).min.y, play.max.y + 3 + 2);

    EXPECT_EQ(ui.find("label", "\xE2\x9A\xA1 QIB PLAYER").font_size, 11);
    EXPECT_EQ(ui.find("label", "v2.8.8").font_size, 9);
    // The version label ends 8 pixels inside the right content edge at 332; the tolerance of 1
    // allows for rounding of the text width.
    EXPECT_NEAR(ui.find("label", "v2.8.8").max.x, 332 - 8, 1) << "version at the right end of the title row";
    EXPECT_EQ(ui.find("label", "No track loaded").colour, rgb(0, 255, 128));
    EXPECT_EQ(ui.find("label", "00:00").font_size, 16);
    EXPECT_NEAR(ui.find("label", "00:00").max.x, 332 - 6, 1) << "time at the right end of the track line";
    // Right group of the track line in order: EQ, then SPEC, then the time, with more than 8
    // pixels between SPEC and the time.
    EXPECT_LT(ui.find("button", "SPEC").max.x + 8, ui.find("label", "00:00").min.x);
    EXPECT_LT(ui.find("button", "EQ").max.x, ui.find("button", "SPEC").min.x);

    // Transport buttons start at the content's left edge, 32 wide with 2 between, so their lefts
    // are 8, 42, 76, 110 and 144.
    float left = 8;
    for (const std::string& caption : kTransport) {
        const ui::LoggedItem button = ui.find("button", caption);
        EXPECT_EQ(button.min.x, left) << caption;
        EXPECT_EQ(width(button), 32) << caption;
        EXPECT_EQ(height(button), 24) << caption;
        EXPECT_EQ(button.font_size, 13) << caption;
        left = button.max.x + 2;
    }
    const ui::LoggedItem repeat = ui.find("button", "REP");
    const ui::LoggedItem shuffle = ui.find("button", "SHF");
    // REP ends at the right content edge and SHF sits 2 to its left, on the same row as the
    // transport buttons.
    EXPECT_EQ(repeat.max.x, 332);
    EXPECT_EQ(shuffle.max.x + 2, repeat.min.x);
    EXPECT_EQ(repeat.min.y, ui.find("button", kPlay).min.y);
    EXPECT_GE(width(repeat), 32);
    EXPECT_EQ(height(repeat), 24);
    // Both toggles show this unlit colour while repeat and shuffle are off; the lit one is checked
    // after clicking REP.
    EXPECT_EQ(repeat.colour, rgb(52, 52, 64));
    EXPECT_EQ(shuffle.colour, rgb(52, 52, 64));
}

TEST_F(MainPanel, CaptionsFollowTheState) {
    struct Case {
        bool playing;
        bool scope;
        PlayTime pos;
        std::string play_caption, mode_caption, time;
    };
    // Times show whole minutes and seconds, truncated: 59.99 s shows 00:59, and 6005.9 s is 100
    // minutes and 5 seconds, so minutes are not limited to two digits.
    const Case cases[] = {
        {false, false, 0ns, kPlay, "SPEC", "00:00"},
        {true, false, 59'990ms, kPause, "SPEC", "00:59"},
        {false, true, 6'005'900ms, kPlay, "OSCI", "100:05"},
    };
    // The time label follows pos, not the track: 100:05 is shown although the track is only 200 s
    // long.
    load_silence(200);
    for (const Case& c : cases) {
        // The first case starts stopped; later non-playing cases pause what the playing case
        // started, and the ASSERT checks that the state was reached before drawing.
        if (c.playing) {
            start_playback(app, PlayTime{0});
        } else if (app.playback.is_playing()) {
            toggle_play_pause(app);  // paused
        }
        ASSERT_EQ(app.playback.is_playing(), c.playing);
        view.scope_mode = c.scope;
        pos = c.pos;
        frame();
        EXPECT_TRUE(ui.has("button", c.play_caption)) << c.time;
        EXPECT_TRUE(ui.has("button", c.mode_caption)) << c.time;
        EXPECT_TRUE(ui.has("label", c.time)) << c.time;
    }
}

// A null metadata pointer gives the placeholder; each absent tag becomes Unknown on its own.
TEST(TrackLine, NamesArtistAndTitleWithUnknownForAbsentTags) {
    QibMetadata both;
    both.artist = "Artist";
    both.title = "Title";
    QibMetadata title_only;
    title_only.title = "Title";
    const QibMetadata none;
    EXPECT_EQ(track_line_text(nullptr), "No track loaded");
    EXPECT_EQ(track_line_text(&both), "Artist - Title");
    EXPECT_EQ(track_line_text(&title_only), "Unknown - Title");
    EXPECT_EQ(track_line_text(&none), "Unknown - Unknown");
}

TEST_F(MainPanel, ALongTrackLineIsCutBeforeTheTimeAndButtons) {
    frame();
    // EQ's place with the short placeholder line, kept to compare once the long line is loaded.
    const ui::LoggedItem eq_short = ui.find("button", "EQ");
    QibFile record = encoded_record(sine_pcm(0.2, 8000, 1), "Title");
    // An 80-character artist makes the line far wider than the room left of EQ.
    record.meta.artist = std::string(80, 'A');
    TempDir dir;
    write_record(dir / "long.qib", record);
    load_entry(app, dir / "long.qib");
    frame();
    const ui::LoggedItem line = ui.find("label", std::string(80, 'A') + " - Title");
    const ui::LoggedItem eq = ui.find("button", "EQ");
    EXPECT_EQ(eq.min.x, eq_short.min.x) << "the right group keeps its place";
    // The cut label ends at least 3 pixels before EQ starts.
    EXPECT_LE(line.max.x, eq.min.x - 3);
    EXPECT_GT(width(line), 100) << "the line still uses the room it has";
}

TEST_F(MainPanel, ATrackLineOfAMegabyteHandsTheLabelOnlyItsStart) {
    QibFile record = encoded_record(sine_pcm(0.2, 8000, 1), std::string(1 << 20, 'T'));
    record.meta.artist = "Artist";
    TempDir dir;
    write_record(dir / "long.qib", record);
    load_entry(app, dir / "long.qib");
    frame();
    // "Artist - " is 9 bytes, so 256 - 9 = 247 bytes of the title reach the label.
    const std::string line = "Artist - " + std::string(247, 'T');  // 256 bytes, far wider than the row
    const ui::LoggedItem label = ui.find("label", line);
    // The line's left edge stays at 14 however long the text is.
    EXPECT_EQ(label.min.x, 14);
    EXPECT_LE(label.max.x, ui.find("button", "EQ").min.x - 3);
    EXPECT_GT(width(label), 100);
}

TEST_F(MainPanel, ButtonsFlipTheirFlagsAndEqShowsItsFrameInTheSameFrame) {
    // The comma operator draws one frame before reading the seek bar's top, the reference position
    // while EQ is hidden.
    const float seek_top = (frame(), ui.find("slider", "##seek").min.y);
    click("button", "EQ");
    EXPECT_TRUE(view.show_eq);
    // Opening EQ inserts a second frame with the now-playing fill in the click's own frame,
    // pushing the seek bar down.
    EXPECT_EQ(frame_fills(), (std::vector<ImU32>{kTitleFill, kNowPlayingFill, kNowPlayingFill, kPlaylistFill}));
    EXPECT_GT(ui.find("slider", "##seek").min.y, seek_top);
    click("button", "EQ");
    EXPECT_FALSE(view.show_eq);
    EXPECT_EQ(ui.find("slider", "##seek").min.y, seek_top);

    click("button", "SPEC");
    EXPECT_TRUE(view.scope_mode);
    EXPECT_TRUE((frame(), ui.has("button", "OSCI")));

    // REP turns on only repeat; SHF then toggles shuffle and leaves repeat on.
    click("button", "REP");
    EXPECT_TRUE(app.repeat);
    EXPECT_FALSE(app.shuffle);
    frame();
    // The lit toggle colour differs from the unlit one shown while off.
    EXPECT_EQ(ui.find("button", "REP").colour, rgb(20, 140, 220));
    EXPECT_EQ(ui.find("button", "SHF").colour, rgb(52, 52, 64));
    click("button", "SHF");
    EXPECT_TRUE(app.shuffle);
    EXPECT_TRUE(app.repeat);
}

TEST_F(MainPanel, TransportButtonsWithNothingLoadedChangeNothing) {
    // Only the first four transport buttons are clicked; with nothing loaded none may start
    // playing or loading, open a sink or set a current index.
    for (const std::string& caption : {kTransport[0], kTransport[1], kTransport[2], kTransport[3]}) {
        click("button", caption);
        EXPECT_FALSE(app.playback.is_playing() || app.playback.is_loading() || app.playback.has_sink() ||
                     app.playback.current_index())
            << caption;
    }
}

TEST_F(MainPanel, PressingTheSeekBarSeeksWhereTheButtonGoesUp) {
    load_silence(200);
    frame();
    const ui::LoggedItem bar = ui.find("slider", "##seek");
    // The centre of a 200 s bar aims at 100 s, but nothing is seeked until release; view.seeking
    // marks the press in between.
    ui.move_mouse(centre(bar));
    ui.press();
    frame();
    EXPECT_TRUE(view.seeking);
    EXPECT_FALSE(app.playback.has_sink()) << "dragging does not move playback";
    ui.release();
    frame();
    EXPECT_FALSE(view.seeking);
    ASSERT_TRUE(app.playback.has_sink());
    EXPECT_NEAR(std::chrono::duration<double>(app.playback.position()).count(), 100.0, 1.0);

    // A drag that ends elsewhere seeks to the release point, read in the
    // frame of the release.
    pos = app.playback.position();
    ui.move_mouse(centre(bar));
    ui.press();
    frame();
    ui.move_mouse(ImVec2(bar.min.x + width(bar) * 0.25f, centre(bar).y));
    frame();
    // Mid-drag with the pointer at a quarter, playback stays at 100 s.
    EXPECT_NEAR(std::chrono::duration<double>(app.playback.position()).count(), 100.0, 1.0);
    // The release point is three quarters along and 100 pixels below the bar; once the drag has
    // begun only the horizontal position counts.
    ui.move_mouse(ImVec2(bar.min.x + width(bar) * 0.75f, centre(bar).y + 100));
    ui.release();
    frame();
    // The handle's centre stays a radius inside either end, so a quarter of
    // the way from the right is a little past 150 s.
    EXPECT_NEAR(std::chrono::duration<double>(app.playback.position()).count(), 150.0, 3.0);
    // After these seeks from a stopped track, playback is running.
    EXPECT_TRUE(app.playback.is_playing());

    // Past the end the value stays at the end of the range, which stops the sound.
    pos = app.playback.position();
    ui.move_mouse(centre(bar));
    ui.press();
    frame();
    // 50 pixels past the right end clamps to 200 s, the track's end, so the sink reports it has
    // finished.
    ui.move_mouse(ImVec2(bar.max.x + 50, centre(bar).y));
    ui.release();
    frame();
    ASSERT_TRUE(app.playback.has_sink());
    EXPECT_TRUE(app.playback.sink_finished());
}

TEST_F(MainPanel, AReleaseWithoutADragOfTheBarDoesNotSeek) {
    load_silence(200);
    // Clicking REP presses and releases away from the seek bar; such a release must neither seek
    // nor open a sink.
    click("button", "REP");
    EXPECT_FALSE(app.playback.has_sink());
    EXPECT_FALSE(view.seeking);
}

TEST(DroppedItems, OnlyFilesCountInTheirOrder) {
    // The empty item is skipped; the escaped UTF-8 name must come out equal to the u8 path built
    // from code points, so no bytes are re-encoded.
    const std::vector<DroppedItem> items = {{"/music/b.qib"}, {std::nullopt}, {"/music/\xC3\xA9t\xC3\xA9.qib"},
                                            {"/music/a.qib"}};
    const std::vector<std::filesystem::path> paths = collect_dropped_paths(items);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/music/b.qib");
    EXPECT_EQ(paths[1].filename(), std::filesystem::path(u8"\u00e9t\u00e9.qib"));
    EXPECT_EQ(paths[2], "/music/a.qib");
}

}  // namespace
}  // namespace qib::test
