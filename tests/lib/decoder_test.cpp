// The decoding procedure against a literal, sequential transcription of its
// steps, on small records whose arithmetic can be followed by hand.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <zstd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "lib/decoder.h"
#include "lib/record_checks.h"
#include "lib/transform.h"
#include "tests/support/records.h"
#include "tests/support/reference_decode.h"
#include "lib/zstd_unpack.h"

namespace qib {
namespace {

// As on an eight-core machine: 32 batches in flight.
const DecodeLimits kTestLimits{std::uint64_t{1} << 30, 8};

using test::damage_payload;
using test::damage_payload_after;
using test::direct_transform;
using test::fftw_transform;
using test::make_record;
using test::RecordSpec;
using test::reference_decode;
using test::zstd_pack;

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

std::vector<float> decode(const QibFile& rec) {
    auto pcm = decode_samples(rec, kTestLimits);
    EXPECT_TRUE(pcm.has_value());
    return pcm ? pcm->samples : std::vector<float>{};
}

// ---- The procedure ----

TEST(Decoder, MatchesTheStepsBitForBit) {
    struct Case {
        const char* name;
        RecordSpec plan;
    };
    const std::vector<Case> cases{
        {"mono", {}},
        {"stereo left/right", {.channels = 2, .frames = 5}},
        {"mid/side, side rows use weight_side", {.channels = 2, .frames = 4, .mid_side = true}},
        {"short weight curves", {.channels = 2, .frames = 3, .mid_curve = 3, .side_curve = 0}},
        {"trimmed to original_len", {.channels = 2, .frames = 4, .original_len = 21}},
        {"original_len beyond the buffer", {.frames = 2, .original_len = 1000}},
        {"no frames, rows still added", {.frames = 0, .extra_rows = 1}},
        {"rows beyond C x F", {.channels = 2, .frames = 2, .extra_rows = 5}},
        {"mid/side with odd T", {.channels = 3, .hop = 3, .frames = 2, .mid_side = true}},
        {"odd T trimmed mid-frame", {.channels = 3, .hop = 3, .frames = 3, .mid_side = true, .original_len = 10}},
        {"N = 16, H = 8", {.channels = 2, .n = 16, .hop = 8, .frames = 6, .mid_curve = 16, .side_curve = 16}},
        {"hop larger than half", {.channels = 1, .n = 8, .hop = 6, .frames = 4}},
        {"hop smaller than half", {.channels = 2, .n = 16, .hop = 3, .frames = 9}},
    };
    // Each record small enough to be unpacked whole at the start and decoded
    // on this thread, and streamed through the worker pool as a long one is.
    DecodeLimits streamed = kTestLimits;
    streamed.whole_payload_bytes = 0;
    for (const auto& c : cases) {
        QibFile rec = make_record(c.plan);
        const std::vector<float> want = reference_decode(rec, fftw_transform);
        EXPECT_TRUE(same_bits(decode(rec), want)) << c.name;
        auto pcm = decode_samples(rec, streamed);
        ASSERT_TRUE(pcm) << c.name;
        EXPECT_TRUE(same_bits(pcm->samples, want)) << c.name << ", streamed";
    }
}

// Records long enough to pass through the decoder in many batches: the
// frame deltas carried from batch to batch, rows that reach back several
// batches (a transform length of 128 hops), slots reused around the ring,
// and the filters'
// states carried across batch boundaries.
TEST(Decoder, ManyBatchesMatchTheSteps) {
    struct Case {
        const char* name;
        RecordSpec plan;
    };
    const std::vector<Case> cases{
        {"stereo mid/side, N = 2 H", {.channels = 2, .n = 2048, .hop = 1024, .frames = 300, .mid_side = true,
                                      .mid_curve = 2048, .side_curve = 1500, .seed = 3}},
        {"rows reaching back several batches", {.channels = 2, .n = 2048, .hop = 16, .frames = 1300,
                                               .original_len = 40001, .mid_curve = 2048, .side_curve = 2048}},
        {"three channels, batches of odd frame counts", {.channels = 3, .n = 1024, .hop = 512, .frames = 250,
                                                         .mid_side = true, .mid_curve = 1024, .side_curve = 1024}},
    };
    for (const auto& c : cases) {
        QibFile rec = make_record(c.plan);
        const std::vector<float> want = reference_decode(rec, fftw_transform);
        EXPECT_TRUE(same_bits(decode(rec), want)) << c.name;
        tbb::global_control two(tbb::global_control::max_allowed_parallelism, 2);
        EXPECT_TRUE(same_bits(decode(rec), want)) << c.name << ", two threads";
    }
}

// A payload whose damage lies past the first batches is found while the
// stream runs: the decode fails after the sink has seen only a prefix.
TEST(Decoder, DamageFoundPartWayFailsTheStream) {
    QibFile rec = make_record({.channels = 2, .n = 2048, .hop = 1024, .frames = 400, .mid_curve = 2048,
                               .side_curve = 2048});
    // The first 100 frames' values intact, the rest damaged.
    damage_payload_after(rec, 100 * 2 * 2048);

    auto layout = check_record(rec, kTestLimits);
    ASSERT_TRUE(layout);
    DecodeStream stream(rec, *layout);
    ASSERT_TRUE(stream.start());
    std::uint64_t received = 0;
    EXPECT_FALSE(stream.run([&](std::span<const float> samples) { received += samples.size(); }));
    EXPECT_LT(received, layout->kept_samples);
    EXPECT_FALSE(decode_samples(rec, kTestLimits));
}

TEST(Decoder, TransformAgreesWithTheDirectSum) {
    for (std::uint64_t n : {8u, 16u, 2048u}) {
        RecordSpec plan{.channels = 2, .n = n, .hop = n / 2, .frames = n == 2048 ? 3u : 6u,
                        .scale = 2.0e6f, .mid_curve = n, .side_curve = n};
        QibFile rec = make_record(plan);
        std::vector<float> got = decode(rec);
        std::vector<float> want = reference_decode(rec, direct_transform);
        ASSERT_EQ(got.size(), want.size());
        float peak = 0;
        for (float x : want) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 0.01f);
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-5f * peak) << n << " " << i;
    }
}

TEST(Decoder, LengthsAfterDroppingAndTrimming) {
    // No frames: hop x channels samples, nothing dropped; otherwise
    // frames x hop x channels, cut to original_len when that is shorter.
    EXPECT_EQ(decode(make_record({.channels = 2, .frames = 0})).size(), 8u);
    EXPECT_EQ(decode(make_record({.channels = 2, .frames = 5})).size(), 40u);
    EXPECT_EQ(decode(make_record({.channels = 2, .frames = 5, .original_len = 7})).size(), 7u);
    EXPECT_EQ(decode(make_record({.channels = 2, .hop = 0, .frames = 5})).size(), 0u);
}

TEST(Decoder, FrameDeltasWrapAround) {
    QibFile rec = make_record({.channels = 1, .n = 4, .hop = 2, .frames = 3, .mid_curve = 4});
    rec.data = zstd_pack(std::vector<std::int32_t>{2147483647, -2147483647 - 1, 5, 0,  //
                                                    1, -1, -5, 7,                        //
                                                    2, 3, 4, 5});
    auto rows = test::unpack_rows(rec, *check_record(rec, kTestLimits));
    ASSERT_TRUE(rows);
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::vector<std::int32_t> want{kMax, kMin,     5, 0,   //
                                         kMin, kMax,     0, 7,   // max + 1, min - 1 wrap
                                         kMin + 2, kMin + 2, 4, 12};
    EXPECT_EQ(*rows, want);
}

TEST(Decoder, NanPassesTheClamp) {
    QibFile rec = make_record({.channels = 2, .frames = 3});
    rec.scale = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> out = decode(rec);
    ASSERT_FALSE(out.empty());
    for (float x : out) EXPECT_TRUE(std::isnan(x));
}

TEST(Decoder, ExtraPayloadIsIgnored) {
    QibFile rec = make_record({.channels = 2, .frames = 3});
    const std::vector<float> plain = decode(rec);
    // Three stray bytes, then a whole second frame: neither is unpacked.
    const std::vector<std::int32_t> values = test::payload_values(rec);
    std::vector<std::uint8_t> bytes(values.size() * 4 + 3, 0x7F);
    std::memcpy(bytes.data(), values.data(), values.size() * 4);
    std::vector<std::uint8_t> packed(ZSTD_compressBound(bytes.size()));
    packed.resize(ZSTD_compress(packed.data(), packed.size(), bytes.data(), bytes.size(), 3));
    auto second = zstd_pack(std::vector<std::int32_t>(1000, 99));
    packed.insert(packed.end(), second.begin(), second.end());
    rec.data = packed;
    EXPECT_TRUE(same_bits(decode(rec), plain));
}

// A zstd frame of `blocks` RLE blocks of 128 KiB of `byte`, with no content
// size: 4 bytes of input per 128 KiB of output.
std::vector<std::uint8_t> rle_bomb(std::uint64_t blocks, std::uint8_t byte) {
    std::vector<std::uint8_t> f{0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};  // magic, no size, window 128 KiB
    for (std::uint64_t i = 0; i < blocks; ++i) {
        std::uint32_t header = (i + 1 == blocks ? 1u : 0u) | (1u << 1) | ((128u * 1024u) << 3);
        f.push_back(static_cast<std::uint8_t>(header));
        f.push_back(static_cast<std::uint8_t>(header >> 8));
        f.push_back(static_cast<std::uint8_t>(header >> 16));
        f.push_back(byte);
    }
    return f;
}

TEST(Decoder, PayloadExpandingFarBeyondTheRowsDecodesFromItsFront) {
    QibFile rec = make_record({.channels = 2, .frames = 3});
    const std::vector<float> plain = decode(rec);
    // 256 GiB of further content after the real frame.
    auto bomb = rle_bomb(std::uint64_t{2} << 20, 0x11);
    rec.data.insert(rec.data.end(), bomb.begin(), bomb.end());
    EXPECT_TRUE(same_bits(decode(rec), plain));

    // One frame that holds the wanted values and then keeps expanding: the
    // reader stops inside its first blocks.
    auto lone = rle_bomb(std::uint64_t{2} << 20, 0);
    ZstdUnpacker unpacker(lone);
    std::vector<std::uint8_t> front(300 * 1024, 0xFF);
    EXPECT_TRUE(unpacker.read_all_into(front));
    EXPECT_EQ(front, std::vector<std::uint8_t>(300 * 1024, 0));
}

TEST(Decoder, FusedFiltersEqualTheSeparateSteps) {
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.6f);
    for (std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}}) {
        std::vector<float> in(channels * 5000);
        for (float& x : in) x = noise(rng);
        in[10] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> want = in;
        apply_de_emphasis(want, channels, kPreEmphasisCoef);
        apply_dc_blocker(want, channels);
        clamp_samples(want);

        std::vector<float> got(in.size());
        OutputFilters filters(channels, kPreEmphasisCoef);
        std::uniform_int_distribution<std::size_t> step(0, 700);
        std::size_t frame = 0, frames = in.size() / channels;
        while (frame < frames) {
            std::size_t n = std::min(frames - frame, step(rng));
            filters.run(in.data() + frame * channels, got.data() + frame * channels, n);
            frame += n;
        }
        EXPECT_TRUE(same_bits(got, want)) << channels;
    }
}

// The kernel with the window scaled beforehand gives the bits of the step
// as written: the transform, then (g x window[i]) x X[i].
TEST(Decoder, FrameSynthesisIsTheTransformTimesTheScaledWindow) {
    const std::size_t n = 16;
    DctIv plan(n);
    std::vector<float> row(n);
    for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<float>(i) * 0.25f - 1.0f;
    const float g = transform_scale(n);
    const std::vector<float> w = sine_window(n);
    std::vector<float> scaled(n);
    for (std::size_t i = 0; i < n; ++i) scaled[i] = g * w[i];
    std::vector<float> want = row;
    fftw_transform(want);
    for (std::size_t i = 0; i < n; ++i) want[i] = (g * w[i]) * want[i];
    synthesize_frame_in_place(row.data(), plan, scaled.data());
    EXPECT_TRUE(same_bits(want, row));
}

// ---- Records the procedure cannot decode ----

TEST(DecoderChecks, CraftedSizesAreInvalidAndNameTheLimitTheyBreak) {
    const QibFile good = make_record({.channels = 2, .frames = 3});
    ASSERT_TRUE(check_record(good, kTestLimits));
    struct Case {
        const char* name;
        void (*edit)(QibFile&);
        ErrorKind kind;
    };
    const std::vector<Case> cases{
        {"no channels", [](QibFile& r) { r.channels = 0; }, ErrorKind::no_channels},
        {"rate 0", [](QibFile& r) { r.rate = 0; }, ErrorKind::zero_rate},
        {"more channels than any encoder writes", [](QibFile& r) { r.channels = 1025; },
         ErrorKind::too_many_channels},
        {"a rate no encoder writes", [](QibFile& r) { r.rate = 1u << 31; }, ErrorKind::rate_too_high},
        {"K differs from N", [](QibFile& r) { r.n_size = 16; }, ErrorKind::transform_length},
        {"rows of no bins", [](QibFile& r) { r.n_size = 0; r.shape.second = 0; }, ErrorKind::transform_length},
        {"rows x bins overflows", [](QibFile& r) { r.shape = {std::uint64_t{1} << 40, std::uint64_t{1} << 30}; r.n_size = r.shape.second; },
         ErrorKind::size_overflow},
        {"rows beyond what the payload can hold", [](QibFile& r) { r.shape.first = 1 << 20; },
         ErrorKind::payload_too_small},
        {"empty payload", [](QibFile& r) { r.data.clear(); }, ErrorKind::payload_too_small},
        {"frames + 1 overflows", [](QibFile& r) { r.num_frames = std::numeric_limits<std::uint64_t>::max(); },
         ErrorKind::size_overflow},
        {"output length overflows", [](QibFile& r) { r.num_frames = std::uint64_t{1} << 40; r.hop = std::uint64_t{1} << 30; },
         ErrorKind::size_overflow},
        {"output beyond memory", [](QibFile& r) { r.num_frames = std::uint64_t{1} << 40; }, ErrorKind::memory_limit},
        {"hop beyond memory", [](QibFile& r) { r.hop = std::uint64_t{1} << 40; }, ErrorKind::memory_limit},
        // One row and a small output, but a transform whose window, divisors
        // and FFTW buffers (several copies of the transform length in floats) exceed the memory.
        {"transform tables beyond memory", [](QibFile& r) {
             r.shape = {1, std::uint64_t{1} << 26};
             r.n_size = r.shape.second;
             r.num_frames = 0;
             r.hop = std::uint64_t{1} << 26;
             r.data.resize(std::size_t{1} << 14);
         }, ErrorKind::memory_limit},
    };
    for (const auto& c : cases) {
        QibFile rec = good;
        c.edit(rec);
        const Result<DecodeLayout> layout = check_record(rec, kTestLimits);
        ASSERT_FALSE(layout) << c.name;
        EXPECT_EQ(layout.error().kind, c.kind) << c.name << ": " << layout.error().detail;
        EXPECT_FALSE(decode_samples(rec, kTestLimits)) << c.name;
    }
    // Row positions that would wrap around the 64-bit index space.
    QibFile wrap = good;
    wrap.shape = {3, 1};
    wrap.n_size = 1;
    wrap.num_frames = 0;
    wrap.hop = std::uint64_t{1} << 63;
    const Result<DecodeLayout> wrapped = check_record(wrap, DecodeLimits{std::numeric_limits<std::uint64_t>::max()});
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().kind, ErrorKind::size_overflow);
}

TEST(DecoderChecks, DamagedPayloadsAreInvalid) {
    const QibFile good = make_record({.channels = 2, .frames = 3});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    std::vector<std::uint8_t> cut(good.data.begin(), good.data.begin() + static_cast<std::ptrdiff_t>(good.data.size() / 2));
    std::vector<std::uint8_t> garbage(good.data.size(), 0x5A);
    QibFile flipped = good;
    damage_payload(flipped);
    const std::vector<Case> cases{
        {"frame cut in half", cut},
        {"not zstd at all", garbage},
        {"damaged frame", flipped.data},
    };
    for (const auto& c : cases) {
        QibFile rec = good;
        rec.data = c.data;
        ASSERT_TRUE(check_record(rec, kTestLimits)) << c.name;
        const Result<PcmBuffer> decoded = decode_samples(rec, kTestLimits);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().kind, ErrorKind::payload_damaged) << c.name;
    }
    QibFile short_payload = good;
    short_payload.data = zstd_pack(std::vector<std::int32_t>(good.shape.first * good.shape.second - 1, 3));
    const Result<PcmBuffer> decoded = decode_samples(short_payload, kTestLimits);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, ErrorKind::payload_short);
}

TEST(DecoderChecks, EncoderShapedRecordsPass) {
    QibFile rec;
    rec.channels = 2;
    rec.rate = 44100;
    rec.num_frames = 10337;
    rec.shape = {2 * 10337, 2048};
    rec.n_size = 2048;
    rec.hop = 1024;
    rec.data.resize(30000);
    rec.original_len = 10585088;
    auto layout = check_record(rec, DecodeLimits{std::uint64_t{1} << 30});
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->kept_samples, 10585088u);
    EXPECT_EQ(layout->lead_frames, 1024u);

    // 20 minutes of stereo: its rows alone (800 MB) exceed a 1 GiB machine,
    // but the decoder streams them through a small ring, so the file is
    // decodable there; three times as long is not: its whole output, which
    // play mode keeps, is beyond the memory.
    const std::uint64_t frames = 50000;
    rec.num_frames = frames;
    rec.shape = {2 * frames, 2048};
    rec.original_len = frames * 1024 * 2;
    EXPECT_TRUE(check_record(rec, DecodeLimits{std::uint64_t{1} << 30, 8}));
    rec.num_frames = 3 * frames;
    rec.shape = {6 * frames, 2048};
    rec.original_len = 3 * frames * 1024 * 2;
    rec.data.resize(90000);
    const Result<DecodeLayout> too_long = check_record(rec, DecodeLimits{std::uint64_t{1} << 30, 8});
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().kind, ErrorKind::memory_limit);
}

// The player's bound on transform work: every length of encoder-written
// file passes, from one frame to an hour; transforms far beyond what the
// output needs do not, however small the output.
TEST(DecoderChecks, TransformWorkOutOfProportionToTheOutputIsRefusedWhereBounded) {
    constexpr DecodeVariant kBounded{.missing_values_are_zero = true, .unpack_heard_rows_only = true,
                                     .work_bounded_by_output = true};
    constexpr DecodeVariant kUnbounded{.missing_values_are_zero = true, .unpack_heard_rows_only = true};
    const DecodeLimits roomy{std::uint64_t{1} << 40, 8};
    const auto encoder_shaped = [](std::uint16_t channels, std::uint64_t input_frames) {
        QibFile rec;
        rec.channels = channels;
        rec.rate = 44100;
        rec.num_frames = input_frames / 1024 + 3;
        rec.shape = {channels * rec.num_frames, 2048};
        rec.n_size = 2048;
        rec.hop = 1024;
        rec.data.resize(100);
        rec.original_len = input_frames * channels;
        return rec;
    };
    for (std::uint64_t input_frames : {std::uint64_t{1}, std::uint64_t{4410}, std::uint64_t{44100 * 60},
                                       std::uint64_t{44100} * 3600}) {
        for (const std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{6}}) {
            EXPECT_TRUE(check_record(encoder_shaped(channels, input_frames), roomy, kBounded))
                << input_frames << " frames, " << channels << " channels";
        }
    }

    QibFile hop_one = encoder_shaped(2, 44100 * 60);
    hop_one.num_frames = 5'000'000;
    hop_one.hop = 1;
    hop_one.shape.first = 10'000'000;
    hop_one.original_len = 0;
    QibFile long_transforms = encoder_shaped(1, 44100);  // the usual hop, transforms 512 times longer
    long_transforms.shape.second = std::uint64_t{1} << 20;
    long_transforms.n_size = long_transforms.shape.second;
    for (const QibFile& rec : {hop_one, long_transforms}) {
        EXPECT_TRUE(check_record(rec, roomy, kUnbounded));
        const Result<DecodeLayout> bounded = check_record(rec, roomy, kBounded);
        ASSERT_FALSE(bounded);
        EXPECT_EQ(bounded.error().kind, ErrorKind::work_out_of_proportion);
    }
}

}  // namespace
}  // namespace qib

namespace qib {
namespace {

// ---- The stream under load: thread counts, a failing sink, late damage ----

// Stereo mid/side with a hop that makes batches of odd frame counts and rows
// that reach back over several batches.
QibFile long_record(unsigned seed) {
    return make_record({.channels = 3, .n = 512, .hop = 96, .frames = 2500, .extra_rows = 2,
                        .mid_side = true, .original_len = 3 * 96 * 2400 + 1, .mid_curve = 512,
                        .side_curve = 300, .seed = seed});
}

// Three channels, and stereo mid/side, whose overlap-add takes a path of
// its own, with a side curve ending before the bins do; both streamed
// through the worker pool, however short.
TEST(DecoderStream, SameBitsForEveryThreadCount) {
    const std::pair<const char*, QibFile> records[] = {
        {"three channels", long_record(11)},
        {"stereo mid/side", make_record({.channels = 2, .n = 256, .hop = 128, .frames = 300, .mid_side = true,
                                         .mid_curve = 256, .side_curve = 200})},
    };
    DecodeLimits streamed = kTestLimits;
    streamed.whole_payload_bytes = 0;
    for (const auto& [name, rec] : records) {
        const std::vector<float> want = reference_decode(rec, fftw_transform);
        for (int threads : {1, 2, 3, 5, 16}) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
            for (int round = 0; round < 3; ++round) {
                const Result<PcmBuffer> pcm = decode_samples(rec, streamed);
                ASSERT_TRUE(pcm) << name;
                EXPECT_TRUE(same_bits(pcm->samples, want)) << name << ", " << threads << " threads, round " << round;
            }
        }
    }
}

// The samples' own bits as the "format": whatever the workers encode side
// by side must reach the sink in order.
void copy_sample_bits(std::span<const float> samples, std::byte* out) {
    std::memcpy(out, samples.data(), samples.size_bytes());
}

TEST(DecoderStream, EncodedOutputReachesTheSinkInOrderForEveryThreadCount) {
    const QibFile rec = long_record(14);
    const DecodeLayout layout = *check_record(rec, kTestLimits);
    const std::vector<float> want = reference_decode(rec, fftw_transform);
    for (int threads : {1, 2, 5, 16}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
        DecodeStream stream(rec, layout);
        ASSERT_TRUE(stream.start());
        std::vector<std::byte> bytes;
        ASSERT_TRUE(stream.run(SampleEncoding{sizeof(float), &copy_sample_bits},
                               [&](std::span<const std::byte> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }));
        ASSERT_EQ(bytes.size(), want.size() * sizeof(float)) << threads;
        EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0) << threads << " threads";
    }
}

TEST(DecoderStream, SinkThatThrowsStopsTheStream) {
    const QibFile rec = long_record(12);
    const DecodeLayout layout = *check_record(rec, kTestLimits);
    for (int threads : {1, 2, 8}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
        for (int calls_before_throw : {0, 1, 7}) {
            DecodeStream stream(rec, layout);
            ASSERT_TRUE(stream.start());
            int calls = 0;
            EXPECT_THROW(stream.run([&](std::span<const float>) {
                if (calls++ == calls_before_throw) throw std::runtime_error("sink full");
            }),
                         std::runtime_error);
        }
    }
    EXPECT_TRUE(same_bits(decode(rec), reference_decode(rec, fftw_transform)));
}

TEST(DecoderStream, DamageInTheLastBatchFailsTheStream) {
    QibFile rec = long_record(13);
    damage_payload_after(rec, rec.shape.first * rec.shape.second - 3000);
    for (int threads : {1, 3, 8}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
        EXPECT_FALSE(decode_samples(rec, kTestLimits)) << threads;
    }
}

}  // namespace
}  // namespace qib
