// The test piece every benchmark measures: synthetic music (melody, bass,
// pad chords, hi-hat noise, panned) of 44.1 kHz stereo, of any length, and
// the files made from it. The files are made once and kept in the system's
// temporary directory, because encoding an hour of audio takes a quarter of
// an hour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qib::bench {

inline constexpr std::uint32_t kPieceRate = 44100;
inline constexpr std::uint16_t kPieceChannels = 2;

// Interleaved stereo samples; the same length always gives the same samples.
std::vector<float> synthetic_music(double seconds);

struct TestPiece {
    double seconds = 0;
    std::filesystem::path wav;        // 32-bit float WAV: what `qib_codec encode` reads
    std::filesystem::path wav_16bit;  // 16-bit WAV of the same audio: what `flac` reads
    std::filesystem::path qib;        // made by `qib_codec encode` from `wav`
    std::filesystem::path flac;       // made by `flac` from `wav_16bit`

    // The decoded audio as 32-bit samples: what peak memory is compared with.
    double pcm32_bytes() const { return seconds * kPieceRate * kPieceChannels * 4.0; }
};

// The piece of `seconds` seconds, its files made first where they are
// missing (saying so on stderr). Throws std::runtime_error when a file
// cannot be made.
const TestPiece& test_piece(double seconds);

// The directory the pieces are kept in; benchmarks put their outputs there.
std::filesystem::path piece_directory();

}  // namespace qib::bench
