/*
 * Tests the record format both ways: serialize_qib_file writes a QibFile or its metadata into a
 * ByteSink, and deserialize_qib_file reads one back from a BufferedSource over memory or a FILE*.
 * Fixed offsets pin down the byte layout, and damaged, cut or oversized input must give a
 * particular ErrorKind. read_qib_listing reads the same bytes without keeping the payload, the
 * curves or long texts. A sweep over every cut and every damaged byte requires it to succeed or
 * fail exactly as the full reader does.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <stop_token>

#include "lib/qib_format.h"
#include "tests/support/records.h"
#include "tests/support/temp_files.h"
#include "base/utf8.h"

namespace qib {
namespace {

// Data byte i is i * 7 cut to 8 bits, so byte 1 is 7; both curves hold 2048 values, which set the
// offsets checked below.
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

std::vector<std::uint8_t> bytes_of(const QibFile& f) {
    std::vector<std::uint8_t> out;
    // The sink appends the serialized bytes to out; a failed serialization is reported but still
    // returns what was written.
    ByteSink sink(out);
    EXPECT_TRUE(serialize_qib_file(f, sink).has_value());
    return out;
}

// Reads a value of type T at any offset through memcpy, so unaligned offsets are allowed; the
// bytes are taken in host byte order.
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

ErrorKind error_of(const std::vector<std::uint8_t>& bytes) {
    auto result = read_back(bytes);
    EXPECT_FALSE(result);
    // When the read wrongly succeeds, read_failed is returned so the case's expected kind also
    // mismatches.
    return result ? ErrorKind::read_failed : result.error().kind;
}

TEST(RecordLayout, EncoderRecordMatchesOffsetTable) {
    const std::size_t D = 37;
    const QibFile f = encoder_like_record(D);
    const auto b = bytes_of(f);
    const std::size_t M = 8;  // empty meta

    // Magic 4, version count 8 and text 5, data count 8 and D bytes, then up to the metadata 26, M
    // = 8, from fidelity to the side curve's count 36, two curves of 8192 bytes, the second count
    // 8, then 4 + 1 + 8: 16500 + D.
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
    // Empty metadata is eight zero bytes: tags for title, artist, album, year, genre, track and
    // comment, then has_picture.
    for (std::size_t i = 0; i < M; ++i) EXPECT_EQ(b[51 + D + i], 0) << i;
    EXPECT_EQ(at<std::uint32_t>(b, 51 + D + M), 0x42C7CCCDu);  // 99.9f
    EXPECT_EQ(at<std::uint64_t>(b, 55 + D + M), 3u);
    EXPECT_EQ(at<std::uint64_t>(b, 63 + D + M), 2048u);
    EXPECT_EQ(at<std::uint64_t>(b, 71 + D + M), 1024u);
    EXPECT_EQ(at<std::uint64_t>(b, 79 + D + M), 2048u);
    EXPECT_EQ(at<float>(b, 87 + D + M), 1.0f);
    // The mid curve's 2048 floats take 8192 bytes, so its count at 79 is followed by the side
    // count at 87 + 8192 = 8279.
    EXPECT_EQ(at<std::uint64_t>(b, 8279 + D + M), 2048u);
    EXPECT_EQ(at<float>(b, 8287 + D + M), 0.95f);
    EXPECT_EQ(at<std::uint32_t>(b, 16479 + D + M), 0x3E8F5C29u);  // 0.28f
    EXPECT_EQ(b[16483 + D + M], 1);
    EXPECT_EQ(at<std::uint64_t>(b, 16484 + D + M), 123456789u);

    auto back = read_back(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
}

std::vector<std::uint8_t> meta_bytes(const QibMetadata& m) {
    std::vector<std::uint8_t> out;
    ByteSink sink(out);
    EXPECT_TRUE(serialize_qib_metadata(m, sink).has_value());
    return out;
}

TEST(RecordLayout, MetadataEncodings) {
    QibMetadata title_only;
    title_only.title = "Abc";
    // A present text is tag 1, an 8-byte length and its bytes: the title takes 12 bytes, and the
    // absent fields add seven zeros, 19 in all.
    const std::vector<std::uint8_t> expected_title{1, 3, 0, 0, 0, 0, 0, 0, 0, 'A', 'b', 'c',
                                                   0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(meta_bytes(title_only), expected_title);

    QibMetadata track_only;
    track_only.track = 7;
    // A present track is tag 1 and a 4-byte number, after the five absent texts and before the
    // comment tag and has_picture.
    const std::vector<std::uint8_t> expected_track{0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 0, 0};
    EXPECT_EQ(meta_bytes(track_only), expected_track);

    QibMetadata empty_texts;
    empty_texts.genre = "";
    empty_texts.has_picture = true;
    // An empty genre is still present: tag 1 and length 0, unlike an absent text's single 0 tag.
    const std::vector<std::uint8_t> expected_empty{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(meta_bytes(empty_texts), expected_empty);
}

TEST(RecordLayout, EveryFieldRoundTrips) {
    QibFile f = encoder_like_record(0);
    f.version = "";
    f.weight_mid.clear();
    // Includes the largest 32-bit track number and an empty album, which must come back present
    // and empty rather than absent.
    f.meta = {"Tïtle", "Artist", "", "1999", "Genre", 4294967295u, "ünïcode ✓", true};
    auto back = read_back(bytes_of(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
}

// Offsets into a record whose meta holds only a title "Abc" (19 bytes) and D data bytes.
struct Damage {
    const char* name;
    // The metadata starts 26 bytes after 25 + D: the artist tag sits 12 bytes further, after the
    // title's tag, length and three bytes.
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
        b[25 + D + c.offset_after_data] = c.byte;
        EXPECT_EQ(error_of(b), c.expected) << c.name;
    }
}

TEST(RecordReader, CutsAndTrailingBytes) {
    const auto whole = bytes_of(encoder_like_record(100));
    // Every cut, from an empty input to one byte short, must give early_end, never a partial
    // record.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{20}, std::size_t{125},
                            whole.size() / 2, whole.size() - 1}) {
        std::vector<std::uint8_t> b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(error_of(b), ErrorKind::early_end) << "cut at " << cut;
    }
    auto longer = whole;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    // Five extra bytes after a complete record are left unread and do not fail it.
    EXPECT_TRUE(read_back(longer));
}

// The reader does not judge the magic, version or fidelity values; only the version text is
// checked after the round trip.
TEST(RecordReader, ForeignMagicVersionAndFidelityReadFine) {
    QibFile f = encoder_like_record(3);
    f.magic = {'X', 'Y', 'Z', 0};
    f.version = "9.9";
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
    // Offset 17 holds the data count; the input is far shorter than the count claims, so the
    // reader must report an early end rather than allocate 2^40 bytes.
    std::memcpy(huge_data.data() + 17, &huge, 8);
    EXPECT_EQ(error_of(huge_data), ErrorKind::early_end);

    auto huge_text = b;
    // Offset 4 holds the version text's length, the same kind of claim in a text.
    std::memcpy(huge_text.data() + 4, &huge, 8);
    EXPECT_EQ(error_of(huge_text), ErrorKind::early_end);
}

TEST(RecordReader, FileSourceReportsIoErrors) {
    // A stream whose reads fail: an I/O error, not an early end.
    test::TempDir dir;
    test::write_file(dir / "a.qib", "QIB1");
    std::FILE* failing = test::stream_failing_every_read(dir / "a.qib");
    // The failing reads must surface as read_failed, kept apart from early_end.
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
    const auto f = encoder_like_record(5000);
    const auto b = bytes_of(f);
    std::FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    std::fwrite(b.data(), 1, b.size(), tmp);
    // No length, the exact length, and one byte short of the record.
    const std::optional<std::uint64_t> lengths[] = {std::nullopt, b.size(), b.size() - 1};
    for (const std::optional<std::uint64_t>& length : lengths) {
        // Each pass starts from the beginning because the previous pass read to the end.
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

// ---- The listing: a record read without holding its payload, curves or long texts ----

// What a read gives that a listing shows: a listing read and a record read
// of the same bytes must come out equal.
struct Outcome {
    // On failure only the kind is set and the other fields keep their defaults, so two failures
    // compare by kind alone.
    std::optional<ErrorKind> failure;
    std::optional<std::string> title, artist;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t num_frames = 0, hop = 0;
    bool operator==(const Outcome&) const = default;
};

template <typename Fields>
Outcome outcome_of(const Result<Fields>& read) {
    if (!read) return Outcome{read.error().kind, std::nullopt, std::nullopt};
    const auto& f = *read;
    // A QibFile keeps its texts under meta, while a listing holds title and artist directly.
    if constexpr (std::is_same_v<Fields, QibFile>) {
        return Outcome{std::nullopt, f.meta.title, f.meta.artist, f.channels, f.rate, f.num_frames, f.hop};
    } else {
        return Outcome{std::nullopt, f.title, f.artist, f.channels, f.rate, f.num_frames, f.hop};
    }
}

// Every field present, texts with characters of two, three and four bytes.
QibFile fully_tagged_record() {
    QibFile f = encoder_like_record(5);
    // Curves of 3 and 2 values keep the record short, since the sweep reads every cut and every
    // damaged byte several times over.
    f.weight_mid.assign(3, 1.0f);
    f.weight_side.assign(2, 0.5f);
    f.meta.title = "T\xC3\xAFtle";
    f.meta.artist = "\xE2\x82\xAC";
    f.meta.album = "Al";
    f.meta.year = "1999";
    f.meta.genre = "G";
    f.meta.track = 7;
    f.meta.comment = "c\xF0\x9F\x8E\xB5";
    f.meta.has_picture = true;
    return f;
}

// Reads the listing of `bytes` from memory and from a file through a
// 16-byte buffer, with and without the file's length (the payload and
// curves are sought past in the file, read through in memory).
std::vector<Outcome> listing_outcomes(const std::vector<std::uint8_t>& bytes, std::FILE* file,
                                      std::uint64_t keep = 1 << 20) {
    std::vector<Outcome> outcomes;
    BufferedSource memory(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    outcomes.push_back(outcome_of(read_qib_listing(memory, keep)));
    // The temp file is reused across inputs, so it is truncated first; otherwise bytes of a longer
    // earlier input would remain after this one.
    EXPECT_EQ(ftruncate(fileno(file), 0), 0);
    std::rewind(file);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    for (const std::optional<std::uint64_t> length : {std::optional<std::uint64_t>(bytes.size()),
                                                      std::optional<std::uint64_t>()}) {
        std::rewind(file);
        BufferedSource source(file, 16, length);
        outcomes.push_back(outcome_of(read_qib_listing(source, keep)));
    }
    return outcomes;
}

TEST(ListingReader, ReadsAndFailsAsTheRecordReaderForEveryCutAndDamagedByte) {
    const std::vector<std::uint8_t> whole = bytes_of(fully_tagged_record());
    std::vector<std::vector<std::uint8_t>> inputs;
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        // Every prefix, from empty to the whole record.
        inputs.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    // Tags and booleans of 2, counts too large, stray or leading bytes in texts.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // At each offset the tag-breaking 2, a UTF-8 continuation byte, a lead byte and a byte
        // never valid in UTF-8.
        for (const std::uint8_t value : {std::uint8_t{0x02}, std::uint8_t{0x80}, std::uint8_t{0xC3}, std::uint8_t{0xFF}}) {
            inputs.push_back(whole);
            inputs.back()[at] = value;
        }
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::size_t read_whole = 0;
    for (const std::vector<std::uint8_t>& bytes : inputs) {
        BufferedSource source(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        // The full record reader on the same bytes decides what the listing must give.
        const Outcome want = outcome_of(deserialize_qib_file(source));
        read_whole += !want.failure;
        for (const Outcome& got : listing_outcomes(bytes, file)) {
            ASSERT_EQ(got, want) << "input of " << bytes.size() << " bytes, differing from the record at "
                                 << std::mismatch(bytes.begin(), bytes.end(), whole.begin()).first - bytes.begin();
        }
    }
    std::fclose(file);
    EXPECT_GT(read_whole, whole.size());  // damage to floats and unread fields leaves a record
}

TEST(ListingReader, KeepsTitleAndArtistUpToItsLimitCutAtACharactersEnd) {
    QibFile f = encoder_like_record(5);
    const struct {
        const char* text;
        std::uint64_t keep;
        const char* kept;
    } cases[] = {
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 6, "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 100, "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 4, "\xC3\xA9\xC3\xA9"},
        {"ab\xE2\x82\xAC\xE2\x82\xAC", 7, "ab\xE2\x82\xAC"},
        {"ab\xE2\x82\xAC\xE2\x82\xAC", 3, "ab"},
        {"\xF0\x9F\x8E\xB5x", 3, ""},
        {"\xF0\x9F\x8E\xB5x", 4, "\xF0\x9F\x8E\xB5"},
        {"abc", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        // The artist is prefixed with three bytes, so it is cut elsewhere; it is checked only as a
        // valid prefix within the limit and at most three bytes short of it.
        const std::string artist = std::string("by ") + c.text;
        // Keeping up to 5 bytes of three 2-byte characters gives 4 bytes, whole characters only;
        // keeping 3 bytes of a 4-byte character keeps nothing.
        f.meta.title = c.text;
        f.meta.artist = artist;
        const auto bytes = bytes_of(f);
        BufferedSource source(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        const Result<QibListing> listing = read_qib_listing(source, c.keep);
        ASSERT_TRUE(listing) << c.text;
        EXPECT_EQ(listing->title, c.kept) << c.text << " within " << c.keep;
        // The artist too: a prefix of whole characters, at most one short.
        ASSERT_TRUE(listing->artist);
        EXPECT_EQ(artist.rfind(*listing->artist, 0), 0u);
        EXPECT_TRUE(is_valid_utf8(*listing->artist));
        EXPECT_LE(listing->artist->size(), c.keep);
        EXPECT_GE(listing->artist->size() + 3, std::min<std::size_t>(artist.size(), c.keep));
    }
    // What lies beyond the kept part is checked all the same.
    f.meta.title = std::string(100, 'a') + "\xFF";
    const auto bytes = bytes_of(f);
    BufferedSource source(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    // Only 10 bytes are kept, yet the invalid byte at the end of the title must still fail the
    // listing.
    const Result<QibListing> listing = read_qib_listing(source, 10);
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().kind, ErrorKind::invalid_utf8);
}

TEST(ListingReader, TextsAcrossManyChunksAreCheckedWhole) {
    QibFile f = encoder_like_record(5);
    const struct {
        std::string lead, character;
    } cases[] = {{"x", "\xC3\xA9"}, {"x", "\xE2\x82\xAC"}, {"xy", "\xE2\x82\xAC"}, {"x", "\xF0\x9F\x8E\xB5"},
                 {"xyz", "\xF0\x9F\x8E\xB5"}};
    for (const auto& c : cases) {
        // Characters straddle the reader's 64 KiB chunks.
        std::string text = c.lead;
        while (text.size() < 300'000) text += c.character;
        for (const bool cut_last : {false, true}) {
            // Dropping the last byte of the final character leaves an incomplete sequence at the
            // very end of the text.
            const std::string title = cut_last ? text + c.character.substr(0, c.character.size() - 1) : text;
            f.meta.title = title;
            // The comment is not kept by the listing, yet it must be checked in full too.
            f.meta.comment = title;
            const auto bytes = bytes_of(f);
            BufferedSource source(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
            const Result<QibListing> listing = read_qib_listing(source, 1 << 20);
            if (cut_last) {
                ASSERT_FALSE(listing);
                EXPECT_EQ(listing.error().kind, ErrorKind::invalid_utf8);
            } else {
                ASSERT_TRUE(listing) << listing.error().detail;
                EXPECT_EQ(listing->title, title);
            }
        }
    }
}

}  // namespace
}  // namespace qib
