// The level bars and the oscilloscope as plain computations: what they read
// from the decoded buffer, how the bars move from frame to frame and what
// they paint.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/view/level_bars.h"
#include "player/view/oscilloscope.h"
#include "tests/player/player_fixtures.h"

namespace qib::test {
namespace {

// duration_cast truncates to PlayTime's tick, so a fractional second such as 1.5 maps to the tick
// at or below it.
PlayTime seconds(double s) {
    return std::chrono::duration_cast<PlayTime>(std::chrono::duration<double>(s));
}

TEST(LevelBars, LevelWindowNeedsMoreThan512SamplesFromThePlayPosition) {
    // Mono at 1 Hz, so the position in seconds is the sample index.
    struct Case {
        const char* name;
        std::size_t size;
        double pos;
        std::uint16_t channels;
        float expected;
        // At 1 Hz the position in seconds is a frame index; only the overflow case sets the
        // largest rate, 65535 channels and PlayTime::max, where the window must still come out
        // empty.
        std::uint32_t rate = 1;
    };
    // From a start at sample 10, 513 following samples read the level 0.5 and 512 read 0, so a
    // window needs more than 512 samples after its start.
    const Case cases[] = {
        {"513 left", 10 + 513, 10.0, 1, 0.5f},
        {"512 left", 10 + 512, 10.0, 1, 0.0f},
        {"past the end", 100, 200.0, 1, 0.0f},
        {"position beyond any index", 600, -1.0, 65535, 0.0f, UINT32_MAX},
        // Stereo: 1.5 s is sample 3, the right channel of frame 1.
        {"mid-frame start", 3 + 513, 1.5, 2, 0.5f},
    };
    for (const Case& c : cases) {
        // Every sample is -0.5, so a reading of 0.5 shows the level drops the sign.
        std::vector<float> samples(c.size, -0.5f);
        // Louder samples before the window show whether it starts too early.
        for (std::size_t i = 0; i < 3; ++i) samples[i] = 1.0f;
        // A negative pos in a case stands for PlayTime::max.
        const PlayTime pos = c.pos < 0 ? PlayTime::max() : seconds(c.pos);
        EXPECT_FLOAT_EQ(level_window(samples, c.rate, c.channels, pos), c.expected)
            << c.name;
    }
    // Samples of 3.0 read as exactly 1.0, so the level is capped at full scale.
    const std::vector<float> clipping(600, 3.0f);
    EXPECT_EQ(level_window(clipping, 1, 1, PlayTime{0}), 1.0f);
}

TEST(LevelBars, TargetFollowsLevelWithTheLowQuarterBoosted) {
    // At position 0 the wobble is |cos 0| x 0.3 = 0.3.
    struct Case {
        std::size_t index;
        float level, random, expected;
    };
    // Bar 0 at level 0.1 gives tilt 1.2 × wobble 0.3 × low-quarter boost 1.5 × level factor 0.35 ≈
    // 0.189; the tilt falls by 0.7 × index / 64, bar 16 is the first past the quarter without the
    // boost, and the random term adds to the wobble (0.3 + 0.1 = 0.4 for bar 63).
    const Case cases[] = {
        {0, 0.1f, 0.0f, 1.2f * 0.3f * 1.5f * 0.35f},
        {15, 0.1f, 0.0f, (15.0f / 64 * -0.7f + 1.2f) * 0.3f * 1.5f * 0.35f},
        {16, 0.1f, 0.0f, (16.0f / 64 * -0.7f + 1.2f) * 0.3f * 0.35f},
        {63, 0.1f, 0.1f, (63.0f / 64 * -0.7f + 1.2f) * 0.4f * 0.35f},
        {0, 0.0f, 0.14f, 0.0f},
        {0, 1.0f, 0.14f, 1.0f},  // capped
    };
    for (const Case& c : cases) {
        // The 0.0 argument is the time that fixes the wobble; level 0 gives 0 whatever the random
        // term, and level 1 is clamped to a target of 1.0.
        EXPECT_NEAR(bar_target(c.index, 64, 0.0, c.level, c.random), c.expected, 1e-6)
            << "bar " << c.index;
    }
}

TEST(LevelBars, BarAttacksDecaysAndItsPeakHolds31FramesThenFalls) {
    float level = 0.0f, peak = 0.0f, hold = 0.0f;
    // BarState is built on the three locals, which the test reads and overwrites, so each step
    // writes through to them.
    BarState bar{level, peak, hold};
    // From rest a step moves the level 0.7 of the way to the target, lifts the peak with it and
    // sets hold to 0.5.
    step_playing_bar(bar, 1.0f);
    EXPECT_FLOAT_EQ(level, 0.7f);
    EXPECT_FLOAT_EQ(peak, 0.7f);
    EXPECT_FLOAT_EQ(hold, 0.5f);
    step_playing_bar(bar, 1.0f);
    EXPECT_FLOAT_EQ(level, 0.91f);  // 0.7 + 0.3 x 0.7

    // With target 0 the level decays by 0.82 per frame while the raised peak stays put for 31
    // frames.
    for (int frame = 1; frame <= 31; ++frame) {
        step_playing_bar(bar, 0.0f);
        ASSERT_FLOAT_EQ(peak, 0.91f) << "frame " << frame;
    }
    EXPECT_NEAR(level, 0.91f * std::pow(0.82f, 31.0f), 1e-6);
    // On the 32nd falling frame the peak starts to drop, by a factor of 0.95.
    step_playing_bar(bar, 0.0f);
    EXPECT_FLOAT_EQ(peak, 0.91f * 0.95f);

    level = 0.5f;
    peak = 0.6f;
    hold = 0.3f;
    // Idle frames scale the level by 0.88 and the peak by 0.92 (0.5 to 0.44, 0.6 to 0.552) and
    // leave hold unchanged.
    step_idle_bar(bar);
    EXPECT_FLOAT_EQ(level, 0.44f);
    EXPECT_FLOAT_EQ(peak, 0.552f);
    EXPECT_FLOAT_EQ(hold, 0.3f);
}

TEST(LevelBars, BarGeometryForWideAndNarrowStrips) {
    // The stride is 308 / 64 = 4.8125; each bar starts 1 pixel in and is the stride less 2 wide,
    // so bar 0 spans 11 to 13.8125.
    const PaintRect wide{10, 100, 318, 160};  // 308 wide
    EXPECT_FLOAT_EQ(bar_span(wide, 0, 64).x0, 11.0f);
    EXPECT_FLOAT_EQ(bar_span(wide, 0, 64).x1, 11.0f + 2.8125f);
    EXPECT_FLOAT_EQ(bar_span(wide, 63, 64).x0, 63 * 4.8125f + 11.0f);
    EXPECT_LE(bar_span(wide, 63, 64).x1, wide.max_x);

    // At 120 wide bars keep a width of 2 and a stride of 4, so bar 1 starts at 11 + 4 = 15 and bar
    // 40 at 171, past max_x 130.
    const PaintRect narrow{10, 100, 130, 160};  // 120 wide: bars keep their minimum width
    EXPECT_FLOAT_EQ(bar_span(narrow, 1, 64).x0, 15.0f);
    EXPECT_FLOAT_EQ(bar_span(narrow, 1, 64).x1, 17.0f);
    EXPECT_GT(bar_span(narrow, 40, 64).x0, narrow.max_x);  // left to the clip
}

TEST(LevelBars, FullBarInA60PixelStripIsGreenYellowRedAndStopsAt57Pixels) {
    const PaintRect strip{0, 40, 308, 100};
    std::vector<FilledRect> shapes;
    // Level 1.0 fills 60 × 0.95 = 57 pixels with 3-pixel segments every 4 pixels, so d runs from 0
    // to 56: 15 segments.
    append_bar_shapes(shapes, strip, bar_span(strip, 0, 64), 1.0f, 0.0f);
    ASSERT_EQ(shapes.size(), 15u);  // d = 0, 4, ..., 56
    const Rgba green{0, 255, 100}, yellow{255, 220, 0}, red{255, 40, 40};
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        const float d = 4.0f * static_cast<float>(s);
        // Segments up to d 28 are green, up to 48 yellow, and above that red.
        const Rgba expected = d <= 28 ? green : d <= 48 ? yellow : red;
        EXPECT_EQ(shapes[s].colour, expected) << "segment at " << d;
        EXPECT_FLOAT_EQ(shapes[s].rect.min_y, 100 - d - 3);
        EXPECT_FLOAT_EQ(shapes[s].rect.height(), 3.0f);
    }
    EXPECT_GE(shapes.back().rect.min_y, strip.max_y - 60 * 0.95f - 3);
    // The colour belongs to the segment's place, not to the bar's height.
    EXPECT_EQ(segment_colour(48, 60), yellow);
    EXPECT_EQ(segment_colour(52, 60), red);
}

TEST(LevelBars, PeakMarkShowsOnlyAbove5Pixels) {
    const PaintRect strip{0, 40, 308, 100};
    std::vector<FilledRect> shapes;
    // Level 0 draws no segments, and the peak mark needs more than 5 pixels: 0.08 × 57 = 4.56
    // draws nothing.
    append_bar_shapes(shapes, strip, bar_span(strip, 0, 64), 0.0f, 0.08f);  // 4.56 pixels
    EXPECT_TRUE(shapes.empty());
    // 0.5 × 57 = 28.5 pixels gives one white mark 2 pixels tall, centred 28.5 above the bottom.
    append_bar_shapes(shapes, strip, bar_span(strip, 0, 64), 0.0f, 0.5f);  // 28.5 pixels
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].colour, (Rgba{255, 255, 255}));
    EXPECT_FLOAT_EQ(shapes[0].rect.min_y, 100 - 28.5f - 1);
    EXPECT_FLOAT_EQ(shapes[0].rect.max_y, 100 - 28.5f + 1);
}

// A loaded track of `samples` at `rate`, mono.
LoadedTrack track_of(std::vector<float> samples, std::uint32_t rate) {
    LoadedTrack track;
    track.samples = std::make_shared<const std::vector<float>>(std::move(samples));
    track.sample_rate = rate;
    track.channels = 1;
    return track;
}

TEST(LevelBars, FrameDrawsOneRandomTermPerBarOnlyWhilePlaying) {
    LevelBarState bars;
    const PaintRect strip{0, 0, 308, 60};
    int draws = 0;
    const BarRandom counting = [&] {
        ++draws;
        return 0.1f;
    };
    // The peaks start at 0.9, and the expected values show them falling already in the first
    // played frame.
    bars.bar_levels.assign(64, 0.5f);
    bars.bar_peaks.assign(64, 0.9f);

    // Playing, but only 512 samples are left at the position: level 0, decay.
    const LoadedTrack short_track = track_of(std::vector<float>(10 + 512, 1.0f), 1);
    std::vector<FilledRect> shapes =
        level_bars_frame(bars, {&short_track, true}, strip, seconds(10.0), counting);
    EXPECT_EQ(draws, 64);
    EXPECT_EQ(bars.bar_levels, std::vector<float>(64, 0.5f * 0.82f));
    EXPECT_FALSE(shapes.empty());

    // When not playing, no random term is drawn; levels fall by the idle 0.88 and peaks by 0.92.
    level_bars_frame(bars, {&short_track, false}, strip, seconds(10.0), counting);
    EXPECT_EQ(draws, 64);
    EXPECT_EQ(bars.bar_levels, std::vector<float>(64, 0.5f * 0.82f * 0.88f));
    // Unheld peaks fell by 0.95 in the played frame.
    EXPECT_EQ(bars.bar_peaks, std::vector<float>(64, 0.9f * 0.95f * 0.92f));

    // Loud samples lift every bar.
    const LoadedTrack loud = track_of(std::vector<float>(4096, 0.8f), 1);
    // At 1 s, 4095 samples of 0.8 follow, enough for a window, so each bar's target lifts it above
    // its decayed level.
    level_bars_frame(bars, {&loud, true}, strip, seconds(1.0), counting);
    for (float level : bars.bar_levels) EXPECT_GT(level, 0.5f * 0.82f * 0.88f);
}

TEST(LevelBars, DefaultRandomTermStaysBelowItsLimit) {
    for (int i = 0; i < 10000; ++i) {
        const float r = default_bar_random();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, kBarRandomLimit);
    }
}

TEST(Oscilloscope, PointCountIsHalfTheWholeWidthAndAtLeast50) {
    // The count is half the width truncated, with 50 as the floor: 309.9 gives 154, 90 gives 50,
    // and zero or negative widths give 50.
    const std::pair<float, std::size_t> cases[] = {
        {90.0f, 50}, {308.0f, 154}, {309.9f, 154}, {0.0f, 50}, {-4.0f, 50}, {120.0f, 60}};
    for (auto [width, points] : cases) EXPECT_EQ(scope_point_count(width), points) << width;
}

TEST(Oscilloscope, TraceTakesEvery8thSampleAndLiesOnTheCentrePastTheEnd) {
    // A 100 × 60 strip gives 50 points 2 pixels apart around centre y 50, and a sample s lands at
    // 50 + s × 60 × 0.4.
    const PaintRect strip{10, 20, 110, 80};  // 100 x 60, centre 50
    std::vector<float> samples(400, 0.0f);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 == 0) ? 0.5f : -1.0f;
    // Base on an odd (right channel) sample: every point comes from it.
    const std::vector<PaintPoint> trace = scope_trace(samples, 1, strip);
    ASSERT_EQ(trace.size(), 50u);
    EXPECT_EQ(trace[0], (PaintPoint{10.0f, 50.0f - 24.0f}));  // positive goes down, so -1 goes up
    EXPECT_FLOAT_EQ(trace[1].x, 12.0f);
    EXPECT_FLOAT_EQ(trace[49].y, 26.0f);  // sample 393
    // From the left channel, with the buffer running out at point 25.
    const std::vector<PaintPoint> tail = scope_trace(samples, 200, strip);
    EXPECT_FLOAT_EQ(tail[24].y, 50.0f + 12.0f);
    EXPECT_FLOAT_EQ(tail[25].y, 50.0f);
    // A base of UINT64_MAX, past any buffer, also gives the centre.
    EXPECT_FLOAT_EQ(scope_trace(samples, UINT64_MAX, strip)[0].y, 50.0f);
}

TEST(Oscilloscope, IdleShowsTheCentreLineAndPlayingWithoutSamplesOnlyTheBackground) {
    const PaintRect strip{0, 100, 308, 160};
    ScopeDrawing idle = oscilloscope_frame({}, strip, PlayTime{0});
    // With no track the background fills the strip and a centre line is drawn at 100 + 60 / 2 =
    // 130.
    EXPECT_EQ(idle.background, (FilledRect{strip, {8, 16, 24}}));
    EXPECT_TRUE(idle.idle_line);
    EXPECT_FLOAT_EQ(idle.centre_y, 130.0f);
    EXPECT_TRUE(idle.trace.empty());

    // Playing with no track draws neither the centre line nor a trace.
    ScopeDrawing empty = oscilloscope_frame({nullptr, true}, strip, PlayTime{0});
    EXPECT_FALSE(empty.idle_line);
    EXPECT_TRUE(empty.trace.empty());

    LoadedTrack track = track_of(std::vector<float>(44100 * 2, 0.25f), 44100);
    track.channels = 2;
    ScopeDrawing playing = oscilloscope_frame({&track, true}, strip, seconds(0.5));
    EXPECT_EQ(playing.trace.size(), 154u);
    // 308 wide gives 154 points, and a sample of 0.25 sits 0.25 × 60 × 0.4 = 6 pixels below the
    // centre, at 136.
    EXPECT_FLOAT_EQ(playing.trace[0].y, 130.0f + 0.25f * 60 * 0.4f);
}

}  // namespace
}  // namespace qib::test
