// `qib_codec decode` as a user meets it: the real binary on files written by
// the record writer, its exact console text, exit status and WAV output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "lib/decoder.h"
#include "lib/qib_format.h"
#include "tests/support/process.h"
#include "tests/support/records.h"
#include "codec/wav_writer.h"

namespace qib {
namespace {

using test::run_codec;
using test::run_process;
using test::record_bytes;
using test::TempDir;
using test::write_record;

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

const std::string kBanner = "\n╔" + repeat("═", 59) + "╗\n" + "║" + std::string(18, ' ') +
                            "QIB Audio Codec v1.0.0" + std::string(19, ' ') + "║\n" + "║" +
                            std::string(16, ' ') + "Ostravel Spectral Transform" +
                            std::string(16, ' ') + "║\n" + "╚" + repeat("═", 59) + "╝\n\n";
const std::string kDecoding = kBanner + "📂 DECODING...\n";
const std::string kDecoded = " ➔ Buffering... OK\n ➔ Synthesis (Multi-Core)... OK\n";

const char* const kSoxi = "/usr/bin/soxi";

test::ProcessOptions in_dir(const TempDir& dir) {
    test::ProcessOptions options;
    options.working_dir = dir.path();
    return options;
}

// Frames of 64 points, hop 32, at 22050 Hz; the output is trimmed 5 frames
// short of the overlap-add's length.
QibFile make_record(std::uint16_t channels, std::uint64_t frames) {
    return test::make_record({.channels = channels, .rate = 22050, .n = 64, .hop = 32, .frames = frames,
                              .original_len = channels * (frames * 32 - 5), .mid_curve = 64, .side_curve = 64});
}

// The WAV file the decode of `r` must give, built from the decoder and the
// header and sample functions.
std::string expected_wav(const QibFile& r) {
    auto pcm = decode_samples(r, DecodeLimits{std::uint64_t{1} << 30});
    EXPECT_TRUE(pcm);
    auto header = wav_header(r.channels, r.rate, static_cast<std::uint32_t>(pcm->samples.size() * 2));
    std::string wav(header.begin(), header.end());
    for (float x : pcm->samples) {
        std::int16_t s = wav_sample(x);
        wav.append(reinterpret_cast<const char*>(&s), 2);
    }
    return wav;
}

TEST(DecodeCommand, WritesTheWavFileAndSaysSo) {
    TempDir dir;
    QibFile rec = make_record(2, 20);
    rec.meta.title = "Song";
    rec.meta.artist = "";
    write_record(dir / "a.qib", rec);
    const std::string tags = "  Title:  Song\n  Artist: \n";

    auto r = run_codec({"decode", "a.qib"}, in_dir(dir));
    EXPECT_EQ(r.out, kDecoding + tags + kDecoded + "✓ Saved WAV: decoded.wav\n");
    EXPECT_EQ(r.status, 0);
    const std::string want = expected_wav(rec);
    EXPECT_EQ(test::read_file(dir / "decoded.wav"), want);
    EXPECT_EQ(want.size(), 44u + 2u * 2u * (20u * 32u - 5u));

    // A given name, relative to the working directory, replaces an old file.
    test::write_file(dir / "out.wav", std::string(100000, 'x'));
    r = run_codec({"decode", (dir / "a.qib").string(), "out.wav"}, in_dir(dir));
    EXPECT_EQ(r.out, kDecoding + tags + kDecoded + "✓ Saved WAV: out.wav\n");
    EXPECT_EQ(test::read_file(dir / "out.wav"), want);

    // sox reads the file back as what it is.
    EXPECT_EQ(run_process({kSoxi, "-c", (dir / "out.wav").string()}).out, "2\n");
    EXPECT_EQ(run_process({kSoxi, "-r", (dir / "out.wav").string()}).out, "22050\n");
    EXPECT_EQ(run_process({kSoxi, "-s", (dir / "out.wav").string()}).out, "635\n");
}

TEST(DecodeCommand, ThreeChannelsGiveTheExtensibleHeader) {
    TempDir dir;
    QibFile rec = make_record(3, 6);
    write_record(dir / "c.qib", rec);
    auto r = run_codec({"decode", "c.qib", "c.wav"}, in_dir(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string wav = test::read_file(dir / "c.wav");
    ASSERT_EQ(wav, expected_wav(rec));
    const std::uint32_t data_bytes = 3 * 2 * (6 * 32 - 5);
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::string header = "RIFF" + u32(60 + data_bytes) + "WAVE" + "fmt " + u32(40) + u16(0xFFFE) +
                               u16(3) + u32(22050) + u32(22050 * 6) + u16(6) + u16(16) + u16(22) +
                               u16(16) + u32(0x7) +
                               std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16) +
                               "data" + u32(data_bytes);
    EXPECT_EQ(wav.substr(0, 68), header);
    EXPECT_EQ(run_process({kSoxi, "-c", (dir / "c.wav").string()}).out, "3\n");
    EXPECT_EQ(run_process({kSoxi, "-s", (dir / "c.wav").string()}).out, std::to_string(6 * 32 - 5) + "\n");
}

TEST(DecodeCommand, ChannelMaskStopsAtEighteenBits) {
    auto header = wav_header(20, 48000, 0);
    ASSERT_EQ(header.size(), 68u);
    std::uint32_t mask;
    std::memcpy(&mask, header.data() + 40, 4);
    EXPECT_EQ(mask, 0x3FFFFu);
}

TEST(DecodeCommand, SampleConversion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<float, std::int16_t>> cases{
        {1.0f, 32700}, {-1.0f, -32700}, {0.5f, 16350}, {0.0f, 0},
        {100.9f / 32700.0f, 100}, {-100.9f / 32700.0f, -100},
        {2.0f, 32767}, {-2.0f, -32768}, {nan, 0},
    };
    for (auto [x, want] : cases) EXPECT_EQ(wav_sample(x), want) << x;
}

TEST(DecodeCommand, ReportsWhatItCannotDecode) {
    TempDir dir;
    const QibFile good = make_record(2, 8);
    const std::string bytes = record_bytes(good);
    QibFile no_channels = good;
    no_channels.channels = 0;
    QibFile huge = good;
    huge.num_frames = std::uint64_t{1} << 50;
    QibFile bad_zstd = good;
    test::damage_payload(bad_zstd);
    QibFile short_zstd = good;
    short_zstd.shape.first += 2;
    struct Case {
        const char* name;
        std::string file;
        std::string out;
    };
    const std::string untagged = "  Title:  ?\n  Artist: ?\n";
    const std::vector<Case> cases{
        {"cut inside the record", bytes.substr(0, bytes.size() - 1), kDecoding + "Invalid File\n"},
        {"empty file", "", kDecoding + "Invalid File\n"},
        {"no channels", record_bytes(no_channels), kDecoding + "Invalid File\n"},
        {"output beyond memory", record_bytes(huge), kDecoding + "Invalid File\n"},
        {"corrupt payload", record_bytes(bad_zstd), kDecoding + untagged + " ➔ Buffering...\nInvalid File\n"},
        {"payload shorter than the rows", record_bytes(short_zstd),
         kDecoding + untagged + " ➔ Buffering...\nInvalid File\n"},
    };
    for (const auto& c : cases) {
        test::write_file(dir / "x.qib", c.file);
        std::vector<std::string> args{"decode", "x.qib"};
#if !defined(__SANITIZE_ADDRESS__)
        // Refusing must not cost memory: 512 MiB of address space is plenty.
        args = {"/usr/bin/prlimit", "--as=536870912", test::codec_path().string(), "decode", "x.qib"};
        auto r = run_process(args, in_dir(dir));
#else
        auto r = run_codec(args, in_dir(dir));
#endif
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "decoded.wav")) << c.name;
    }

    auto r = run_codec({"decode", (dir / "missing.qib").string()});
    EXPECT_EQ(r.out, "File not found\n");
    EXPECT_EQ(r.status, 0);
}

// Damage deep in a long payload shows only once the samples stream: the
// command still says "Invalid File" with status 0, and neither a partial WAV
// file nor a temporary one is left; an earlier file of the name stays.
TEST(DecodeCommand, DamageFoundWhileStreamingLeavesNoFile) {
    TempDir dir;
    QibFile rec = make_record(2, 3000);
    test::damage_payload_after(rec, rec.shape.first * rec.shape.second / 2);
    write_record(dir / "x.qib", rec);
    test::write_file(dir / "old.wav", "earlier");

    for (const std::vector<std::string>& args : {std::vector<std::string>{"decode", "x.qib"},
                                                 std::vector<std::string>{"decode", "x.qib", "old.wav"}}) {
        auto r = run_codec(args, in_dir(dir));
        EXPECT_EQ(r.out, kDecoding + "  Title:  ?\n  Artist: ?\n ➔ Buffering... OK\n ➔ Synthesis (Multi-Core)...\nInvalid File\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.wav", "x.qib"}));
    EXPECT_EQ(test::read_file(dir / "old.wav"), "earlier");
}

TEST(DecodeCommand, UnexpectedFailuresAreAbnormalEnds) {
    TempDir dir;
    write_record(dir / "a.qib", make_record(1, 4));
    std::filesystem::create_directory(dir / "folder.qib");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases{
        {"input is a directory", {"decode", "folder.qib"}, kDecoding},
        // The output is created before synthesis, so its failure comes first.
        {"output cannot be created", {"decode", "a.qib", "no/such/dir/x.wav"},
         kDecoding + "  Title:  ?\n  Artist: ?\n ➔ Buffering... OK\n"},
        {"output is a directory", {"decode", "a.qib", "folder.qib"},
         kDecoding + "  Title:  ?\n  Artist: ?\n ➔ Buffering... OK\n"},
    };
    for (const auto& c : cases) {
        auto r = run_codec(c.args, in_dir(dir));
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_NE(r.err, "") << c.name;
        EXPECT_EQ(r.status, 101) << c.name;
    }
}

TEST(DecodeCommand, FullDiskIsNotASavedFile) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    write_record(dir / "a.qib", make_record(2, 40));
    auto r = run_codec({"decode", "a.qib", "/dev/full"}, in_dir(dir));
    EXPECT_EQ(r.out.find("Saved WAV"), std::string::npos);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.status, 101);
}

TEST(DecodeCommand, WritesThroughANamedPipe) {
    // The header's sizes are known before the samples, so nothing has to be
    // rewritten afterwards and a target that cannot seek works.
    TempDir dir;
    const QibFile record = make_record(2, 40);
    write_record(dir / "a.qib", record);
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = test::read_file(dir / "pipe.wav"); });
    auto r = run_codec({"decode", "a.qib", "pipe.wav"}, in_dir(dir));
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("✓ Saved WAV: pipe.wav\n"), std::string::npos);
    EXPECT_EQ(received, expected_wav(record));
}

// Title and artist come from the file: their control characters show as
// U+FFFD instead of reaching the terminal, in both commands that print them.
TEST(DecodeCommand, TagTextCannotDriveTheTerminal) {
    TempDir dir;
    QibFile rec = make_record(1, 4);
    rec.meta.title = "\x1b]0;owned\x07Song\x1b[2J\x1b[H";
    rec.meta.artist = "\xC2\x9B" "2KBand\r\x7f Motörhead";
    write_record(dir / "a.qib", rec);
    const std::string r = "\xEF\xBF\xBD";
    const std::string shown = "  Title:  " + r + "]0;owned" + r + "Song" + r + "[2J" + r + "[H\n" +
                              "  Artist: " + r + "2KBand" + r + r + " Motörhead\n";
    test::ProcessOptions play = in_dir(dir);
    play.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (dir / "out.raw").string()},
                {"SDL_DISKAUDIODELAY", "0"}};
    for (const auto& [args, options] : {std::pair{std::vector<std::string>{"decode", "a.qib"}, in_dir(dir)},
                                        std::pair{std::vector<std::string>{"play", "a.qib"}, play}}) {
        auto result = run_codec(args, options);
        EXPECT_EQ(result.status, 0) << args[0] << result.err;
        EXPECT_NE(result.out.find(shown), std::string::npos) << args[0] << result.out;
        EXPECT_EQ(result.out.find_first_of("\x1b\x07\x7f"), std::string::npos) << args[0];
    }
}

// What a WAV file cannot hold is decided from the record's fields before
// any synthesis: a rate or channel count that no encoder writes is an
// invalid file; a genuine recording beyond the WAV header's 32-bit sizes
// ends with a diagnostic. Nothing is written either way.
TEST(DecodeCommand, WavLimitsAreDecidedBeforeSynthesis) {
    TempDir dir;
    QibFile fast = make_record(2, 8);
    fast.rate = std::uint32_t{1} << 30;  // 2^32 bytes a second: beyond the header's byte rate
    QibFile flipped_rate = make_record(1, 8);
    flipped_rate.rate = 0x80000000u;
    const QibFile many_channels = test::make_record({.channels = 1025, .frames = 2});
    // 2^20 frames of 1024, stereo: 2^31 samples, 4 GiB of 16-bit samples.
    const QibFile hours = test::silent_record(std::uint64_t{1} << 20);
    struct Case {
        const char* name;
        const QibFile& record;
        std::string out;
        const char* diagnostic;  // empty: an expected failure, status 0
    };
    const std::string before_synthesis = kDecoding + "  Title:  ?\n  Artist: ?\n ➔ Buffering... OK\n";
    const std::vector<Case> cases{
        {"rate beyond a WAV header", fast, before_synthesis, "too high a rate for a WAV header"},
        {"rate no encoder writes", flipped_rate, kDecoding + "Invalid File\n", ""},
        {"more channels than any encoder writes", many_channels, kDecoding + "Invalid File\n", ""},
        {"longer than a WAV file holds", hours, before_synthesis, "too long for a WAV file"},
    };
    for (const auto& c : cases) {
        if (&c.record == &hours && !check_record(hours, machine_decode_limits())) {
            // The record checks count the whole output in memory: with less
            // than that, it is refused as too large before the WAV limit.
            std::printf("skipped \"%s\": too little memory here\n", c.name);
            continue;
        }
        write_record(dir / "x.qib", c.record);
        auto r = run_codec({"decode", "x.qib"}, in_dir(dir));
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.status, *c.diagnostic ? 101 : 0) << c.name;
        EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;
    }
}

}  // namespace
}  // namespace qib

namespace qib {
namespace {

// Libraries that only `play` (SDL) or `encode` (libsndfile) needs are opened
// by those commands alone: the dynamic loader, asked to list what it loads,
// names neither for a decode.
TEST(DecodeCommand, LoadsNeitherTheAudioOutputNorTheInputDecoders) {
#ifndef __linux__
    GTEST_SKIP() << "the loader's file list is glibc's";
#endif
    TempDir dir;
    write_record(dir / "a.qib", make_record(2, 20));
    test::ProcessOptions options = in_dir(dir);
    options.env = {{"LD_DEBUG", "files"}};
    auto r = run_codec({"decode", "a.qib"}, options);
    EXPECT_EQ(r.status, 0);
    ASSERT_NE(r.err.find("libzstd"), std::string::npos) << "the loader listed nothing";
    EXPECT_EQ(r.err.find("libSDL2"), std::string::npos);
    EXPECT_EQ(r.err.find("libsndfile"), std::string::npos);
}

}  // namespace
}  // namespace qib
