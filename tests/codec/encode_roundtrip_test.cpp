// qib_codec encode and decode as a user runs them: real WAV, FLAC and AIFF
// files written with libsndfile, the real binary, and the .qib record read
// back with the record reader and compared with the library's encoder.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/analysis.h"
#include "lib/byte_io.h"
#include "codec/console.h"
#include "lib/encoder.h"
#include "codec/output_file.h"
#include "lib/qib_format.h"
#include "lib/rate_control.h"
#include "tests/support/process.h"

namespace qib {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_codec;
using test::TempDir;
using test::write_file;

// Audio as written or read back; `samples` has frames × channels entries.
struct Audio {
    std::vector<float> samples;  // interleaved
    int channels = 0;
    int rate = 0;
};

// Chords of decaying harmonic notes over a noise floor 26 dB down, rich
// enough that the rate control has to work for its budget; every channel gets
// its own mix and detune so stereo files carry side content.
std::vector<float> music_like(std::size_t frames, int channels, int rate) {
    const double pi = 3.141592653589793;
    const double chords[4][3] = {{220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6},
                                 {164.8, 207.7, 246.9}};
    // A fixed seed makes every run write the same noise, so the measured SNRs in the case table
    // are repeatable.
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0.0, 0.006);
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    // Each note lasts a quarter second (11025 frames at 44100 Hz) and the chords cycle every four
    // notes; `rate` must be at least 4 so `note_len` is not zero.
    const auto note_len = static_cast<std::size_t>(rate / 4);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        const std::size_t note = n / note_len;
        const double since = static_cast<double>(n % note_len) / rate;
        // The envelope rises linearly to 1 over the first 5 ms of a note (`since` × 200 reaches 1
        // at 0.005 s), then decays as exp(−6 × since).
        const double envelope = std::min(1.0, since * 200.0) * std::exp(-since * 6.0);
        for (int c = 0; c < channels; ++c) {
            double x = 0.0;
            for (int v = 0; v < 3; ++v) {
                // Each channel is detuned by 0.2 % per channel index and phase-shifted by `c`, so
                // no two channels are equal; harmonics 1 to 6 have amplitudes 1/(1.5h).
                const double f = chords[note % 4][v] * (1.0 + 0.002 * c);
                const double pan = 0.5 + 0.4 * std::sin(v + 1.7 * c);
                for (int h = 1; h <= 6; ++h) x += pan * std::sin(2 * pi * f * h * t + c) / (h * 1.5);
            }
            out[n * channels + c] = static_cast<float>(0.12 * envelope * x + noise(gen));
        }
    }
    return out;
}

// Writes interleaved floats in the given libsndfile format; `channels` must be non-zero, and the
// file is closed before the short-write check so a failure still releases the handle.
void write_audio(const fs::path& path, int format, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
    const auto frames = static_cast<sf_count_t>(audio.samples.size() / audio.channels);
    const sf_count_t written = sf_writef_float(file, audio.samples.data(), frames);
    sf_close(file);
    if (written != frames) throw std::runtime_error("short write of test audio");
}

// Reads the whole file as floats in libsndfile's scale, with the buffer sized from the header's
// frame count.
Audio read_audio(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
    Audio audio{std::vector<float>(static_cast<std::size_t>(info.frames * info.channels)), info.channels,
                info.samplerate};
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// Throws with the parser's detail text when the record cannot be read.
QibFile read_record(const fs::path& path) {
    const std::string bytes = read_file(path);
    BufferedSource source({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    auto result = deserialize_qib_file(source);
    if (!result) throw std::runtime_error("unreadable .qib file: " + result.error().detail);
    return std::move(*result);
}

// 10·log10(signal energy / error energy) over the reference's length, so `decoded` must be at
// least as long; an error energy of one hundredth of the signal gives 20 dB, and no error at all
// gives infinity.
double snr_db(const std::vector<float>& reference, const std::vector<float>& decoded) {
    double signal = 0.0;
    double error = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double d = static_cast<double>(reference[i]) - decoded[i];
        error += d * d;
    }
    return 10.0 * std::log10(signal / error);
}

int count_of(const std::string& text, const std::string& piece) {
    int n = 0;
    // The search resumes one character past each match, so overlapping pieces are counted: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// One generated file per case, written with `format` under `name`, whose extension may differ from
// or be absent from the format.
struct RoundTripCase {
    const char* name;
    int format;
    int channels;
    int rate;
    std::size_t frames;
    double min_snr_db;  // measured SNR of the decoded signal, less about 1.5 dB
};

// Test listings show the case's name, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class EncodeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EncodeRoundTrip, WritesTheRecordAndDecodesBackToTheInput) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    const fs::path input = dir / c.name;
    write_audio(input, c.format, {music_like(c.frames, c.channels, c.rate), c.channels, c.rate});
    // The reference is what libsndfile stored, already quantised to 16 or 24 bits, so the SNR
    // measures only the codec's own loss.
    const Audio source = read_audio(input);  // what the encoder decodes

    const auto encoded = run_codec({"encode", input.string(), "--title", "Round trip"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const fs::path qib = qib_output_path(input);
    // The success block must name the .qib path beside the input and the size of that file as
    // written.
    EXPECT_NE(encoded.out.find("✓ ENCODING SUCCESSFUL (v1.0.0)\n  File:    " + qib.string() + "\n  Size:    " +
                               format_size(fs::file_size(qib)) + "\n"),
              std::string::npos)
        << encoded.out;

    const QibFile record = read_record(qib);
    const std::uint64_t channels = static_cast<std::uint64_t>(c.channels);
    // Number of analysis frames: ceil((c.frames + 1024) / 1024), one per hop of 1024 plus one; for
    // 88200 frames, (1024 + 88200 + 1023) / 1024 = 88, and for 1000 frames it is 2.
    const std::uint64_t frames = (1024 + c.frames + 1023) / 1024;
    const WeightCurves curves = build_weight_curves(static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(record.magic, kQibMagic);
    EXPECT_EQ(record.version, "1.0.0");
    EXPECT_EQ(record.channels, c.channels);
    EXPECT_EQ(record.rate, static_cast<std::uint32_t>(c.rate));
    // One row per channel per analysis frame, each 2048 wide, equal to `n_size`.
    EXPECT_EQ(record.shape, std::make_pair(channels * frames, std::uint64_t{2048}));
    EXPECT_EQ(record.meta.title, "Round trip");
    EXPECT_EQ(record.fidelity, 99.9f);
    EXPECT_EQ(record.num_frames, frames);
    EXPECT_EQ(record.n_size, 2048u);
    EXPECT_EQ(record.hop, 1024u);
    EXPECT_EQ(record.weight_mid, curves.mid);
    EXPECT_EQ(record.weight_side, curves.side);
    EXPECT_EQ(record.pre_emphasis_coef, 0.28f);
    EXPECT_EQ(record.original_len, c.frames * channels);
    // Mid/side is checked only for non-stereo inputs, where it must be off; for stereo either
    // value is accepted.
    if (c.channels != 2) {
        EXPECT_FALSE(record.is_mid_side);
    }

    // The command writes exactly what the library's encoder makes of the
    // decoded input and its tags.
    const QibFile direct = encode_pcm(
        PcmBuffer{source.samples, static_cast<std::uint32_t>(c.rate), static_cast<std::uint16_t>(c.channels)},
        record.meta);
    EXPECT_TRUE(direct == record);

    // A converged loop (fewer than 30 progress lines) keeps the file in budget.
    const RateBudget budget = rate_budget(record.original_len, record.channels, record.rate);
    if (count_of(encoded.out, "\r  Optimizing") < 30) {
        EXPECT_LE(static_cast<double>(record.data.size()), budget.target);
    }

    const fs::path wav = dir / "decoded.wav";
    const auto decoded_run = run_codec({"decode", qib.string(), wav.string()});
    ASSERT_EQ(decoded_run.status, 0) << decoded_run.err;
    const Audio decoded = read_audio(wav);
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.rate, c.rate);
    // The decoded WAV has exactly `original_len` samples, without the padding of the last analysis
    // frame.
    ASSERT_EQ(decoded.samples.size(), record.original_len);
    const double snr = snr_db(source.samples, decoded.samples);
    EXPECT_GE(snr, c.min_snr_db) << c.name;
    // Logs the measured values behind the thresholds in the case table.
    std::printf("[ SNR      ] %s: %.1f dB, %d optimizing lines, payload %zu of %.0f bytes\n", c.name, snr,
                count_of(encoded.out, "\r  Optimizing"), record.data.size(), budget.target);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncodeRoundTrip,
    // Measured SNR: 18.6, 31.4, 15.6, 18.3 and 22.0 dB.
    ::testing::Values(RoundTripCase{"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 88200, 17.0},
                      RoundTripCase{"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 33075, 30.0},
                      RoundTripCase{"surround.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 6, 48000, 48000, 14.0},
                      RoundTripCase{"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 60001, 17.0},
                      RoundTripCase{"short", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, 1000, 20.0}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param_info) {
        // Dots are replaced because gtest parameter names may only hold letters, digits and
        // underscores.
        std::string name = param_info.param.name;
        for (char& ch : name) {
            if (ch == '.') ch = '_';
        }
        return name;
    });

TEST(EncodeOutput, PathBesideTheInputWithTheQibExtension) {
    struct Case {
        const char* input;
        const char* output;
    };
    // Only the last extension is replaced, dots in folder names are kept, and ".hidden" counts as
    // a name without extension, so ".qib" is appended to it.
    for (const Case& c : {Case{"song.flac", "song.qib"}, Case{"song", "song.qib"}, Case{"dir/song.WAV", "dir/song.qib"},
                          Case{"a.b/song", "a.b/song.qib"}, Case{"song.tar.wav", "song.tar.qib"},
                          Case{".hidden", ".hidden.qib"}}) {
        EXPECT_EQ(qib_output_path(c.input), fs::path(c.output)) << c.input;
    }
}

// Sorted so the comparison does not depend on the order the folder is listed in.
std::vector<fs::path> folder_entries(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EncodeOutput, CommandReplacesAnEarlierFileOnSuccessAndLeavesNothingOnFailure) {
    TempDir dir;
    const fs::path input = dir / "song.wav";
    write_audio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {music_like(8000, 2, 44100), 2, 44100});

    // A file under the first temporary name may be another run's: it is
    // left alone.
    write_file(dir / "song.qib", "earlier");
    write_file(dir / "song.qib.part0", "another run's");
    const auto replaced = run_codec({"encode", input.string()});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    // 8000 frames × 2 channels = 16000 shows that the new record replaced the "earlier" text.
    EXPECT_EQ(read_record(dir / "song.qib").original_len, 16000u);
    EXPECT_EQ(read_file(dir / "song.qib.part0"), "another run's");
    // Removed so the final folder check sees only the files the command leaves.
    fs::remove(dir / "song.qib.part0");

    // A folder in the way of the output cannot be replaced: an abnormal end
    // that leaves the folder and no temporary file behind.
    fs::remove(dir / "song.qib");
    fs::create_directory(dir / "song.qib");
    write_file(dir / "song.qib" / "keep", "x");
    const auto failed = run_codec({"encode", input.string()});
    EXPECT_EQ(failed.status, 101);
    // The error message names the output path.
    EXPECT_NE(failed.err.find("song.qib"), std::string::npos) << failed.err;
    EXPECT_EQ(read_file(dir / "song.qib" / "keep"), "x");
    // Only the folder in the way and the input remain: no "song.qib.part" temporary file is left.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<fs::path>{"song.qib", "song.wav"}));
}

}  // namespace
}  // namespace qib
