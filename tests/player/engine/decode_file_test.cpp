#include "player/engine/decode_file.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

#include "lib/decoder.h"
#include "lib/load_file.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/records.h"
#include "tests/support/reference_decode.h"
#include "lib/transform.h"

namespace qib::test {
namespace {

DecodedAudio decoded(Result<DecodedAudio> result) {
    if (!result) {
        ADD_FAILURE() << "decode failed: " << result.error().detail;
        return {};
    }
    return std::move(*result);
}

// `record` written to a file of its own and decoded from there, as the
// player's loader does.
DecodedAudio decoded_file(const QibFile& record) {
    TempDir dir;
    write_record(dir / "record.qib", record);
    return decoded(decode_file(dir / "record.qib"));
}

float max_difference(std::span<const float> a, std::span<const float> b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

TEST(DecodeFile, AgreesWithTheCodecsDecodeUpToThe32BitWindow) {
    const std::filesystem::path path = encoded_tone_file("A", 0.4, 44100, 2);
    const Result<LoadedRecord> load = load_qib_file(path, machine_decode_limits());
    ASSERT_TRUE(load);
    const Result<PcmBuffer> codec = decode_samples(load->record, machine_decode_limits());
    ASSERT_TRUE(codec);

    const DecodedAudio audio = decoded(decode_file(path));
    EXPECT_EQ(audio.sample_rate, 44100u);
    EXPECT_EQ(audio.channels, 2u);
    EXPECT_EQ(audio.meta.title, "A");
    ASSERT_EQ(audio.samples.size(), codec->samples.size());
    // The windows differ in the last bits only; the samples follow them.
    const float difference = max_difference(audio.samples, codec->samples);
    EXPECT_LT(difference, 1e-4f);
    EXPECT_GT(difference, 0.0f) << "the 32-bit window should leave a trace";
}

TEST(DecodeFile, IsBitIdenticalWhateverTheNumberOfWorkerThreads) {
    RecordSpec spec;
    spec.channels = 2;
    spec.n = 2048;
    spec.hop = 1024;
    spec.frames = 300;  // more rows than are unpacked whole at the start: ten batches on the workers
    spec.mid_side = true;
    spec.mid_curve = 2048;
    spec.side_curve = 1500;
    TempDir dir;
    write_record(dir / "record.qib", make_record(spec));
    const auto decode_with = [&](std::size_t threads) {
        tbb::task_arena arena(static_cast<int>(threads));
        return arena.execute([&] { return decoded(decode_file(dir / "record.qib")).samples; });
    };
    const std::vector<float> one = decode_with(1);
    ASSERT_FALSE(one.empty());
    for (std::size_t threads : {2u, 3u, 8u}) {
        EXPECT_TRUE(decode_with(threads) == one) << threads << " threads";
    }
}

TEST(DecodeFile, ReadsValuesMissingFromAShortPayloadAsZero) {
    RecordSpec spec;
    spec.frames = 20;
    QibFile zero_filled = make_record(spec);
    std::vector<std::int32_t> values = payload_values(zero_filled);
    const std::size_t kept = values.size() / 3;

    QibFile short_record = zero_filled;
    short_record.data = zstd_pack(std::span<const std::int32_t>(values).first(kept));
    // Frame deltas carry on from the last value present, so the zeros in the
    // full payload stand for residuals of 0.
    std::fill(values.begin() + static_cast<std::ptrdiff_t>(kept), values.end(), 0);
    zero_filled.data = zstd_pack(values);

    EXPECT_FALSE(decode_samples(short_record, machine_decode_limits()));
    const DecodedAudio audio = decoded_file(short_record);
    EXPECT_EQ(audio.samples, decoded_file(zero_filled).samples);
}

TEST(DecodeFile, ReadsConcatenatedZstdFramesAsOnePayload) {
    RecordSpec spec;
    spec.frames = 20;
    const QibFile whole = make_record(spec);
    const std::vector<std::int32_t> values = payload_values(whole);
    QibFile split = whole;
    split.data = zstd_pack(std::span<const std::int32_t>(values).first(7));
    const std::vector<std::uint8_t> rest = zstd_pack(std::span<const std::int32_t>(values).subspan(7));
    split.data.insert(split.data.end(), rest.begin(), rest.end());

    EXPECT_EQ(decoded_file(split).samples, decoded_file(whole).samples);
}

TEST(DecodeFile, RefusesBrokenFilesAndRecordsWithAnError) {
    RecordSpec spec;
    spec.frames = 20;
    const QibFile good = make_record(spec);
    QibFile empty_data = good;
    empty_data.data.clear();
    QibFile cut_data = good;
    cut_data.data.resize(cut_data.data.size() - 3);
    QibFile no_channels = good;
    no_channels.channels = 0;
    QibFile rate_zero = good;
    rate_zero.rate = 0;
    QibFile rows_not_transform_length = good;
    rows_not_transform_length.n_size = 16;
    QibFile beyond_memory = good;
    beyond_memory.num_frames = std::uint64_t{1} << 50;
    QibFile overflowing = good;
    overflowing.shape.first = std::numeric_limits<std::uint64_t>::max() / 2;
    QibFile no_channels_no_rows = good;
    no_channels_no_rows.channels = 0;
    no_channels_no_rows.shape = {0, 8};
    const struct {
        const char* name;
        QibFile record;
        ErrorKind kind;
    } cases[] = {
        {"empty data", empty_data, ErrorKind::payload_damaged},
        {"data cut inside its frame", cut_data, ErrorKind::payload_damaged},
        {"no channels", no_channels, ErrorKind::no_channels},
        {"no channels and no rows", no_channels_no_rows, ErrorKind::no_channels},
        {"rate 0", rate_zero, ErrorKind::zero_rate},
        {"rows not the transform's length", rows_not_transform_length, ErrorKind::transform_length},
        {"output beyond memory", beyond_memory, ErrorKind::memory_limit},
        {"rows x bins overflowing", overflowing, ErrorKind::size_overflow},
    };
    const auto fails_with = [](const std::filesystem::path& path, ErrorKind kind, const std::string& name) {
        const Result<DecodedAudio> result = decode_file(path);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().kind, kind) << name << ": " << result.error().detail;
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_record(dir / "case.qib", c.record);
        fails_with(dir / "case.qib", c.kind, c.name);
    }
    fails_with(dir / "missing.qib", ErrorKind::not_found, "missing");
    fails_with(dir.path(), ErrorKind::folder, "folder");
    write_record(dir / "case.qib", good);
    std::filesystem::resize_file(dir / "case.qib", 40);
    fails_with(dir / "case.qib", ErrorKind::early_end, "cut inside the record");
}

// Skipping the rows that are never heard, streaming and bounding the work
// change nothing of what a file decodes to: the same bits as the plain
// procedure, which unpacks and synthesises every row.
TEST(DecodeFile, SameBitsAsADecodeThatUnpacksEveryRow) {
    // Mid/side, long enough to be streamed through the workers, with rows
    // past the output: the output ends at the first sample of a frame, so
    // the last rows heard add a single value each to it. Quiet enough that
    // the clamp hides none of it.
    const std::uint64_t last_frame = 290;
    const RecordSpec streamed{.channels = 2, .n = 2048, .hop = 1024, .frames = 300, .extra_rows = 5,
                              .scale = 10.0f, .mid_side = true, .original_len = 2 * ((last_frame - 1) * 1024 + 1),
                              .mid_curve = 2048, .side_curve = 1800};
    const Result<LoadedRecord> encoded =
        load_qib_file(encoded_tone_file("A", 0.4, 44100, 2), machine_decode_limits());
    ASSERT_TRUE(encoded);
    const std::vector<std::pair<std::string, QibFile>> records = {
        {"encoder-written", encoded->record},
        {"streamed mid/side, rows past the output", make_record(streamed)},
    };
    const Result<DecodeLayout> layout = check_record(records[1].second, machine_decode_limits());
    ASSERT_TRUE(layout);
    ASSERT_FALSE(layout->plan.whole_at_start);
    ASSERT_LT(layout->synth_rows, layout->rows);
    for (const auto& [name, record] : records) {
        const std::vector<float> want = reference_decode(record, fftw_transform, WindowArithmetic::single);
        const std::vector<float> samples = decoded_file(record).samples;
        ASSERT_EQ(samples.size(), want.size()) << name;
        EXPECT_EQ(std::memcmp(samples.data(), want.data(), samples.size() * sizeof(float)), 0) << name;
    }
}

// Records whose header claims work far beyond their output: decoded at the
// cost of their output, or refused, never a spin.
TEST(DecodeFile, CraftedRecordsCostWhatTheirOutputCosts) {
    TempDir dir;
    // A few kilobytes and a fifth of a second of output, but 2^40 rows:
    // those past the output are never unpacked, those past the short payload
    // read as 0.
    QibFile many_rows = silent_record(8);
    many_rows.shape.first = std::uint64_t{1} << 40;
    write_record(dir / "rows.qib", many_rows);
    EXPECT_FALSE(decode_samples(many_rows, machine_decode_limits()));
    const DecodedAudio audio = decoded(decode_file(dir / "rows.qib"));
    EXPECT_EQ(audio.samples.size(), 8u * 1024 * 2);

    // A hop of 1 over 10^7 rows: 1,024 times the transforms per sample of
    // an encoder-written file.
    QibFile hop_one = silent_record(2);
    hop_one.num_frames = 5'000'000;
    hop_one.hop = 1;
    hop_one.shape.first = 10'000'000;
    write_record(dir / "hop.qib", hop_one);
    const Result<DecodedAudio> refused = decode_file(dir / "hop.qib");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::work_out_of_proportion);
}

TEST(DecodeFile, AStopRequestedFromAnotherThreadEndsTheDecode) {
    TempDir dir;
    write_record(dir / "long.qib", silent_record(26000));  // ten minutes
    std::stop_source early;
    early.request_stop();
    const Result<DecodedAudio> before = decode_file(dir / "long.qib", early.get_token());
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().kind, ErrorKind::stopped);

    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    const Result<DecodedAudio> midway = decode_file(dir / "long.qib", stop.get_token());
    ASSERT_FALSE(midway);
    EXPECT_EQ(midway.error().kind, ErrorKind::stopped);
}

// A loader under an address-space limit (a process of its own, since the
// limit holds for the whole process): a record asking for more than the
// limit leaves is refused before anything is allocated, memory refused on
// the way fails the load alone, and a file that fits still plays.
TEST(DecodeFile, UnderAnAddressSpaceLimitMemoryFailuresAreFailedLoads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory does not keep within an address-space limit";
#else
    TempDir dir;
    // 12 GB of output from a few kilobytes: frames of silence past a short payload.
    QibFile huge = silent_record(2);
    huge.num_frames = 1'500'000;
    huge.shape.first = 2 * huge.num_frames;
    write_record(dir / "huge.qib", huge);
    ASSERT_LT(std::filesystem::file_size(dir / "huge.qib"), 20'000u);
    // A weight curve of 2 GB, a hole in the file: read before any size is checked.
    QibFile heavy = silent_record(2);
    heavy.weight_mid.clear();
    const std::string bytes = record_bytes(heavy);
    const std::size_t curve_count_at = bytes.size() - 8 - 1 - 4 - 2048 * 4 - 8 - 8;
    {
        const std::uint64_t count = std::uint64_t{1} << 29;
        std::ofstream out(dir / "heavy.qib", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(curve_count_at));
        out.write(reinterpret_cast<const char*>(&count), 8);
        out.seekp(static_cast<std::streamoff>(count * 4), std::ios::cur);
        out.write(bytes.data() + curve_count_at + 8, static_cast<std::streamsize>(bytes.size() - curve_count_at - 8));
    }
    const std::filesystem::path tone = encoded_tone_file("T", 1.0, 44100, 2);

    ChildProcess probe({DECODE_FILE_PROBE_PATH, "512", (dir / "huge.qib").string(), (dir / "heavy.qib").string(),
                        tone.string()});
    EXPECT_EQ(probe.wait_for_exit(120), 0) << probe.err();
    EXPECT_EQ(probe.out(),
              "failed: the decode needs more memory than it may use here\n"
              "failed: out of memory\n"
              "loaded 88200\n");
#endif
}

TEST(DecodeFile, WindowAndScaleAreThe32BitOnes) {
    const std::vector<float> w = sine_window_f32(2048);
    EXPECT_EQ(transform_scale_f32(2048), 0.03125f);
    // The float pi lies above pi, so the window leans: not symmetric.
    EXPECT_NEAR(w[0], 0.000766990f, 5e-10f);
    EXPECT_NEAR(w[2047], 0.000766905f, 5e-10f);
    EXPECT_NEAR(w[1], 0.00230097f, 5e-9f);
    EXPECT_NEAR(w[2046], 0.00230089f, 5e-9f);
    EXPECT_NE(w[0], w[2047]);
}

}  // namespace
}  // namespace qib::test
