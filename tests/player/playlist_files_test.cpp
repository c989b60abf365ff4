#include <gtest/gtest.h>

#include "playlist_fixtures.h"
#include "player/engine/playlist_files.h"
#include "player_fixtures.h"
#include "support/records.h"

namespace qib::test {
namespace {

std::vector<std::filesystem::path> paths_in(PlayerApp& app) {
    std::vector<std::filesystem::path> paths;
    for (const Track& track : app.playlist->snapshot()) paths.push_back(track.path);
    return paths;
}

// Waits until the scan has read what it was handed and counts its notices.
std::size_t scan_notices(PlayerApp& app) {
    app.scans.wait();
    return app.scans.take_notices();
}

std::string title_of(PlayerApp& app) {
    const std::optional<LoadedTrack>& track = app.playback.track();
    return track ? track->meta.title.value_or("") : "";
}

TEST(AddFiles, PlaylistExpandsInPlaceEachEntryIsScannedOnceAndTheFirstEntryPlays) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_record("a.qib", tagged_record(tags("A", "X")));
    write_record("b.qib", tagged_record(tags("B", "X")));
    write_record("c.qib", tagged_record(tags("C", "X")));
    write_file("list.M3U8", "#EXTM3U\nb.qib\nmissing.qib\n" + (dir / "c.qib").string() + "\n");
    PlayerApp app = new_player_app(open_test_stream());

    add_files(app, {"a.qib", "list.M3U8"});

    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"a.qib", "b.qib", dir / "c.qib"}));
    EXPECT_EQ(app.playback.current_index(), 0u);  // a.qib is being loaded to play
    EXPECT_EQ(app.selected_index, 0u);
    EXPECT_TRUE(app.playback.is_loading());
    EXPECT_EQ(scan_notices(app), 3u);  // one per entry, though the playlist and the call both hand entries over
    const std::vector<Track> tracks = app.playlist->snapshot();
    EXPECT_EQ(tracks[1].title, "B");
    EXPECT_EQ(tracks[2].duration_text, "0:00");
    run_frames_until(app, [&] { return app.playback.track().has_value(); });
    EXPECT_EQ(title_of(app), "A");
}

TEST(AddFiles, EntriesAreUncheckedAndOnlyAnEmptyListStartsPlaying) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    std::filesystem::create_directory("folder.m3u");  // a playlist path that cannot be read
    write_file(".m3u", "a.qib\n");
    PlayerApp app = new_player_app(open_test_stream());

    add_files(app, {});
    EXPECT_TRUE(paths_in(app).empty());
    EXPECT_FALSE(app.playback.current_index() || app.playback.is_loading());

    add_files(app, {"folder.m3u", "missing.qib", ".m3u", "list.m3u.bak", "missing.qib"});
    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"missing.qib", ".m3u", "list.m3u.bak", "missing.qib"}));
    EXPECT_EQ(app.playback.current_index(), 0u);

    play_track(app, 2);
    add_files(app, {"later.qib"});
    EXPECT_EQ(paths_in(app).size(), 5u);
    EXPECT_EQ(app.playback.current_index(), 2u);  // the list was not empty: nothing restarts
}

TEST(LoadM3u, UnopenableFileChangesNothingAndStartsNoScan) {
    TempDir dir;
    write_record(dir / "a.qib", tagged_record(tags("A", "X")));
    write_file(dir / "list.m3u", (dir / "a.qib").string() + "\n");
    PlayerApp app = new_player_app(open_test_stream());

    load_m3u(app, dir / "missing.m3u");
    load_m3u(app, dir / "list.m3u");
    EXPECT_EQ(paths_in(app), std::vector<std::filesystem::path>{dir / "a.qib"});
    EXPECT_EQ(scan_notices(app), 1u);
    EXPECT_FALSE(app.playback.current_index());  // reading a playlist plays nothing by itself
}

TEST(ReplacePlaylist, NewEntriesUnderTheKeptIndicesWhilePlaybackGoesOn) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_record("a.qib", tagged_record(tags("A", "X")));
    write_record("b.qib", tagged_record(tags("B", "X")));
    write_file("other.m3u8", "b.qib\na.qib\n");
    PlayerApp app = new_player_app(open_test_stream());
    add_files(app, {"a.qib", "a.qib", "a.qib"});
    run_frames_until(app, [&] { return app.playback.track().has_value(); });
    app.selected_index = 2;

    replace_playlist(app, "other.m3u8");
    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"b.qib", "a.qib"}));
    EXPECT_EQ(app.playback.current_index(), 0u);
    EXPECT_EQ(app.selected_index, 2u);  // now past the end: no row is highlighted
    EXPECT_EQ(title_of(app), "A");
    EXPECT_TRUE(app.playback.is_playing());
    EXPECT_FALSE(app.playback.is_loading());

    std::filesystem::remove("other.m3u8");  // deleted after it was chosen
    replace_playlist(app, "other.m3u8");
    EXPECT_TRUE(paths_in(app).empty());
}

// A name of 255 bytes, the longest the usual file systems take, is saved
// whole, though "<name>.part0" would be longer, and nothing is left beside it.
TEST(SavePlaylistTo, ANameAtTheLongestIsWrittenWhole) {
    TempDir dir;
    PlayerApp app = new_player_app(open_test_stream());
    app.playlist->replace({new_track("a.qib")});
    const std::string name = std::string(250, 'p') + ".m3u8";

    save_playlist_to(app, dir / name);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
    EXPECT_EQ(read_file(dir / name), "#EXTM3U\n#EXTINF:0,Unknown - Unknown\na.qib\n");
}

}  // namespace
}  // namespace qib::test
