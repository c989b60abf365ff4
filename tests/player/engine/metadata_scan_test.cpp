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
