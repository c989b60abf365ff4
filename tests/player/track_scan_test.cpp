#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <thread>

#include "byte_io.h"
#include "player/engine/metadata_scan.h"
#include "player/engine/track_info.h"
#include "playlist_fixtures.h"
#include "player_fixtures.h"
#include "support/records.h"

namespace qib::test {
namespace {

// A record with the given length fields; the reader looks at nothing else.
QibFile record_of_length(std::uint64_t num_frames, std::uint64_t hop, std::uint32_t rate) {
    QibFile record;
    record.channels = 2;
    record.num_frames = num_frames;
    record.hop = hop;
    record.rate = rate;
    return record;
}

TEST(DurationText, MinutesUnboundedSecondsTwoDigits) {
    const struct {
        std::uint64_t secs;
        const char* text;
    } cases[] = {{0, "0:00"}, {9, "0:09"}, {65, "1:05"}, {3725, "62:05"}, {4500, "75:00"}};
    for (const auto& c : cases) EXPECT_EQ(duration_text(c.secs), c.text) << c.secs;
}

TEST(ReadTrackInfo, EncodedFileGivesItsTagsAndLength) {
    TempDir dir;
    const QibFile record = tagged_record(tags(std::nullopt, "Someone"));
    write_record(dir / "a.qib", record);
    const auto info = read_track_info(dir / "a.qib");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Unknown");
    EXPECT_EQ(info->artist, "Someone");
    EXPECT_EQ(info->duration_secs, record.num_frames * record.hop / 44100);
}

TEST(ReadTrackInfo, LengthFromFramesHopAndRate) {
    TempDir dir;
    const struct {
        std::uint64_t num_frames, hop;
        std::uint32_t rate;
        std::optional<std::uint64_t> secs;
    } cases[] = {
        {2000, 1024, 44100, 46},          // 46.44 truncated
        {193798, 1024, 44100, 4499},      // just under 75 minutes
        {193799, 1024, 44100, 4500},      // 75 minutes
        {0, 1024, 48000, 0},
        // The decoded length, (frames + 1) x hop x 2 samples, in bytes just
        // within 64 bits, and just past them: no length, not a wrapped one.
        {(std::uint64_t{1} << 51) - 2, 1024, 44100, ((std::uint64_t{1} << 51) - 2) * 1024 / 44100},
        {(std::uint64_t{1} << 51) - 1, 1024, 44100, std::nullopt},
        {std::uint64_t{1} << 63, 1024, 44100, std::nullopt},
        {std::numeric_limits<std::uint64_t>::max(), 1, 44100, std::nullopt},
    };
    for (const auto& c : cases) {
        QibFile record = record_of_length(c.num_frames, c.hop, c.rate);
        record.meta = tags("T", "A");
        write_record(dir / "t.qib", record);
        const auto info = read_track_info(dir / "t.qib");
        ASSERT_TRUE(info) << c.num_frames;
        EXPECT_EQ(info->title, "T");
        EXPECT_EQ(info->duration_secs, c.secs) << c.num_frames;
    }
    write_record(dir / "t.qib", record_of_length(2000, 1024, 0));
    EXPECT_FALSE(read_track_info(dir / "t.qib"));  // no defined length
}

TEST(ReadTrackInfo, NothingForMissingCutOrDamagedFiles) {
    TempDir dir;
    QibFile record = record_of_length(10, 1024, 44100);
    record.meta = tags("", "x");
    record.data.assign(100000, 7);  // the record is read whole, payload included
    record.weight_mid.assign(2048, 1.0f);
    write_record(dir / "whole.qib", record);
    const auto whole = read_track_info(dir / "whole.qib");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->title, "");  // present but empty stays empty
    const std::string bytes = read_file(dir / "whole.qib");
    write_file(dir / "cut.qib", bytes.substr(0, bytes.size() - 1));
    write_file(dir / "trailing.qib", bytes + "more");
    EXPECT_FALSE(read_track_info(dir / "missing.qib"));
    EXPECT_FALSE(read_track_info(dir / "cut.qib"));
    EXPECT_TRUE(read_track_info(dir / "trailing.qib"));
    EXPECT_FALSE(read_track_info(dir.path()));
}

struct ScanFixture {
    SharedPlaylist playlist = std::make_shared<Playlist>();
    ChannelHandle<std::size_t> notices = std::make_shared<Channel<std::size_t>>();

    void add(const std::filesystem::path& path) { playlist->append({new_track(path)}); }
    Track entry(std::size_t index) const { return playlist->snapshot(index, 1).at(0); }

    std::vector<std::size_t> drain() {
        std::vector<std::size_t> got;
        while (auto index = notices->try_receive()) got.push_back(*index);
        return got;
    }
};

TEST(MetadataScan, FillsEntriesInListOrderWithOneNoticeEach) {
    TempDir dir;
    write_record(dir / "short.qib", tagged_record(tags("Short", "A")));
    write_record(dir / "long.qib", record_of_length(193800, 1024, 44100));
    QibFile absurd = record_of_length(std::uint64_t{1} << 63, 1024, 44100);
    absurd.meta = tags("Endless", "B");
    write_record(dir / "absurd.qib", absurd);
    ScanFixture scan;
    scan.add(dir / "short.qib");
    scan.add(dir / "missing.qib");
    scan.add(dir / "long.qib");
    scan.add(dir / "short.qib");
    scan.add(dir / "absurd.qib");
    metadata_scan_thread_main({}, scan.playlist, scan.notices);

    EXPECT_EQ(scan.drain(), (std::vector<std::size_t>{0, 2, 3, 4}));
    const std::vector<Track> t = scan.playlist->snapshot();
    EXPECT_EQ(t[0].title, "Short");
    EXPECT_EQ(t[0].artist, "A");
    EXPECT_EQ(t[0].duration_text, "0:00");  // scanned: not the placeholder
    EXPECT_EQ(t[1].title, "Unknown");
    EXPECT_EQ(t[1].artist, "Unknown");
    EXPECT_EQ(t[1].duration_text, "--:--");
    EXPECT_EQ(t[2].title, "Unknown");
    EXPECT_EQ(t[2].duration_secs, 4500u);
    EXPECT_EQ(t[2].duration_text, "75:00");
    EXPECT_EQ(t[3].title, "Short");
    EXPECT_EQ(t[4].title, "Endless");  // its tags, without a length
    EXPECT_EQ(t[4].duration_text, "--:--");
    EXPECT_EQ(t[4].duration_secs, 0u);
}

TEST(MetadataScan, OverlappingScansWriteTheSameValues) {
    TempDir dir;
    write_record(dir / "a.qib", tagged_record(tags("A", "B")));
    ScanFixture scan;
    for (int i = 0; i < 20; ++i) scan.add(dir / "a.qib");
    std::jthread first(metadata_scan_thread_main, scan.playlist, scan.notices);
    std::jthread second(metadata_scan_thread_main, scan.playlist, scan.notices);
    // The GUI thread keeps using the list meanwhile.
    for (int i = 0; i < 20; ++i) scan.add(dir / "later.qib");
    first.join();
    second.join();
    const std::vector<std::size_t> notices = scan.drain();
    EXPECT_EQ(notices.size(), 40u);  // each scan visits the 20 it found
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(std::count(notices.begin(), notices.end(), i), 2) << i;
        EXPECT_EQ(scan.entry(i).title, "A");
    }
    EXPECT_EQ(scan.entry(20).title, "Unknown");  // left to their own scan
}

TEST(Playlist, AScanResultIsStoredOnlyWhereTheEntryStillHoldsItsPath) {
    // A scan copies an entry's path, reads the file without the lock, then
    // stores what it read; the list may have been replaced in between.
    Playlist playlist;
    playlist.append({new_track("old.qib"), new_track("old.qib")});
    const TrackInfo old_info{"Old", "X", 65};
    EXPECT_EQ(playlist.store_info(0, "old.qib", old_info), InfoStored::stored);
    playlist.replace({new_track("new.qib")});
    EXPECT_EQ(playlist.store_info(0, "old.qib", old_info), InfoStored::entry_changed);
    EXPECT_EQ(playlist.store_info(1, "old.qib", old_info), InfoStored::outside);
    const Track entry = playlist.snapshot().at(0);
    EXPECT_EQ(entry.title, "Unknown");
    EXPECT_EQ(entry.duration_text, "--:--");
    EXPECT_EQ(playlist.store_info(0, "new.qib", {"New", "Y", 65}), InfoStored::stored);
    EXPECT_EQ(playlist.snapshot().at(0).duration_text, "1:05");
}

}  // namespace
}  // namespace qib::test
