// Sound files for tests, written with libsndfile itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qib::test {

// Writes interleaved samples given as left-justified 32-bit integers (the
// file's sample format keeps as many top bits as it has). `format` is a
// libsndfile SF_FORMAT_* combination such as SF_FORMAT_WAV | SF_FORMAT_PCM_16.
void write_int_sound_file(const std::filesystem::path& path, int format, int channels, int rate,
                          const std::vector<std::int32_t>& samples);

// Same with float samples (for float formats they are stored unchanged).
void write_float_sound_file(const std::filesystem::path& path, int format, int channels, int rate,
                            const std::vector<float>& samples);

// A short 16-bit stereo 44.1 kHz tone, for tests that only need a valid file.
void write_short_tone(const std::filesystem::path& path, int container_format, int frames = 2205);

// Sets title and artist in the primary tag of a WAV or AIFF (ID3v2) or FLAC
// (Vorbis comments) file through TagLib; `container` says which it is.
void tag_title_and_artist(const std::filesystem::path& path, int container, const std::string& title,
                          const std::string& artist);

}  // namespace qib::test
