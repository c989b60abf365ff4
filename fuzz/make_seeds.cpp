// Writes a few valid .qib records into the folder given as argument: the
// seed corpus of the fuzz targets.
#include <cstdio>
#include <exception>
#include <string>

#include "lib/qib_format.h"
#include "tests/support/records.h"

namespace {

// `frames` transform frames of `n` points, hop n / 2, small residuals.
qib::QibFile small_record(std::uint16_t channels, std::uint64_t frames, std::uint64_t n, bool mid_side) {
    return qib::test::make_record({.channels = channels, .n = n, .hop = n / 2, .frames = frames, .scale = 100.0f,
                                   .mid_side = mid_side, .original_len = frames * (n / 2) * channels,
                                   .mid_curve = n, .side_curve = n, .residual_limit = 40});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qib_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    qib::QibFile empty;
    empty.magic = qib::kQibMagic;
    empty.version = qib::kQibVersion;

    qib::QibFile tagged = small_record(2, 3, 16, true);
    tagged.meta = {"Title", "Artist", "Album", "2024", "Genre", 7u, "Comment", true};

    try {
        qib::test::write_record(dir + "/empty.qib", empty);
        qib::test::write_record(dir + "/stereo16.qib", tagged);
        qib::test::write_record(dir + "/mono8.qib", small_record(1, 4, 8, false));
        qib::test::write_record(dir + "/no-frames.qib", small_record(1, 0, 2048, false));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qib_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
