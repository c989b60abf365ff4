#include <gtest/gtest.h>


#include "tests/player/playlist_fixtures.h"
#include "player/engine/m3u.h"
#include "player/engine/playlist_files.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/records.h"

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

// Runs frames until no addition waits for a playlist file; returns the
// list's sizes after each frame, in order, the same size noted once.
std::vector<std::size_t> frames_until_read(PlayerApp& app) {
    std::vector<std::size_t> sizes;
    run_frames_until(app, [&] {
        if (sizes.empty() || sizes.back() != app.playlist->size()) sizes.push_back(app.playlist->size());
        return !app.playlist_files.waiting();
    });
    return sizes;
}

// A playlist of `lines` lines naming the existing files "0.qib" to "6.qib"
// in turn, every tenth line a missing file. Entry k of what it gives is
// long_playlist_entry(k).
void write_long_playlist(const std::filesystem::path& path, std::size_t lines) {
    for (int i = 0; i < 7; ++i) write_file(std::to_string(i) + ".qib", "x");
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += (i % 10 == 9 ? "missing" : std::to_string(i % 7)) + ".qib\n";
    write_file(path, text);
}

std::string long_playlist_entry(std::size_t k) {
    const std::size_t line = k / 9 * 10 + k % 9;
    return std::to_string(line % 7) + ".qib";
}

std::vector<Track> long_playlist_entries(std::size_t lines) {
    std::vector<Track> entries;
    for (std::size_t k = 0; k < lines / 10 * 9; ++k) entries.push_back(new_track(long_playlist_entry(k)));
    return entries;
}

// Takes in the playlist files read so far without running a frame, which
// would also run the clock and take the scans' notices.
void take_in_reads(PlayerApp& app) {
    app.playlist_files.wait_for_thread();
    apply_playlist_reads(app);
    EXPECT_FALSE(app.playlist_files.waiting());
}

std::string title_of(PlayerApp& app) {
    const std::optional<LoadedTrack>& track = app.playback.track();
    return track ? track->meta.title.value_or("") : "";
}

TEST(AddFiles, PlaylistExpandsInPlaceEveryEntryIsScannedAndTheFirstEntryPlays) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_record("a.qib", tagged_record(tags("A", "X")));
    write_record("b.qib", tagged_record(tags("B", "X")));
    write_record("c.qib", tagged_record(tags("C", "X")));
    write_file("list.M3U8", "#EXTM3U\nb.qib\nmissing.qib\n" + (dir / "c.qib").string() + "\n");
    PlayerApp app = new_player_app(open_test_stream());

    add_files(app, {"a.qib", "list.M3U8"});
    EXPECT_EQ(paths_in(app), std::vector<std::filesystem::path>{"a.qib"});  // the playlist is read meanwhile
    EXPECT_EQ(app.playback.current_index(), 0u);  // a.qib is being loaded to play
    EXPECT_EQ(app.selected_index, 0u);
    EXPECT_TRUE(app.playback.is_loading());

    take_in_reads(app);
    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"a.qib", "b.qib", dir / "c.qib"}));
    app.scans.wait();  // every entry has been scanned
    const std::vector<Track> tracks = app.playlist->snapshot();
    EXPECT_EQ(tracks[0].title, "A");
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
    frames_until_read(app);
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

    load_m3u(app.playlist_files, dir / "missing.m3u");
    load_m3u(app.playlist_files, dir / "list.m3u");
    take_in_reads(app);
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

    replace_playlist(app.playlist_files, "other.m3u8");
    take_in_reads(app);
    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"b.qib", "a.qib"}));
    EXPECT_EQ(app.playback.current_index(), 0u);
    EXPECT_EQ(app.selected_index, 2u);  // now past the end: no row is highlighted
    EXPECT_EQ(title_of(app), "A");
    EXPECT_TRUE(app.playback.is_playing());
    EXPECT_FALSE(app.playback.is_loading());

    std::filesystem::remove("other.m3u8");  // deleted after it was chosen
    replace_playlist(app.playlist_files, "other.m3u8");
    EXPECT_TRUE(paths_in(app).empty());
    frames_until_read(app);
    EXPECT_TRUE(paths_in(app).empty());
}

// A million lines; under the sanitizers, where every line costs many times
// as much, a tenth of them shows the same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kLongPlaylistLines = 100'000;
#else
constexpr std::size_t kLongPlaylistLines = 1'000'000;
#endif

TEST(PlaylistReads, LongPlaylistComesInWholeInOrderWhileFramesGoOn) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_long_playlist("long.m3u", kLongPlaylistLines);
    PlayerApp app = new_player_app(open_test_stream());

    add_files(app, {"first.qib", "long.m3u", "last.qib"});
    // The call reads nothing: what stands before the playlist is in, the
    // rest waits for it, and so does a later call.
    EXPECT_EQ(paths_in(app), std::vector<std::filesystem::path>{"first.qib"});
    add_files(app, {"dropped.qib"});
    EXPECT_TRUE(app.playlist_files.waiting());
    // A frame does not wait for the read, and asks for the next one.
    EXPECT_TRUE(run_engine_frame(app, std::nullopt).repaint);
    EXPECT_EQ(app.playlist->size(), 1u);

    // A frame takes the read in at one step, and everything behind it with it.
    const std::size_t listed = kLongPlaylistLines / 10 * 9;
    const std::vector<std::size_t> sizes = frames_until_read(app);
    for (std::size_t size : sizes) EXPECT_TRUE(size == 1 || size == listed + 3) << size;
    const std::vector<Track> tracks = app.playlist->snapshot();
    ASSERT_EQ(tracks.size(), listed + 3);
    EXPECT_EQ(tracks.front().path, "first.qib");
    std::size_t misplaced = 0;
    for (std::size_t k = 0; k < listed; ++k) misplaced += tracks[k + 1].path.native() != long_playlist_entry(k);
    EXPECT_EQ(misplaced, 0u);
    EXPECT_EQ(tracks[listed + 1].path, "last.qib");
    EXPECT_EQ(tracks[listed + 2].path, "dropped.qib");
    EXPECT_EQ(app.playback.current_index(), 0u);
}

TEST(PlaylistReads, NewerReplaceSupersedesOlderReadsAndWhatWaitsForThem) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_long_playlist("long.m3u", 100'000);
    write_file("short.m3u", "0.qib\n1.qib\n");
    PlayerApp app = new_player_app(open_test_stream());

    add_files(app, {"long.m3u", "held.qib"});
    replace_playlist(app.playlist_files, "long.m3u");
    replace_playlist(app.playlist_files, "short.m3u");
    add_files(app, {"2.qib"});
    // Neither long read's entries, nor the path held behind the first, ever
    // show.
    const std::vector<std::size_t> sizes = frames_until_read(app);
    EXPECT_TRUE(sizes == (std::vector<std::size_t>{0, 3}) || sizes == std::vector<std::size_t>{3});
    EXPECT_EQ(paths_in(app), (std::vector<std::filesystem::path>{"0.qib", "1.qib", "2.qib"}));
    // The list was empty when the first call began, but its entries were
    // dropped: nothing plays.
    EXPECT_FALSE(app.playback.current_index());
}

TEST(PlaylistSaves, WriteTheListAsTheStepsBeforeThemLeftIt) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_long_playlist("long.m3u", 20'000);
    write_file("short.m3u", "0.qib\n");
    PlayerApp app = new_player_app(open_test_stream());

    replace_playlist(app.playlist_files, "long.m3u");
    save_playlist_to(app.playlist_files, "saved.m3u8");  // waits for the read before it
    replace_playlist(app.playlist_files, "short.m3u");   // leaves that read alone
    frames_until_read(app);
    app.playlist_files.wait_for_thread();
    EXPECT_EQ(paths_in(app), std::vector<std::filesystem::path>{"0.qib"});
    EXPECT_TRUE(read_file("saved.m3u8") == m3u_text(long_playlist_entries(20'000)));
}

TEST(PlaylistSaves, AreWrittenWholeEvenWhenTheAppGoesAtOnce) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_long_playlist("long.m3u", 20'000);
    std::vector<Track> tracks;
    for (int i = 0; i < 20'000; ++i) tracks.push_back(new_track("music/track " + std::to_string(i) + ".qib"));
    {
        PlayerApp app = new_player_app(open_test_stream());
        app.playlist->append(tracks);
        save_playlist_to(app.playlist_files, "twice.m3u8");
        save_playlist_to(app.playlist_files, "other.m3u8");
        app.playlist->append({new_track("later.qib")});
        save_playlist_to(app.playlist_files, "twice.m3u8");  // the later save wins
        replace_playlist(app.playlist_files, "long.m3u");
        save_playlist_to(app.playlist_files, "read.m3u8");  // once the read before it has ended
    }
    EXPECT_TRUE(read_file("other.m3u8") == m3u_text(tracks));
    tracks.push_back(new_track("later.qib"));
    EXPECT_TRUE(read_file("twice.m3u8") == m3u_text(tracks));
    EXPECT_TRUE(read_file("read.m3u8") == m3u_text(long_playlist_entries(20'000)));
    EXPECT_EQ(names_in(dir.path()).size(), 11u);  // the seven files, the playlist and the three saves: no part file
}

// A name of 255 bytes, the longest the usual file systems take, is saved
// whole, though "<name>.part0" would be longer, and nothing is left beside it.
TEST(SavePlaylistTo, ANameAtTheLongestIsWrittenWhole) {
    TempDir dir;
    PlayerApp app = new_player_app(open_test_stream());
    app.playlist->replace({new_track("a.qib")});
    const std::string name = std::string(250, 'p') + ".m3u8";

    save_playlist_to(app.playlist_files, dir / name);
    app.playlist_files.wait_for_thread();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
    EXPECT_EQ(read_file(dir / name), "#EXTM3U\n#EXTINF:0,Unknown - Unknown\na.qib\n");
}

}  // namespace
}  // namespace qib::test
