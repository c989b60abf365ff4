/*
 * Tests the QIB record codec: a QibFile is written into a byte vector through ByteSink and decoded
 * back from memory or a FILE* through BufferedSource. One record is checked byte by byte against a
 * fixed offset table, and the metadata block is checked for its tag-and-length encoding. Damaged
 * bytes must give their own ErrorKind, cuts must end early, and trailing bytes are accepted.
 * Declared lengths far past the file must fail as early_end. The UTF-8 validator used for texts is
 * checked last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "qib_format.h"
#include "support/temp_files.h"
#include "utf8.h"

namespace qib {
namespace {

// Every field is set away from its default so a misplaced field shows. Data byte i is i*7
// truncated to 8 bits, so byte 1 is 7.
QibFile encoder_like_record(std::size_t data_bytes) {
    QibFile f;
    f.magic = kQibMagic;
    f.version = kQibVersion;
    for (std::size_t i = 0; i < data_bytes; ++i) f.data.push_back(static_cast<std::uint8_t>(i * 7));
    f.channels = 2;
    f.rate = 44100;
    f.shape = {6, 2048};
    f.scale = 1234.5f;
    f.fidelity = kQibFidelity;
    f.num_frames = 3;
    f.n_size = 2048;
    f.hop = 1024;
    f.weight_mid.assign(2048, 1.0f);
    f.weight_side.assign(2048, 0.95f);
    f.pre_emphasis_coef = kPreEmphasisCoef;
    f.is_mid_side = true;
    f.original_len = 123456789;
    return f;
}

// On a failed write the test records it and returns whatever bytes were written.
std::vector<std::uint8_t> bytes_of(const QibFile& f) {
    std::vector<std::uint8_t> out;
    ByteSink sink(out);
    EXPECT_TRUE(serialize_qib_file(f, sink).has_value());
    return out;
}

// memcpy reads sizeof(T) bytes at any offset without alignment needs, in the host's byte order.
template <typename T>
T at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

Result<QibFile> read_back(const std::vector<std::uint8_t>& bytes) {
    BufferedSource source(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    return deserialize_qib_file(source);
}

// If decoding wrongly succeeds, it returns read_failed. No caller of error_of expects that kind,
// so its own check fails as well.
ErrorKind error_of(const std::vector<std::uint8_t>& bytes) {
    auto result = read_back(bytes);
    EXPECT_FALSE(result);
    return result ? ErrorKind::read_failed : result.error().kind;
}

TEST(RecordLayout, EncoderRecordMatchesOffsetTable) {
    const std::size_t D = 37;
    const QibFile f = encoder_like_record(D);
    const auto b = bytes_of(f);
    const std::size_t M = 8;  // empty meta

    // Layout: 4 magic bytes, a u64 version length (5) and text to 17, then a u64 data length and
    // data from 25. Next come u16 channels, u32 rate, two u64 shape values, a float scale and the
    // meta. After those: float fidelity, four u64 counts and two length-prefixed 2048-float weight
    // arrays of 8200 bytes each. Last are a float coefficient, a bool and a u64 length. That
    // totals 16492 + D + M = 16500 + D.
    ASSERT_EQ(b.size(), 16500 + D);
    EXPECT_EQ(std::memcmp(b.data(), "QIB1", 4), 0);
    EXPECT_EQ(at<std::uint64_t>(b, 4), 5u);
    EXPECT_EQ(std::memcmp(b.data() + 12, "1.0.0", 5), 0);
    EXPECT_EQ(at<std::uint64_t>(b, 17), D);
    EXPECT_EQ(b[25 + 1], 7);
    EXPECT_EQ(at<std::uint16_t>(b, 25 + D), 2);
    EXPECT_EQ(at<std::uint32_t>(b, 27 + D), 44100u);
    EXPECT_EQ(at<std::uint64_t>(b, 31 + D), 6u);
    EXPECT_EQ(at<std::uint64_t>(b, 39 + D), 2048u);
    EXPECT_EQ(at<float>(b, 47 + D), 1234.5f);
    for (std::size_t i = 0; i < M; ++i) EXPECT_EQ(b[51 + D + i], 0) << i;
    EXPECT_EQ(at<std::uint32_t>(b, 51 + D + M), 0x42C7CCCDu);  // 99.9f
    EXPECT_EQ(at<std::uint64_t>(b, 55 + D + M), 3u);
    EXPECT_EQ(at<std::uint64_t>(b, 63 + D + M), 2048u);
    EXPECT_EQ(at<std::uint64_t>(b, 71 + D + M), 1024u);
    EXPECT_EQ(at<std::uint64_t>(b, 79 + D + M), 2048u);
    EXPECT_EQ(at<float>(b, 87 + D + M), 1.0f);
    // 87 + 2048 × 4 = 8279, where weight_side's length starts.
    EXPECT_EQ(at<std::uint64_t>(b, 8279 + D + M), 2048u);
    EXPECT_EQ(at<float>(b, 8287 + D + M), 0.95f);
    EXPECT_EQ(at<std::uint32_t>(b, 16479 + D + M), 0x3E8F5C29u);  // 0.28f
    EXPECT_EQ(b[16483 + D + M], 1);
    EXPECT_EQ(at<std::uint64_t>(b, 16484 + D + M), 123456789u);

    auto back = read_back(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
}

// Meta is seven option tags, each 1 then the value if present or 0 if absent, followed by the
// has_picture byte. Present texts carry a u64 length and the bytes. The 7th-position field is a
// u32.
std::vector<std::uint8_t> meta_bytes(const QibMetadata& m) {
    std::vector<std::uint8_t> out;
    ByteSink sink(out);
    EXPECT_TRUE(serialize_qib_metadata(m, sink).has_value());
    return out;
}

TEST(RecordLayout, MetadataEncodings) {
    QibMetadata title_only;
    title_only.title = "Abc";
    const std::vector<std::uint8_t> expected_title{1, 3, 0, 0, 0, 0, 0, 0, 0, 'A', 'b', 'c',
                                                   0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(meta_bytes(title_only), expected_title);

    QibMetadata track_only;
    track_only.track = 7;
    const std::vector<std::uint8_t> expected_track{0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 0, 0};
    EXPECT_EQ(meta_bytes(track_only), expected_track);

    QibMetadata empty_texts;
    empty_texts.genre = "";
    empty_texts.has_picture = true;
    // An empty but present text is tag 1 with length 0, unlike an absent one.
    const std::vector<std::uint8_t> expected_empty{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(meta_bytes(empty_texts), expected_empty);
}

TEST(RecordLayout, EveryFieldRoundTrips) {
    // Covers an empty version and weight array, the largest u32 in the 32-bit field, multibyte
    // UTF-8 texts and an empty present text.
    QibFile f = encoder_like_record(0);
    f.version = "";
    f.weight_mid.clear();
    f.meta = {"Tïtle", "Artist", "", "1999", "Genre", 4294967295u, "ünïcode ✓", true};
    auto back = read_back(bytes_of(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
}

// Offsets into a record whose meta holds only a title "Abc" (19 bytes) and D data bytes.
struct Damage {
    const char* name;
    // Meta starts 26 bytes after 25 + D: u16, u32, two u64 and a float. So title text is at 26+9
    // and the artist tag at 26+12. is_mid_side lies 16432 past the meta's end.
    std::size_t offset_after_data;  // offset relative to 25 + D
    std::uint8_t byte;
    ErrorKind expected;
};

TEST(RecordReader, DamagedBytesGiveTheirErrorKind) {
    const std::size_t D = 5;
    QibFile f = encoder_like_record(D);
    f.meta.title = "Abc";
    const std::vector<Damage> cases{
        {"title option tag 2", 26, 2, ErrorKind::invalid_option_tag},
        {"artist option tag 2", 26 + 12, 2, ErrorKind::invalid_option_tag},
        {"track option tag 2", 26 + 16, 2, ErrorKind::invalid_option_tag},
        {"comment option tag 2", 26 + 17, 2, ErrorKind::invalid_option_tag},
        {"has_picture 2", 26 + 18, 2, ErrorKind::invalid_bool},
        {"title not UTF-8", 26 + 9, 0xFF, ErrorKind::invalid_utf8},
        {"is_mid_side 2", 26 + 19 + 16432, 2, ErrorKind::invalid_bool},
    };
    for (const auto& c : cases) {
        auto b = bytes_of(f);
        // Each case damages a fresh copy, so only one byte differs.
        b[25 + D + c.offset_after_data] = c.byte;
        EXPECT_EQ(error_of(b), c.expected) << c.name;
    }
}

TEST(RecordReader, CutsAndTrailingBytes) {
    const auto whole = bytes_of(encoder_like_record(100));
    // 0 is empty, 3 cuts the magic, 20 cuts the data length, and 125 ends exactly after the 100
    // data bytes, before the channel count.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{20}, std::size_t{125},
                            whole.size() / 2, whole.size() - 1}) {
        std::vector<std::uint8_t> b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(error_of(b), ErrorKind::early_end) << "cut at " << cut;
    }
    auto longer = whole;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    // Bytes after a complete record are left unread, not an error.
    EXPECT_TRUE(read_back(longer));
}

TEST(RecordReader, ForeignMagicVersionAndFidelityReadFine) {
    QibFile f = encoder_like_record(3);
    f.magic = {'X', 'Y', 'Z', 0};
    f.version = "9.9";
    // NaN never compares equal, so only success and the version are checked, not the whole record.
    f.fidelity = std::numeric_limits<float>::quiet_NaN();
    auto back = read_back(bytes_of(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, "9.9");
}

TEST(RecordReader, HugeCountsEndEarlyWithoutHugeAllocation) {
    // data count 2^40 in a small file, and a version text of 2^40 bytes.
    auto b = bytes_of(encoder_like_record(64));
    auto huge_data = b;
    const std::uint64_t huge = std::uint64_t{1} << 40;
    // Offset 17 is the data length and offset 4 the version length. Both declare 2^40 bytes in a
    // record of about 16.6 KB.
    std::memcpy(huge_data.data() + 17, &huge, 8);
    EXPECT_EQ(error_of(huge_data), ErrorKind::early_end);

    auto huge_text = b;
    std::memcpy(huge_text.data() + 4, &huge, 8);
    EXPECT_EQ(error_of(huge_text), ErrorKind::early_end);
}

TEST(RecordReader, FileSourceReportsIoErrors) {
    // A stream whose reads fail: an I/O error, not an early end.
    test::TempDir dir;
    test::write_file(dir / "a.qib", "QIB1");
    std::FILE* failing = test::stream_failing_every_read(dir / "a.qib");
    // The stream holds 4 bytes but every read fails, which must be read_failed rather than
    // early_end.
    BufferedSource source(failing, 1 << 16);
    auto result = deserialize_qib_file(source);
    std::fclose(failing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::read_failed);
}

// Through a buffer far smaller than the record, and no further than a length
// given for the file: one byte short of the record, as if the file had grown
// since it was opened, the record ends early there.
TEST(RecordReader, SmallFileBufferReadsWholeRecordWithinTheFilesLength) {
    // 21500 bytes read through a 64-byte buffer.
    const auto f = encoder_like_record(5000);
    const auto b = bytes_of(f);
    std::FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    std::fwrite(b.data(), 1, b.size(), tmp);
    const std::optional<std::uint64_t> lengths[] = {std::nullopt, b.size(), b.size() - 1};
    for (const std::optional<std::uint64_t>& length : lengths) {
        // Each pass leaves the stream at its end, so it is rewound first.
        std::rewind(tmp);
        BufferedSource source(tmp, 64, length);
        auto result = deserialize_qib_file(source);
        if (length == b.size() - 1) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, ErrorKind::early_end);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, f);
        }
    }
    std::fclose(tmp);
}

TEST(Utf8, AcceptsAndRejects) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("✓ 📂 ü"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x9C"));          // cut short
    EXPECT_FALSE(is_valid_utf8("\x80"));
}

}  // namespace
}  // namespace qib
