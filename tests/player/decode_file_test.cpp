/*
 * Tests decode_file and decode_record against the codec's own decode_samples and against each
 * other. Records come from fixtures (encoded_tone_file, make_record) and are then altered in
 * memory or written to disk: payloads cut short or split across zstd frames, header fields made
 * inconsistent, files truncated or missing. decoded() unwraps the variant result; on a
 * DecodeFileError it records a test failure and returns empty audio, so later comparisons still
 * run and fail visibly. The engine's 32-bit window and transform scale are also checked on their
 * own.
 */
#include "player/engine/decode_file.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "decoder.h"
#include "load_file.h"
#include "player_fixtures.h"
#include "support/records.h"
#include "transform.h"

namespace qib::test {
namespace {

DecodedAudio decoded(DecodeFileResult result) {
    if (const auto* error = std::get_if<DecodeFileError>(&result)) {
        ADD_FAILURE() << "decode failed: " << error->description;
        return {};
    }
    return std::move(std::get<DecodedAudio>(result));
}

// Largest absolute elementwise difference over a's length; b must be at least as long, so callers
// check the sizes first.
float max_difference(std::span<const float> a, std::span<const float> b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

TEST(DecodeFile, AgreesWithTheCodecsDecodeUpToThe32BitWindow) {
    const std::filesystem::path path = encoded_tone_file("A", 0.4, 44100, 2);
    const RecordLoad load = load_qib_file(path, machine_decode_limits());
    ASSERT_TRUE(std::holds_alternative<LoadedRecord>(load));
    const std::optional<PcmBuffer> codec =
        decode_samples(std::get<LoadedRecord>(load).record, machine_decode_limits());
    ASSERT_TRUE(codec);

    const DecodedAudio audio = decoded(decode_file(path));
    EXPECT_EQ(audio.sample_rate, 44100u);
    EXPECT_EQ(audio.channels, 2u);
    EXPECT_EQ(audio.meta.title, "A");
    ASSERT_EQ(audio.samples.size(), codec->samples.size());
    // The windows differ in the last bits only; the samples follow them.
    const float difference = max_difference(audio.samples, codec->samples);
    // Below 1e-4 but not zero: close to the codec, yet plainly its own window.
    EXPECT_LT(difference, 1e-4f);
    EXPECT_GT(difference, 0.0f) << "the 32-bit window should leave a trace";
}

TEST(DecodeFile, IsBitIdenticalWhateverTheNumberOfWorkerThreads) {
    RecordSpec spec;
    spec.channels = 2;
    spec.n = 2048;
    spec.hop = 1024;
    spec.frames = 70;  // three batches of rows
    spec.mid_side = true;
    spec.mid_curve = 2048;
    spec.side_curve = 1500;
    const QibFile record = make_record(spec);
    const auto decode_with = [&](std::size_t threads) {
        // The arena caps how many threads the decode may use; the decode runs inside it through
        // execute.
        tbb::task_arena arena(static_cast<int>(threads));
        return arena.execute([&] { return decoded(decode_record(record)).samples; });
    };
    const std::vector<float> one = decode_with(1);
    ASSERT_FALSE(one.empty());
    for (std::size_t threads : {2u, 3u, 8u}) {
        // Vector equality compares floats exactly, so any change in the order of float sums across
        // threads would show.
        EXPECT_TRUE(decode_with(threads) == one) << threads << " threads";
    }
}

TEST(DecodeFile, ReadsValuesMissingFromAShortPayloadAsZero) {
    RecordSpec spec;
    spec.frames = 20;
    QibFile zero_filled = make_record(spec);
    std::vector<std::int32_t> values = payload_values(zero_filled);
    // Only the first third of the values goes into the short payload.
    const std::size_t kept = values.size() / 3;

    QibFile short_record = zero_filled;
    short_record.data = zstd_pack(std::span<const std::int32_t>(values).first(kept));
    // Frame deltas carry on from the last value present, so the zeros in the
    // full payload stand for residuals of 0.
    std::fill(values.begin() + static_cast<std::ptrdiff_t>(kept), values.end(), 0);
    zero_filled.data = zstd_pack(values);

    // The codec refuses the short payload, while decode_record must accept it.
    EXPECT_FALSE(decode_samples(short_record, machine_decode_limits()));
    const DecodedAudio audio = decoded(decode_record(short_record));
    EXPECT_EQ(audio.samples, decoded(decode_record(zero_filled)).samples);
}

TEST(DecodeFile, ReadsConcatenatedZstdFramesAsOnePayload) {
    RecordSpec spec;
    spec.frames = 20;
    const QibFile whole = make_record(spec);
    const std::vector<std::int32_t> values = payload_values(whole);
    QibFile split = whole;
    // The first 7 values and the rest are packed as two separate zstd frames and joined byte for
    // byte.
    split.data = zstd_pack(std::span<const std::int32_t>(values).first(7));
    const std::vector<std::uint8_t> rest = zstd_pack(std::span<const std::int32_t>(values).subspan(7));
    split.data.insert(split.data.end(), rest.begin(), rest.end());

    EXPECT_EQ(decoded(decode_record(split)).samples, decoded(decode_record(whole)).samples);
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
    // 2^50 frames, far more output than memory can hold.
    beyond_memory.num_frames = std::uint64_t{1} << 50;
    QibFile overflowing = good;
    // Half the 64-bit maximum as the row count, so multiplying it by the bin count overflows.
    overflowing.shape.first = std::numeric_limits<std::uint64_t>::max() / 2;
    QibFile no_channels_no_rows = good;
    no_channels_no_rows.channels = 0;
    no_channels_no_rows.shape = {0, 8};
    const std::vector<std::pair<std::string, QibFile>> cases = {
        {"empty data", empty_data},
        {"data cut inside its frame", cut_data},
        {"no channels", no_channels},
        {"no channels and no rows", no_channels_no_rows},
        {"rate 0", rate_zero},
        {"rows not the transform's length", rows_not_transform_length},
        {"output beyond memory", beyond_memory},
        {"rows x bins overflowing", overflowing},
    };
    TempDir dir;
    for (const auto& [name, record] : cases) {
        write_record(dir / "case.qib", record);
        EXPECT_TRUE(std::holds_alternative<DecodeFileError>(decode_file(dir / "case.qib"))) << name;
    }
    // A missing path and a directory must also give an error value.
    EXPECT_TRUE(std::holds_alternative<DecodeFileError>(decode_file(dir / "missing.qib")));
    EXPECT_TRUE(std::holds_alternative<DecodeFileError>(decode_file(dir.path())));
    write_record(dir / "case.qib", good);
    // A good file truncated to 40 bytes must be refused too.
    std::filesystem::resize_file(dir / "case.qib", 40);
    EXPECT_TRUE(std::holds_alternative<DecodeFileError>(decode_file(dir / "case.qib")));
}

TEST(DecodeFile, WindowAndScaleAreThe32BitOnes) {
    const std::vector<float> w = sine_window_f32(2048);
    // 1/32 exactly.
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
