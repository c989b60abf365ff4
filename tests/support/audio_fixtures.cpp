/*
 * Builds small audio test files with libsndfile and then tags them with TagLib. The two writers
 * share one path: open_for_writing creates the file from an SF_INFO, one frame-based write call
 * sends the interleaved samples, and finish closes the file and checks the count. write_short_tone
 * is a ready-made 16-bit stereo input for write_int_sound_file. tag_title_and_artist reopens a
 * file that is already written and saves title and artist into the tag kind of its container.
 */
#include "tests/support/audio_fixtures.h"

#include <sndfile.h>
#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace qib::test {

namespace {

// The zeroed SF_INFO takes only format, channels and rate; sf_open checks that combination itself.
// sf_strerror(nullptr) reports why the last open failed, because there is no handle to ask.
SNDFILE* open_for_writing(const std::filesystem::path& path, int format, int channels, int rate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    }
    return file;
}

// The file is closed before the count is checked, so a short write still releases the handle and
// flushes what was written.
void finish(SNDFILE* file, sf_count_t written, sf_count_t wanted, const std::filesystem::path& path) {
    sf_close(file);
    if (written != wanted) throw std::runtime_error("short write to " + path.string());
}

}  // namespace

void write_int_sound_file(const std::filesystem::path& path, int format, int channels, int rate,
                          const std::vector<std::int32_t>& samples) {
    SNDFILE* file = open_for_writing(path, format, channels, rate);
    // Counts whole frames, so samples left over past the last full frame are not written: 5
    // samples in 2 channels give 2 frames.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    finish(file, sf_writef_int(file, samples.data(), frames), frames, path);
}

void write_float_sound_file(const std::filesystem::path& path, int format, int channels, int rate,
                            const std::vector<float>& samples) {
    SNDFILE* file = open_for_writing(path, format, channels, rate);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    finish(file, sf_writef_float(file, samples.data(), frames), frames, path);
}

// Writes a 440 Hz sine. Its left channel peaks at 16000 and its right at 8000, both in 16-bit
// units. The default of 2205 frames lasts 0.05 s.
void write_short_tone(const std::filesystem::path& path, int container_format, int frames) {
    std::vector<std::int32_t> samples;
    for (int n = 0; n < frames; ++n) {
        const double x = std::sin(2.0 * 3.141592653589793 * 440.0 * n / 44100.0);
        // Multiplying by 65536 moves the 16-bit value into the top half of the left-justified int.
        // PCM_16 keeps those 16 bits, so the file holds 16000 as written.
        samples.push_back(static_cast<std::int32_t>(x * 16000.0) * 65536);
        samples.push_back(static_cast<std::int32_t>(x * 8000.0) * 65536);
    }
    write_int_sound_file(path, container_format | SF_FORMAT_PCM_16, 2, 44100, samples);
}

// Any container other than WAV, AIFF or FLAC leaves saved false and ends in the exception below.
// Both strings are read as UTF-8.
void tag_title_and_artist(const std::filesystem::path& path, int container, const std::string& title,
                          const std::string& artist) {
    const TagLib::String title_text(title, TagLib::String::UTF8);
    const TagLib::String artist_text(artist, TagLib::String::UTF8);
    bool saved = false;
    if (container == SF_FORMAT_WAV) {
        TagLib::RIFF::WAV::File file(path.c_str());
        file.ID3v2Tag()->setTitle(title_text);
        file.ID3v2Tag()->setArtist(artist_text);
        saved = file.save();
    } else if (container == SF_FORMAT_AIFF) {
        TagLib::RIFF::AIFF::File file(path.c_str());
        file.tag()->setTitle(title_text);
        file.tag()->setArtist(artist_text);
        saved = file.save();
    } else if (container == SF_FORMAT_FLAC) {
        TagLib::FLAC::File file(path.c_str());
        // Passing true creates the Vorbis comment block when the FLAC file has none yet.
        file.xiphComment(true)->setTitle(title_text);
        file.xiphComment(true)->setArtist(artist_text);
        saved = file.save();
    }
    if (!saved) throw std::runtime_error("cannot tag " + path.string());
}

}  // namespace qib::test
