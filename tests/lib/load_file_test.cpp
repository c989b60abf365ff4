// Loading a .qib file: the record with its layout, or the reason it cannot
// be decoded here, from real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <thread>

#include "lib/decoder.h"
#include "lib/load_file.h"
#include "tests/support/process.h"
#include "tests/support/records.h"

namespace qib {
namespace {

using test::TempDir;

// Shared by every load in this file; both_decode_paths derives a streamed variant from it by
// zeroing whole_payload_bytes, and the 2^40-frame case below must exceed its memory cap.
const DecodeLimits kLimits{std::uint64_t{1} << 30, 4};

TEST(LoadFile, GivesTheRecordAndItsLayoutAndIgnoresTrailingBytes) {
    TempDir dir;
    QibFile record = test::make_record({.channels = 2, .frames = 5});
    record.meta.title = "Tïtle";
    // The appended text lies past the record's last field and must not make the load fail.
    test::write_file(dir / "a.qib", test::record_bytes(record) + "trailing bytes");

    Result<LoadedRecord> load = load_qib_file(dir / "a.qib", kLimits);
    ASSERT_TRUE(load) << load.error().detail;
    const LoadedRecord& loaded = *load;
    EXPECT_EQ(loaded.record, record);
    // check_record on the in-memory record gives the layout the loader should have found; only
    // kept_samples and synth_rows are compared.
    const DecodeLayout want = *check_record(record, kLimits);
    EXPECT_EQ(loaded.layout.kept_samples, want.kept_samples);
    EXPECT_EQ(loaded.layout.synth_rows, want.synth_rows);
}

TEST(LoadFile, SaysWhyAFileCannotBeLoaded) {
    TempDir dir;
    const QibFile good = test::make_record({.channels = 2, .frames = 5});
    const std::string bytes = test::record_bytes(good);
    QibFile huge = good;
    // 2^40 frames asks for decoded output beyond the limit, so loading must stop with memory_limit
    // rather than try the allocation.
    huge.num_frames = std::uint64_t{1} << 40;
    QibFile no_channels = good;
    no_channels.channels = 0;
    std::string bad_bool = bytes;
    // bytes.size() - 9 is the byte just before the trailing 8-byte field; any value other than 0
    // or 1 there is an invalid boolean.
    bad_bool[bad_bool.size() - 9] = 2;  // is_mid_side, before the last u64
    // A directory that exists under a record's name, for the folder case; nothing is ever written
    // to it.
    std::filesystem::create_directory(dir / "folder.qib");

    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> bytes;  // none: the file is not written
        ErrorKind kind;
    };
    const std::vector<Case> cases{
        {"missing", "missing.qib", std::nullopt, ErrorKind::not_found},
        {"folder", "folder.qib", std::nullopt, ErrorKind::folder},
        {"empty file", "empty.qib", "", ErrorKind::early_end},
        {"cut inside the record", "cut.qib", bytes.substr(0, bytes.size() - 1), ErrorKind::early_end},
        {"invalid boolean", "bool.qib", bad_bool, ErrorKind::invalid_bool},
        {"no channels", "mono0.qib", test::record_bytes(no_channels), ErrorKind::no_channels},
        {"output beyond memory", "huge.qib", test::record_bytes(huge), ErrorKind::memory_limit},
    };
    for (const Case& c : cases) {
        // The missing and folder cases write nothing: the first path stays absent and the second
        // is the directory made above.
        if (c.bytes) test::write_file(dir / c.file, *c.bytes);
        Result<LoadedRecord> load = load_qib_file(dir / c.file, kLimits);
        ASSERT_FALSE(load) << c.name;
        EXPECT_EQ(load.error().kind, c.kind) << c.name;
        // Every failure must also carry a non-empty detail text, whatever its kind.
        EXPECT_FALSE(load.error().detail.empty()) << c.name;
    }
}

// The samples of a loaded record, its payload read from wherever it lies;
// nullopt when the payload turns out damaged.
std::optional<std::vector<float>> decode_loaded(const LoadedRecord& loaded) {
    // The stream reads the payload wherever payload() says it is; start must succeed before
    // collect_samples, and a failure in either step gives nullopt, so callers cannot tell which
    // step failed.
    DecodeStream stream(loaded.record, loaded.layout, loaded.payload());
    if (!stream.start()) return std::nullopt;
    Result<PcmBuffer> pcm = collect_samples(stream, loaded.record, loaded.layout);
    if (!pcm) return std::nullopt;
    return pcm->samples;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    // Sizes are checked first so memcmp never reads past the shorter vector; comparing bits also
    // makes NaN samples count as equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Whole at the start and on this thread, or streamed through the worker pool.
std::vector<DecodeLimits> both_decode_paths() {
    DecodeLimits streamed = kLimits;
    // With this zero the plan must not decode the whole payload at the start; the test of the long
    // payload checks whole_at_start against exactly this.
    streamed.whole_payload_bytes = 0;
    return {kLimits, streamed};
}

// Passed as load_qib_file's read buffer size; any payload longer than this is left in the file,
// with only its extent recorded.
constexpr std::size_t kSmallReadBuffer = 64;

// Its payload is a few kilobytes, far more than the small read buffer.
QibFile long_payload_record() {
    return test::make_record(
        {.channels = 2, .n = 16, .hop = 8, .frames = 40, .mid_curve = 16, .side_curve = 16});
}

TEST(LoadFile, APayloadLongerThanTheReadBufferStaysInTheFileAndDecodesTheSame) {
    TempDir dir;
    const QibFile record = long_payload_record();
    // The test is only meaningful when the payload cannot fit in the read buffer.
    ASSERT_GT(record.data.size(), kSmallReadBuffer);
    test::write_file(dir / "long.qib", test::record_bytes(record) + "trailing bytes");

    for (const DecodeLimits& limits : both_decode_paths()) {
        Result<LoadedRecord> load = load_qib_file(dir / "long.qib", limits, {}, kSmallReadBuffer);
        ASSERT_TRUE(load) << load.error().detail;
        const LoadedRecord& loaded = *load;
        ASSERT_TRUE(loaded.payload_in_file);
        EXPECT_EQ(loaded.payload_in_file->size, record.data.size());
        // A payload left in the file is not copied into the record, so the loaded record equals
        // the original with empty data.
        QibFile without_payload = record;
        without_payload.data.clear();
        EXPECT_EQ(loaded.record, without_payload);
        EXPECT_EQ(loaded.layout.plan.whole_at_start, limits.whole_payload_bytes != 0);

        const std::optional<std::vector<float>> samples = decode_loaded(loaded);
        ASSERT_TRUE(samples);
        // The reference is decode_samples on the in-memory record under the same limits, so both
        // decode paths must give identical bits.
        EXPECT_TRUE(same_bits(*samples, decode_samples(record, limits)->samples));
    }
}

TEST(LoadFile, APayloadCutAfterLoadingIsDamagedNotACrash) {
    TempDir dir;
    const QibFile record = long_payload_record();
    // Cut inside the payload before loading: the fields after it are missing.
    const std::string bytes = test::record_bytes(record);
    test::write_file(dir / "cut.qib", bytes.substr(0, bytes.size() / 2));
    // Half of the bytes ends inside the payload: the loader can seek past it, but the fields after
    // it are missing, so the load itself fails.
    Result<LoadedRecord> early = load_qib_file(dir / "cut.qib", kLimits, {}, kSmallReadBuffer);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, ErrorKind::early_end);

    // Cut after loading, while the payload waits in the file.
    for (const DecodeLimits& limits : both_decode_paths()) {
        // Rewritten on each pass because the previous pass truncated the file.
        test::write_file(dir / "cut.qib", bytes);
        Result<LoadedRecord> load = load_qib_file(dir / "cut.qib", limits, {}, kSmallReadBuffer);
        ASSERT_TRUE(load);
        const LoadedRecord& loaded = *load;
        ASSERT_TRUE(loaded.payload_in_file);
        const PayloadExtent payload = *loaded.payload_in_file;
        // Truncating halfway through the payload extent after loading leaves the loaded record
        // pointing at bytes that are gone; decoding must then give nullopt.
        std::filesystem::resize_file(dir / "cut.qib", payload.offset + payload.size / 2);
        EXPECT_FALSE(decode_loaded(loaded));
    }
}

TEST(LoadFile, APipeCannotSeekSoItsPayloadIsReadIntoMemory) {
    TempDir dir;
    const QibFile record = long_payload_record();
    const std::filesystem::path pipe = dir / "pipe.qib";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a FIFO blocks until both a reader and a writer have it open, so the writer runs on
    // its own thread while this thread loads, and is joined only after the load returns.
    std::thread writer([&] { test::write_file(pipe, test::record_bytes(record)); });
    Result<LoadedRecord> load = load_qib_file(pipe, kLimits, {}, kSmallReadBuffer);
    writer.join();
    ASSERT_TRUE(load) << load.error().detail;
    const LoadedRecord& loaded = *load;
    // A pipe cannot be sought, so even with the small read buffer the payload is read into memory
    // and the record compares whole, data included.
    EXPECT_FALSE(loaded.payload_in_file);
    EXPECT_EQ(loaded.record, record);
    EXPECT_TRUE(same_bits(*decode_loaded(loaded), decode_samples(record, kLimits)->samples));
}

}  // namespace
}  // namespace qib
