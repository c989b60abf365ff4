// 16-bit integer PCM WAV files, written the way the decode command promises
// them: the canonical 44-byte header for one or two channels, a 68-byte
// WAVE_FORMAT_EXTENSIBLE header for more, little-endian samples straight
// after it. The header's sizes are filled in when the file is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/decoder.h"
#include "platform/replacing_file.h"

namespace qib {

// One float sample as written: x x 32700 (32-bit), clamped to
// [-32768, 32767], truncated toward zero; NaN gives 0.
std::int16_t wav_sample(float x);

// Samples as the file holds them, for a decode stream that encodes them on
// its workers: `wav_sample` of each, little-endian.
extern const SampleEncoding kWavSampleEncoding;

// The header for `data_bytes` bytes of samples.
std::vector<std::uint8_t> wav_header(std::uint16_t channels, std::uint32_t rate,
                                     std::uint32_t data_bytes);

// Writes one WAV file. The samples go to a temporary file beside the target
// that replaces it only when `finish` succeeds; an unfinished writer removes
// its temporary file, so a failed or abandoned write never leaves a partial
// file under the target's name nor touches an earlier one. A target that
// exists but is no regular file (a device such as /dev/null) is written
// directly. Every operation fails with a whole line for a diagnostic:
// beyond_output_format for audio a WAV header cannot describe, write_failed,
// or as the replacing file fails; after a failure the writer is in an
// unspecified state and only its destructor may be used. Not thread-safe.
class WavWriter {
public:
    // Creates the temporary file (or opens the target for writing) and writes
    // the header: with the final sizes when `expected_samples` tells them (so
    // `finish` need not go back, and a pipe works as target), else with
    // provisional ones. Refuses channel counts and rates whose block align or
    // byte rate do not fit the header, and an expected length too long for a
    // WAV file, before creating anything.
    Result<void> create(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate,
                        std::optional<std::uint64_t> expected_samples = std::nullopt);
    // Converts and appends interleaved samples, in large blocks.
    Result<void> write(std::span<const float> samples);
    // Appends samples converted already, by `kWavSampleEncoding`.
    Result<void> write_encoded(std::span<const std::byte> samples);
    // Fills in the sizes, closes the file and moves it into place; success
    // means the complete file is under the target's name as far as the C
    // library can tell.
    Result<void> finish();

private:
    ReplacingFile output_;
    std::FILE* file_ = nullptr;  // output_'s file while it is open
    std::uint16_t channels_ = 0;
    std::uint32_t rate_ = 0;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t header_data_bytes_ = 0;  // the data size the written header states
    std::vector<std::int16_t> block_;
};

}  // namespace qib
