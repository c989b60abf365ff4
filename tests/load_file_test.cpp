// Loading a .qib file: the record with its layout, or the reason it cannot
// be decoded here, from real files.
#include <gtest/gtest.h>

#include <limits>
#include <variant>

#include "load_file.h"
#include "support/process.h"
#include "support/records.h"

namespace qib {
namespace {

using test::TempDir;

// Limits of 2^30 and 4; the huge record with 2^40 frames is expected to exceed them and fail as
// beyond_limits.
const DecodeLimits kLimits{std::uint64_t{1} << 30, 4};

TEST(LoadFile, GivesTheRecordAndItsLayoutAndIgnoresTrailingBytes) {
    TempDir dir;
    QibFile record = test::make_record({.channels = 2, .frames = 5});
    record.meta.title = "Tïtle";
    // Bytes after a complete record must not cause an error, and a title with a non-ASCII
    // character must load unchanged.
    test::write_file(dir / "a.qib", test::record_bytes(record) + "trailing bytes");

    RecordLoad load = load_qib_file(dir / "a.qib", kLimits);
    ASSERT_TRUE(std::holds_alternative<LoadedRecord>(load)) << std::get<LoadError>(load).describe();
    const LoadedRecord& loaded = std::get<LoadedRecord>(load);
    EXPECT_EQ(loaded.record, record);
    // The loaded layout must equal the one check_record computes for the same record.
    const DecodeLayout want = *check_record(record, kLimits);
    EXPECT_EQ(loaded.layout.kept_samples, want.kept_samples);
    EXPECT_EQ(loaded.layout.synth_rows, want.synth_rows);
}

TEST(LoadFile, SaysWhyAFileCannotBeLoaded) {
    TempDir dir;
    const QibFile good = test::make_record({.channels = 2, .frames = 5});
    const std::string bytes = test::record_bytes(good);
    QibFile huge = good;
    huge.num_frames = std::uint64_t{1} << 40;
    QibFile no_channels = good;
    no_channels.channels = 0;
    std::string bad_bool = bytes;
    bad_bool[bad_bool.size() - 9] = 2;  // is_mid_side, before the last u64
    // A directory with a record's name, so loading it must report folder rather than cannot_open.
    std::filesystem::create_directory(dir / "folder.qib");

    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> bytes;  // none: the file is not written
        LoadErrorKind kind;
        // Checked only for unreadable cases, which is why the others can leave the default.
        ReadErrorKind read_kind = ReadErrorKind::early_end;
    };
    const std::vector<Case> cases{
        {"missing", "missing.qib", std::nullopt, LoadErrorKind::cannot_open},
        {"folder", "folder.qib", std::nullopt, LoadErrorKind::folder},
        {"empty file", "empty.qib", "", LoadErrorKind::unreadable, ReadErrorKind::early_end},
        {"cut inside the record", "cut.qib", bytes.substr(0, bytes.size() - 1), LoadErrorKind::unreadable,
         ReadErrorKind::early_end},
        {"invalid boolean", "bool.qib", bad_bool, LoadErrorKind::unreadable, ReadErrorKind::invalid_bool},
        {"no channels", "mono0.qib", test::record_bytes(no_channels), LoadErrorKind::beyond_limits},
        {"output beyond memory", "huge.qib", test::record_bytes(huge), LoadErrorKind::beyond_limits},
    };
    for (const Case& c : cases) {
        // The missing and folder cases write nothing, leaving the path absent or a directory.
        if (c.bytes) test::write_file(dir / c.file, *c.bytes);
        RecordLoad load = load_qib_file(dir / c.file, kLimits);
        ASSERT_TRUE(std::holds_alternative<LoadError>(load)) << c.name;
        const LoadError& error = std::get<LoadError>(load);
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_FALSE(error.describe().empty()) << c.name;
        if (c.kind == LoadErrorKind::unreadable) {
            EXPECT_EQ(error.read_error.kind, c.read_kind) << c.name;
        }
        // Only the missing file checks the OS error, which must be no such file or directory.
        if (c.kind == LoadErrorKind::cannot_open) {
            EXPECT_EQ(error.os_error, std::errc::no_such_file_or_directory);
        }
    }
}

}  // namespace
}  // namespace qib
