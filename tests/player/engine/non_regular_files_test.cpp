// Paths a user may pick that name no regular file: a FIFO nobody writes to,
// endless devices, links to them and a folder. Every reader of the player
// refuses them at once, and a save leaves them alone; a hang here ends the
// test by its timeout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "player/engine/decode_file.h"
#include "player/engine/metadata_scan.h"
#include "player/engine/playlist_files.h"
#include "player/engine/track_info.h"
#include "tests/player/playlist_fixtures.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/records.h"

namespace qib::test {
namespace {

TEST(NonRegularFiles, AreRefusedByEveryReaderAndLeftAloneBySaving) {
    TempDir dir;
    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    const std::vector<std::filesystem::path> targets = {fifo, "/dev/zero", "/dev/urandom", dir / "folder"};
    std::vector<std::filesystem::path> paths = targets;
    for (const std::filesystem::path& target : targets) {
        const std::filesystem::path link = dir / (target.filename().string() + "-link");
        std::filesystem::create_symlink(target, link);
        paths.push_back(link);
    }
    QibFile tagged = make_record({});
    tagged.meta.title = "A";
    write_record(dir / "a.qib", tagged);
    PlayerApp app = new_player_app(open_test_stream());

    for (const std::filesystem::path& path : paths) {
        SCOPED_TRACE(path.string());
        const ErrorKind refusal = std::filesystem::is_directory(path) ? ErrorKind::folder : ErrorKind::not_regular;
        const Result<DecodedAudio> decoded = decode_file(path);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, refusal);
        const Result<TrackInfo> info = read_track_info(path);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().kind, refusal);

        load_m3u(app.playlist_files, path);
        run_frames_until(app, [&] { return !app.playlist_files.waiting(); });
        EXPECT_EQ(app.playlist->size(), 0u);

        const auto link_type = std::filesystem::symlink_status(path).type();
        const auto type = std::filesystem::status(path).type();
        app.playlist->replace({new_track(dir / "a.qib")});
        save_playlist_to(app.playlist_files, path);
        app.playlist_files.wait_for_thread();
        app.playlist->replace({});
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), link_type);
        EXPECT_EQ(std::filesystem::status(path).type(), type);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
    // Nothing was left beside them either: no playlist, no temporary file.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);  // a.qib

    // A scan passes over them to the entries after them.
    std::vector<Track> entries;
    for (const std::filesystem::path& path : paths) entries.push_back(new_track(path));
    entries.push_back(new_track(dir / "a.qib"));
    app.playlist->replace(std::move(entries));
    app.scans.spawn();
    app.scans.wait();
    EXPECT_EQ(app.scans.take_notices(), 1u);
    EXPECT_EQ(app.playlist->snapshot().back().title, "A");
}

}  // namespace
}  // namespace qib::test
