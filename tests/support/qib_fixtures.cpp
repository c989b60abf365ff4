/*
 * Builds .qib test files: encode_tone turns a generated sine into a record with the encoder, and
 * write_qib_file serializes a record and writes its bytes to disk.
 */
#include "support/qib_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "encoder.h"
#include "support/process.h"

namespace qib::test {

void write_qib_file(const std::filesystem::path& path, const QibFile& record) {
    std::vector<std::uint8_t> bytes;
    ByteSink sink(bytes);
    // A failed serialization only marks the test failed, and whatever bytes were written still go
    // to the file.
    EXPECT_FALSE(serialize_qib_file(record, sink).has_value());
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

QibFile encode_tone(double seconds, QibMetadata meta) {
    PcmBuffer pcm;
    pcm.rate = 44100;
    pcm.channels = 2;
    // The frame count is cut down to a whole number: 0.5 s gives 22050 frames, and so 44100
    // interleaved samples with the same value in both channels.
    const auto frames = static_cast<std::size_t>(seconds * pcm.rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / pcm.rate));
        pcm.samples.push_back(value);
        pcm.samples.push_back(value);
    }
    return encode_pcm(std::move(pcm), std::move(meta));
}

}  // namespace qib::test
