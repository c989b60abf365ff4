/*
 * Calls `decode_input_pcm` in this process on files written by libsndfile or by hand and checks
 * the samples it returns, how many times its start hook runs, and its error kind. `decode` opens
 * the file with `open_file_for_reading`, passes its handle with a hook that counts calls, and
 * forwards the spare frame count. `exact_samples` makes integer samples whose float value is
 * exactly value / 2^31, so the comparisons can use equality. The cases cover integer and float
 * formats, recordings longer than one read block, empty, unrecognised, cut-short and damaged
 * input.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "codec/input_decoding.h"
#include "platform/input_file.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/process.h"

namespace qib {
namespace {

using test::TempDir;

struct Decoded {
    Result<PcmBuffer> pcm;
    int starts = 0;  // calls of the "decoding starts" hook
};

// Throws if the file cannot be opened, so every test here exercises decoding only; the hook counts
// into `result.starts`.
Decoded decode(const std::filesystem::path& path, std::size_t spare_frames = 0) {
    Result<FileHandle> file = open_file_for_reading(path);
    if (!file) throw std::runtime_error("cannot open " + path.string());
    Decoded result;
    result.pcm = decode_input_pcm(file->get(), [&] { ++result.starts; }, spare_frames);
    return result;
}

// Left-justified samples that a file of `bits` integer bits stores exactly,
// the extremes included; the float that reading must give is value / 2^31.
std::vector<std::int32_t> exact_samples(int bits, std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    // A float keeps 24 significant bits, so 32-bit files get random values in 24 bits only.
    const int kept = std::min(bits, 24);  // so value / 2^31 is exact in a float
    // For 16 bits, `low` is −32768 and `high` is 32767.
    const std::int32_t low = -(1 << (kept - 1));
    const std::int32_t high = (1 << (kept - 1)) - 1;
    std::uniform_int_distribution<std::int32_t> any(low, high);
    std::vector<std::int32_t> samples(count);
    for (auto& s : samples) s = any(random);
    // The first two samples are forced to the extremes so the full range is always tested.
    samples[0] = low;
    samples[1] = high;
    // Shifting through uint32_t left-justifies negative values too; for 16 bits, −32768 becomes
    // INT32_MIN, whose float value is −1.0, as checked after the loop.
    for (auto& s : samples) s = static_cast<std::int32_t>(static_cast<std::uint32_t>(s) << (32 - kept));
    return samples;
}

TEST(DecodeInputPcm, IntegerFormatsReadAsFullScaleFloats) {
    struct Case {
        const char* name;
        int format;
        int bits;
        int channels;
        int rate;
        std::size_t frames;  // more than one read block, not a whole number of them
    };
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 2, 44100, 9000},
        {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, 1, 48000, 5000},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, 6, 96000, 4100},
        {"d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 2, 22050, 9000},
        {"e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 3, 8000, 4097},
        {"f.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, 2, 44100, 4096},
        {"g.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24, 1, 32000, 100},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = exact_samples(c.bits, c.frames * static_cast<std::size_t>(c.channels), 7);
        test::write_int_sound_file(dir / c.name, c.format, c.channels, c.rate, samples);

        const Decoded d = decode(dir / c.name);
        ASSERT_TRUE(d.pcm.has_value());
        // A decodable file calls the start hook exactly once.
        EXPECT_EQ(d.starts, 1);
        EXPECT_EQ(d.pcm->rate, static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(d.pcm->channels, c.channels);
        ASSERT_EQ(d.pcm->samples.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(d.pcm->samples[i], std::ldexp(static_cast<float>(samples[i]), -31)) << i;
        }
        EXPECT_EQ(d.pcm->samples[0], -1.0f);
    }
}

// Appends the low `width` bytes of `value`, least significant first, as WAV headers store them.
void put_le(std::string& bytes, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Samples are read in 64 MiB blocks and joined at the end: a recording of
// more than one block, the last one partial, comes out whole and in order,
// with the room asked for behind it.
TEST(DecodeInputPcm, RecordingLongerThanOneReadBlockIsJoinedWhole) {
    // One 64 MiB block of floats is 16,777,216 samples; 5000 more leave a partial second block,
    // and in mono each frame is one sample.
    const std::size_t frames = (std::size_t{64} << 20) / sizeof(float) + 5000;
    // The pattern changes from byte to byte, so a repeated, missing or reordered block would not
    // match.
    const auto byte_at = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + i / 1000); };
    // 8-bit mono WAV, written by hand: the smallest file that fills a block.
    std::string bytes = "RIFF";
    // The RIFF size counts "WAVE" (4), the fmt chunk with its header (24) and the data chunk
    // header (8), hence 36 plus the data bytes.
    put_le(bytes, static_cast<std::uint32_t>(36 + frames), 4);
    bytes += "WAVEfmt ";
    // The fmt chunk: size 16, PCM tag 1, 1 channel, 8000 Hz, 8000 bytes per second, block
    // alignment 1, 8 bits.
    for (const auto& [value, width] : {std::pair<std::uint32_t, int>{16, 4}, {1, 2}, {1, 2}, {8000, 4}, {8000, 4},
                                      {1, 2}, {8, 2}}) {
        put_le(bytes, value, width);
    }
    bytes += "data";
    put_le(bytes, static_cast<std::uint32_t>(frames), 4);
    const std::size_t header = bytes.size();
    bytes.resize(header + frames);
    for (std::size_t i = 0; i < frames; ++i) bytes[header + i] = static_cast<char>(byte_at(i));
    TempDir dir;
    test::write_file(dir / "long.wav", bytes);

    const Decoded d = decode(dir / "long.wav", 4096);
    ASSERT_TRUE(d.pcm.has_value());
    ASSERT_EQ(d.pcm->samples.size(), frames);
    // The 4096 spare frames asked for show up as extra capacity behind the samples, so they can be
    // appended without a reallocation.
    EXPECT_GE(d.pcm->samples.capacity(), frames + 4096);
    std::size_t first_wrong = frames;
    for (std::size_t i = 0; i < frames && first_wrong == frames; ++i) {
        // 8-bit WAV bytes are unsigned around 128, so each is read as (byte − 128) / 128; the scan
        // stops at the first mismatch so a failure reports one index.
        if (d.pcm->samples[i] != (static_cast<float>(byte_at(i)) - 128.0f) / 128.0f) first_wrong = i;
    }
    EXPECT_EQ(first_wrong, frames);
}

TEST(DecodeInputPcm, FloatSamplesPassUnchangedAndUnclamped) {
    TempDir dir;
    const std::vector<float> samples{0.0f, 1.5f, -2.25f, 1e-8f, -1.0f, 0.333f, 1.0f, -0.0f};
    // The same file name is rewritten for each subtype.
    for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        test::write_float_sound_file(dir / "f.wav", SF_FORMAT_WAV | subtype, 2, 44100, samples);
        const Decoded d = decode(dir / "f.wav");
        ASSERT_TRUE(d.pcm.has_value());
        EXPECT_EQ(d.pcm->samples, samples);
    }
}

TEST(DecodeInputPcm, UnrecognisedContentIsNoFormat) {
    TempDir dir;
    // The "riff.wav" bytes are built with an explicit length of 16 because the literal holds zero
    // bytes that would otherwise end the string.
    const std::pair<const char*, std::string> cases[] = {
        {"empty.wav", ""},
        {"text.wav", "this is not a recording\n"},
        {"riff.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::write_file(dir / name, bytes);
        const Decoded d = decode(dir / name);
        ASSERT_FALSE(d.pcm.has_value());
        EXPECT_EQ(d.pcm.error().kind, ErrorKind::unknown_format);
        // The start hook is not called when the content is not recognised.
        EXPECT_EQ(d.starts, 0);
    }
}

TEST(DecodeInputPcm, FileWithoutFramesDecodesToNothingWithZeroRateAndChannels) {
    TempDir dir;
    test::write_int_sound_file(dir / "empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, {});
    const Decoded d = decode(dir / "empty.wav");
    ASSERT_TRUE(d.pcm.has_value());
    EXPECT_EQ(d.starts, 1);
    EXPECT_TRUE(d.pcm->samples.empty());
    // As the encode command reports, a file with no frames gives zero rate and channels rather
    // than its header's values.
    EXPECT_EQ(d.pcm->rate, 0u);
    EXPECT_EQ(d.pcm->channels, 0);
}

TEST(DecodeInputPcm, CutShortFileKeepsWhatCouldBeRead) {
    TempDir dir;
    const auto samples = exact_samples(16, 2 * 10000, 3);
    test::write_int_sound_file(dir / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples);
    std::string bytes = test::read_file(dir / "cut.wav");
    // The header is what remains after 2 bytes per sample of data.
    const std::size_t header = bytes.size() - samples.size() * 2;
    // A frame is 4 bytes (2 channels × 16 bits), so 6000 × 4 + 3 keeps 6000 whole frames and 3
    // bytes of the next, which are dropped.
    bytes.resize(header + 6000 * 4 + 3);  // 6000 whole frames and a partial one
    test::write_file(dir / "cut.wav", bytes);

    const Decoded d = decode(dir / "cut.wav");
    ASSERT_TRUE(d.pcm.has_value());
    ASSERT_EQ(d.pcm->samples.size(), 2u * 6000);
    for (std::size_t i = 0; i < d.pcm->samples.size(); ++i) {
        ASSERT_EQ(d.pcm->samples[i], std::ldexp(static_cast<float>(samples[i]), -31)) << i;
    }
    EXPECT_EQ(d.pcm->channels, 2);
}

TEST(DecodeInputPcm, DamagedFlacStreamKeepsTheFramesBeforeTheDamage) {
    TempDir dir;
    const std::size_t frames = 44100;
    const auto samples = exact_samples(16, 2 * frames, 11);
    test::write_int_sound_file(dir / "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, samples);
    std::string bytes = test::read_file(dir / "d.flac");
    const std::size_t damage_at = bytes.size() / 2;
    // Overwrites the second half of the file, so the frames encoded before it must still decode
    // exactly while the count ends short of the whole recording.
    for (std::size_t i = damage_at; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xFF ^ (i * 31));
    test::write_file(dir / "d.flac", bytes);

    const Decoded d = decode(dir / "d.flac");
    ASSERT_TRUE(d.pcm.has_value());
    const std::size_t got = d.pcm->samples.size();
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, samples.size());
    for (std::size_t i = 0; i < got; ++i) {
        ASSERT_EQ(d.pcm->samples[i], std::ldexp(static_cast<float>(samples[i]), -31)) << i;
    }
}

}  // namespace
}  // namespace qib
