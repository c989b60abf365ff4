/*
 * Tests reading a .qib file's title, artist and length without decoding its audio, and formatting
 * that length. The length is frames times hop divided by rate in whole seconds. It is absent when
 * the rate is zero or the decoded size would not fit in 64 bits. Missing, truncated and directory
 * paths give no info, trailing bytes are accepted, long text is cut at a character boundary, and a
 * requested stop ends the read with ErrorKind::stopped.
 */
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
    // A title absent from the tags reads as "Unknown", while the artist given is kept.
    EXPECT_EQ(info->title, "Unknown");
    EXPECT_EQ(info->artist, "Someone");
    // Whole seconds, truncated: 44100 is the rate tagged_record is expected to write.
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
    // A rate of 0 would divide by zero, so the whole read fails rather than giving an info with no
    // length.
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
    // Dropping the last byte must fail, while extra bytes after a whole record are ignored.
    write_file(dir / "cut.qib", bytes.substr(0, bytes.size() - 1));
    write_file(dir / "trailing.qib", bytes + "more");
    EXPECT_FALSE(read_track_info(dir / "missing.qib"));
    EXPECT_FALSE(read_track_info(dir / "cut.qib"));
    EXPECT_TRUE(read_track_info(dir / "trailing.qib"));
    // A directory, not a file, gives no info.
    EXPECT_FALSE(read_track_info(dir.path()));
}

TEST(ReadTrackInfo, LongTitlesAreShownUpToTheLimitAndAStopEndsTheRead) {
    TempDir dir;
    const std::string long_title(1'000'000, 'x');
    // Two-byte characters past the limit: cut at the last whole one.
    std::string too_long;
    while (too_long.size() <= kShownTextBytes) too_long += "\xC3\xA9";
    // The leading "a" shifts the two-byte pairs by one byte, so a cut at exactly kShownTextBytes
    // would split a character; the expected text is one byte shorter.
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
    // The stop is requested before the call, so the read returns an error instead of info.
    const auto stopped = read_track_info(dir / "t.qib", stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, ErrorKind::stopped);
}

}  // namespace
}  // namespace qib::test
