#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <numeric>
#include <thread>

#include "lib/byte_io.h"
#include "player/engine/engine_frame.h"
#include "player/engine/metadata_scan.h"
#include "player/engine/track_info.h"
#include "tests/player/playlist_fixtures.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/records.h"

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
    record.data.assign(100000, 7);  // passed over, not read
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

TEST(ReadTrackInfo, LongTitlesAreShownUpToTheLimitAndAStopEndsTheRead) {
    TempDir dir;
    const std::string long_title(1'000'000, 'x');
    // Two-byte characters past the limit: cut at the last whole one.
    std::string too_long;
    while (too_long.size() <= kShownTextBytes) too_long += "\xC3\xA9";
    too_long = "a" + too_long;
    const struct {
        std::string title;
        std::size_t shown;
    } cases[] = {{long_title, long_title.size()}, {too_long, kShownTextBytes - 1}};
    for (const auto& c : cases) {
        write_record(dir / "t.qib", tagged_record(tags(c.title, c.title)));
        const auto info = read_track_info(dir / "t.qib");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->title, c.title.substr(0, c.shown));
        EXPECT_EQ(info->artist, info->title);
    }
    std::stop_source stop;
    stop.request_stop();
    const auto stopped = read_track_info(dir / "t.qib", stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, ErrorKind::stopped);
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
    scan_unread_entries({}, *scan.playlist, *scan.notices);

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

TEST(MetadataScan, ScansSideBySideAndEntriesAddedMeanwhileReadEachEntryOnce) {
    TempDir dir;
    write_record(dir / "a.qib", tagged_record(tags("A", "B")));
    ScanFixture scan;
    for (int i = 0; i < 20; ++i) scan.add(dir / "a.qib");
    std::jthread first(scan_unread_entries, std::stop_token{}, std::ref(*scan.playlist), std::ref(*scan.notices));
    std::jthread second(scan_unread_entries, std::stop_token{}, std::ref(*scan.playlist), std::ref(*scan.notices));
    // The GUI thread keeps adding meanwhile.
    for (int i = 0; i < 20; ++i) scan.add(dir / "a.qib");
    first.join();
    second.join();
    scan_unread_entries({}, *scan.playlist, *scan.notices);  // what they left
    std::vector<std::size_t> notices = scan.drain();
    std::sort(notices.begin(), notices.end());
    std::vector<std::size_t> each_once(40);
    std::iota(each_once.begin(), each_once.end(), 0);
    EXPECT_EQ(notices, each_once);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(scan.entry(i).title, "A");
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

TEST(Playlist, HandsEachEntryToTheScanOnceAndStartsAgainWithAReplacedList) {
    Playlist playlist;
    const auto taken = [&] {
        std::vector<std::pair<std::size_t, std::filesystem::path>> entries;
        while (auto entry = playlist.take_unread()) entries.emplace_back(entry->index, entry->path);
        return entries;
    };
    using Taken = std::vector<std::pair<std::size_t, std::filesystem::path>>;
    playlist.append({new_track("a"), new_track("b")});
    EXPECT_EQ(taken(), (Taken{{0, "a"}, {1, "b"}}));
    playlist.append({new_track("c")});
    EXPECT_EQ(taken(), (Taken{{2, "c"}}));
    EXPECT_EQ(taken(), Taken{});

    playlist.append({new_track("d")});
    const std::optional<UnreadEntry> reading = playlist.take_unread();
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->list_replaced.stop_requested());
    playlist.replace({new_track("x"), new_track("y")});
    EXPECT_TRUE(reading->list_replaced.stop_requested());  // its read ends
    EXPECT_EQ(taken(), (Taken{{0, "x"}, {1, "y"}}));
}

// ---- The scan in the player: one thread, each entry read once ----

// The threads of this process.
std::size_t thread_count() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator{}));
}

// The bytes this process has read from files so far.
std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    throw std::runtime_error("no rchar in /proc/self/io");
}

// A second of silence laid out as the encoder writes it, tagged (made
// without encoding, which the sanitizer builds do slowly).
QibFile silent_second(QibMetadata meta) {
    QibFile record = silent_record(44);
    record.meta = std::move(meta);
    return record;
}

// A record as the encoder writes it whose payload claims `payload_bytes`,
// a hole in a sparse file.
void write_large_record(const std::filesystem::path& path, const std::string& title, std::uint64_t payload_bytes) {
    QibFile record = silent_second(tags(title, "X"));
    record.data.clear();
    write_record_with_hole(path, record, LargeField::data, payload_bytes);
}

TEST(MetadataScans, ThirtyDropsFrameByFrameAreReadOnceEachOnOneThread) {
    TempDir dir;
    write_large_record(dir / "0.qib", "Dropped", std::uint64_t{100} << 20);
    std::vector<std::filesystem::path> files{dir / "0.qib"};
    for (int i = 1; i < 30; ++i) {
        files.push_back(dir / (std::to_string(i) + ".qib"));
        std::filesystem::create_hard_link(files[0], files.back());
    }
    PlayerApp app = new_player_app(open_test_stream());
    add_entries(app, {dir / "missing.qib"});  // a list that is not empty: nothing starts playing
    const std::size_t threads_before = thread_count();
    const std::uint64_t read_before = bytes_read();

    std::size_t most_threads = threads_before;
    for (const std::filesystem::path& file : files) {
        run_engine_frame(app, std::vector{file});
        most_threads = std::max(most_threads, thread_count());
    }
    app.scans.wait();
    EXPECT_EQ(most_threads, threads_before + 1);
    for (const Track& track : app.playlist->snapshot(1)) EXPECT_EQ(track.title, "Dropped");
    // A read takes the record's first 64 KiB and its last 16 KiB, passing
    // over the 100 MiB between: 30 reads, not 31 and not one per scan.
    EXPECT_LT(bytes_read() - read_before, 30 * (100u << 10));
}

TEST(MetadataScans, ClosingTheWindowDuringALongReadEndsTheRead) {
    TempDir dir;
    QibFile record = silent_second(tags("Long", "X"));
    record.meta.comment = "";
    const std::uint64_t comment_bytes = std::uint64_t{4} << 30;  // zeros: a valid text, read to be checked
    write_record_with_hole(dir / "long.qib", record, LargeField::comment, comment_bytes);
    const std::uint64_t read_before = bytes_read();
    {
        auto playlist = std::make_shared<Playlist>();
        MetadataScans scans(playlist);
        playlist->append({new_track(dir / "long.qib")});
        scans.spawn();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (bytes_read() - read_before < (1u << 20) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(bytes_read() - read_before, 1u << 20) << "the scan did not start reading";
    }  // the window closes: the scan is stopped and joined
    EXPECT_LT(bytes_read() - read_before, comment_bytes / 2);
}

// The scan in a process of its own under an address-space limit, over files
// that declare gigabytes: its memory stays within a few megabytes of the
// process's, each file shows its tags and the scan goes on to the next.
TEST(MetadataScans, FilesDeclaringGigabytesScanInAFewMegabytesUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory does not keep within an address-space limit";
#else
    TempDir dir;
    write_large_record(dir / "payload.qib", "Payload", std::uint64_t{2} << 30);
    QibFile record = silent_second(tags("", "Title"));
    write_record_with_hole(dir / "title.qib", record, LargeField::title, std::uint64_t{256} << 20);
    record = silent_second(tags("Curve", "X"));
    record.weight_mid.clear();
    write_record_with_hole(dir / "curve.qib", record, LargeField::weight_mid, std::uint64_t{1} << 29);
    write_large_record(dir / "cut.qib", "Cut", std::uint64_t{2} << 30);
    std::filesystem::resize_file(dir / "cut.qib", std::uint64_t{1} << 30);  // the payload runs past the end
    const std::filesystem::path tone = encoded_tone_file("Tone", 1.0, 44100, 2);

    ChildProcess probe({TRACK_SCAN_PROBE_PATH, "256", (dir / "payload.qib").string(), (dir / "title.qib").string(),
                        (dir / "curve.qib").string(), (dir / "cut.qib").string(), tone.string()});
    ASSERT_EQ(probe.wait_for_exit(120), 0) << probe.err();
    const std::string out = probe.out();
    const std::size_t grew_at = out.find("grew ");
    ASSERT_NE(grew_at, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, grew_at),
              "Payload | X | 0:01\n"
              "<" + std::to_string(kShownTextBytes) + " bytes> | Title | 0:01\n"
              "Curve | X | 0:01\n"
              "Unknown | Unknown | --:--\n"
              "Tone | Unknown | 0:01\n");
    // The shown title, its copy in the list, and the read's buffers.
    EXPECT_LT(std::stoull(out.substr(grew_at + 5)), 8u << 10);
#endif
}

}  // namespace
}  // namespace qib::test
