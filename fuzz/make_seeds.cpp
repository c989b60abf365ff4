// Writes a few valid .qib records into the folder given as argument: the
// seed corpus of the fuzz targets.
#include <zstd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qib_format.h"

namespace {

std::vector<std::uint8_t> pack(const std::vector<std::int32_t>& values) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(values.size() * 4));
    std::size_t n = ZSTD_compress(out.data(), out.size(), values.data(), values.size() * 4, 3);
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

qib::QibFile small_record(std::uint16_t channels, std::uint64_t frames, std::uint64_t n, bool mid_side) {
    qib::QibFile f;
    f.magic = qib::kQibMagic;
    f.version = qib::kQibVersion;
    f.channels = channels;
    f.rate = 8000;
    f.shape = {channels * frames, n};
    f.scale = 100.0f;
    f.fidelity = qib::kQibFidelity;
    f.num_frames = frames;
    f.n_size = n;
    f.hop = n / 2;
    f.weight_mid.assign(n, 1.0f);
    f.weight_side.assign(n, 0.95f);
    f.pre_emphasis_coef = qib::kPreEmphasisCoef;
    f.is_mid_side = mid_side;
    std::vector<std::int32_t> residuals(f.shape.first * n);
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        residuals[i] = static_cast<std::int32_t>(std::lround(40 * std::sin(0.3 * static_cast<double>(i))));
    }
    f.data = pack(residuals);
    f.original_len = (frames * f.hop) * channels;
    return f;
}

bool write(const std::string& path, const qib::QibFile& f) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    qib::ByteSink sink(file);
    bool ok = !qib::serialize_qib_file(f, sink).has_value();
    return std::fclose(file) == 0 && ok;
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

    qib::QibFile encoder_shaped = small_record(1, 0, 2048, false);

    bool ok = write(dir + "/empty.qib", empty) && write(dir + "/stereo16.qib", tagged) &&
              write(dir + "/mono8.qib", small_record(1, 4, 8, false)) &&
              write(dir + "/no-frames.qib", encoder_shaped);
    return ok ? 0 : 1;
}
