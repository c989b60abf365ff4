// The listing reader over real sparse files, through a stream that counts
// what is read: gigabytes claimed cost kilobytes read, and a stop ends a long
// text within a chunk. POSIX only (fopencookie).
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <stop_token>

#include "lib/qib_format.h"
#include "tests/support/records.h"
#include "tests/support/temp_files.h"

namespace qib {
namespace {

// A stream over a real file that counts the bytes read from it and requests
// `stop` once `stop_after` of them have been read.
struct CountedFile {
    // The real file under the counting stream; the close hook closes it when the cookie stream is
    // closed.
    std::FILE* file = nullptr;
    std::uint64_t bytes_read = 0;
    // The default maximum means the stop is never requested.
    std::uint64_t stop_after = std::numeric_limits<std::uint64_t>::max();
    std::stop_source stop;

    // Returns a stream whose cookie is this object, so the CountedFile must outlive the stream it
    // returns.
    std::FILE* open(const std::filesystem::path& path) {
        file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return nullptr;
        const cookie_io_functions_t functions{
            [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
                auto& counted = *static_cast<CountedFile*>(cookie);
                const std::size_t got = std::fread(buffer, 1, size, counted.file);
                counted.bytes_read += got;
                // The reader sees this stop only through its stop token, after the read that
                // crossed the threshold.
                if (counted.bytes_read >= counted.stop_after) counted.stop.request_stop();
                return static_cast<ssize_t>(got);
            },
            nullptr,
            [](void* cookie, off64_t* offset, int whence) -> int {
                auto& counted = *static_cast<CountedFile*>(cookie);
                // Seeks go straight to the real file, and bytes passed over are not counted, which
                // is how a gigabyte payload costs only kilobytes read.
                if (fseeko(counted.file, *offset, whence) != 0) return -1;
                *offset = ftello(counted.file);
                return 0;
            },
            [](void* cookie) -> int { return std::fclose(static_cast<CountedFile*>(cookie)->file); },
        };
        return fopencookie(this, "rb", functions);
    }
};

// Lists through a 64 KiB buffer bounded by the file's size, keeping up to 1 MiB of each text, and
// closes the stream, which also closes the file.
Result<QibListing> counted_listing(const std::filesystem::path& path, CountedFile& counted) {
    std::FILE* stream = counted.open(path);
    if (stream == nullptr) throw std::runtime_error("cannot open " + path.string());
    BufferedSource source(stream, 1 << 16, std::filesystem::file_size(path));
    Result<QibListing> listing = read_qib_listing(source, 1 << 20, counted.stop.get_token());
    std::fclose(stream);
    return listing;
}

TEST(ListingReader, PassesOverGigabytesOfPayloadOrCurveReadingAFewKilobytes) {
    test::TempDir dir;
    QibFile f = test::silent_record(3);
    f.meta.title = "T";
    f.data.clear();
    f.weight_mid.clear();
    for (const test::LargeField field : {test::LargeField::data, test::LargeField::weight_mid}) {
        // Floats are 4 bytes each, so count / 4 curve values take as many bytes as the 2^31
        // payload bytes.
        const std::uint64_t count = std::uint64_t{1} << 31;
        // The large field is written as a hole, so the file claims gigabytes without storing them.
        test::write_record_with_hole(dir / "large.qib", f, field, field == test::LargeField::data ? count : count / 4);
        CountedFile counted;
        const Result<QibListing> listing = counted_listing(dir / "large.qib", counted);
        ASSERT_TRUE(listing) << listing.error().detail;
        EXPECT_EQ(listing->title, "T");
        EXPECT_EQ(listing->num_frames, f.num_frames);
        // Fewer than three 64 KiB chunks may be read in all, so the field must have been sought
        // past.
        EXPECT_LT(counted.bytes_read, 3u << 16);

        // Cut inside the hole: the fields after it cannot be read.
        std::filesystem::resize_file(dir / "large.qib", count / 2);
        CountedFile cut;
        const Result<QibListing> cut_listing = counted_listing(dir / "large.qib", cut);
        ASSERT_FALSE(cut_listing);
        EXPECT_EQ(cut_listing.error().kind, ErrorKind::early_end);
        EXPECT_LT(cut.bytes_read, 3u << 16);
    }
}

TEST(ListingReader, AStopRequestedInsideALongTextEndsTheReadWithinAChunk) {
    test::TempDir dir;
    QibFile f = test::silent_record(3);
    f.meta.title = "";
    f.meta.comment = "";
    for (const test::LargeField field : {test::LargeField::title, test::LargeField::comment}) {
        test::write_record_with_hole(dir / "long.qib", f, field, std::uint64_t{1} << 30);
        CountedFile counted;
        // The stop is requested after 1 MiB of a 1 GiB text.
        counted.stop_after = 1 << 20;
        const Result<QibListing> listing = counted_listing(dir / "long.qib", counted);
        ASSERT_FALSE(listing);
        EXPECT_EQ(listing.error().kind, ErrorKind::stopped);
        // At most 1 MiB plus under three chunks: the read must end within a chunk of the stop.
        EXPECT_LT(counted.bytes_read, (1u << 20) + (3u << 16));
    }
}

}  // namespace
}  // namespace qib
