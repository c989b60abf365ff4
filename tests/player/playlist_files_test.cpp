#include <gtest/gtest.h>

#include "playlist_fixtures.h"
#include "player/engine/playlist_files.h"
#include "player_fixtures.h"
#include "support/records.h"

namespace qib::test {
namespace {

std::vector<std::filesystem::path> paths_in(PlayerApp& app) {
    std::lock_guard lock(app.playlist->mutex);
    std::vector<std::filesystem::path> paths;
    for (const Track& track : app.playlist->tracks) paths.push_back(track.path);
    return paths;
}

// Waits for `count` scan notices without running frames (a frame would
// drain them).
void receive_notices(PlayerApp& app, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t received = 0;
    while (received < count && std::chrono::steady_clock::now() < deadline) {
        if (app.info_rx->try_receive()) {
            ++received;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(received, count);
}

TEST(AddFiles, PlaylistExpandsInPlaceScansTwiceAndTheFirstEntryPlays) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_record("a.qib", tagged_record(tags("A", "X")));
    write_record("b.qib", tagged_record(tags("B", "X")));
    write_record("c.qib", tagged_record(tags("C", "X")));
    write_file("list.M3U8", "#EXTM3U\nb.qib\nmissing.qib\n" + (dir / "c.qib").string() + "\n");
    PlayerApp app = new_player_app(open_test_stream());

    add_files(app, {"a.qib", "list.M3U8"});

    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"a.qib", "b.qib", dir / "c.qib"}));
    EXPECT_EQ(app.current_index, 0u);  // a.qib is being loaded to play
    EXPECT_EQ(app.selected_index, 0u);
    EXPECT_TRUE(app.is_loading);
    receive_notices(app, 6);  // the playlist's scan and the call's own, three entries each
    {
        std::lock_guard lock(app.playlist->mutex);
        EXPECT_EQ(app.playlist->tracks[1].title, "B");
        EXPECT_EQ(app.playlist->tracks[2].duration_text, "0:00");
    }
    run_frames_until(app, [&] { return app.now_playing.has_value(); });
    ASSERT_TRUE(app.now_playing);
    EXPECT_EQ(app.now_playing->title, "A");
}

TEST(AddFiles, EntriesAreUncheckedAndOnlyAnEmptyListStartsPlaying) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    std::filesystem::create_directory("folder.m3u");  // a playlist path that cannot be read
    write_file(".m3u", "a.qib\n");
    PlayerApp app = new_player_app(open_test_stream());

    add_files(app, {});
    EXPECT_TRUE(paths_in(app).empty());
    EXPECT_FALSE(app.current_index || app.is_loading);

    add_files(app, {"folder.m3u", "missing.qib", ".m3u", "list.m3u.bak", "missing.qib"});
    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"missing.qib", ".m3u", "list.m3u.bak", "missing.qib"}));
    EXPECT_EQ(app.current_index, 0u);

    app.current_index = 2;
    add_files(app, {"later.qib"});
    EXPECT_EQ(paths_in(app).size(), 5u);
    EXPECT_EQ(app.current_index, 2u);  // the list was not empty: nothing restarts
}

TEST(LoadM3u, UnopenableFileChangesNothingAndStartsNoScan) {
    TempDir dir;
    write_record(dir / "a.qib", tagged_record(tags("A", "X")));
    write_file(dir / "list.m3u", (dir / "a.qib").string() + "\n");
    PlayerApp app = new_player_app(open_test_stream());

    load_m3u(app, dir / "missing.m3u");
    load_m3u(app, dir / "list.m3u");
    EXPECT_EQ(paths_in(app), std::vector<std::filesystem::path>{dir / "a.qib"});
    receive_notices(app, 1);
    EXPECT_FALSE(app.current_index);  // reading a playlist plays nothing by itself
}

TEST(ReplacePlaylist, NewEntriesUnderTheKeptIndicesWhilePlaybackGoesOn) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_record("a.qib", tagged_record(tags("A", "X")));
    write_record("b.qib", tagged_record(tags("B", "X")));
    write_file("other.m3u8", "b.qib\na.qib\n");
    PlayerApp app = new_player_app(open_test_stream());
    add_files(app, {"a.qib", "a.qib", "a.qib"});
    run_frames_until(app, [&] { return app.now_playing.has_value(); });
    app.selected_index = 2;

    replace_playlist(app, "other.m3u8");
    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"b.qib", "a.qib"}));
    EXPECT_EQ(app.current_index, 0u);
    EXPECT_EQ(app.selected_index, 2u);  // now past the end: no row is highlighted
    EXPECT_EQ(app.now_playing->title, "A");
    EXPECT_TRUE(app.is_playing);
    EXPECT_FALSE(app.is_loading);

    std::filesystem::remove("other.m3u8");  // deleted after it was chosen
    replace_playlist(app, "other.m3u8");
    EXPECT_TRUE(paths_in(app).empty());
}

}  // namespace
}  // namespace qib::test
