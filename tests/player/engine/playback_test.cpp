// The playback state machine driven frame by frame, with real loader
// threads, real .qib files and SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "player/engine/engine_frame.h"
#include "player/engine/player_app.h"
#include "player/engine/sample_releaser.h"
#include "player/engine/track_loads.h"
#include "lib/load_file.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/records.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh app on the test stream, a temporary directory and three encoded tones. A
// and B are stereo at 44100 Hz and differ in title and length, while C is mono at 22050 Hz, so a
// test can tell from rate, channels or title which load was applied.
class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = encoded_tone_file("A", 0.4, 44100, 2);
        b_ = encoded_tone_file("B", 0.3, 44100, 2);
        c_ = encoded_tone_file("C", 0.5, 22050, 1);
    }

    void wait_for_load() {
        // The load finishes on its own thread, and this drives engine frames until the playback
        // state stops loading, instead of sleeping for a guessed time.
        run_frames_until(app_, [&] { return !app_.playback.is_loading(); });
    }

    void play_and_wait(std::size_t index) {
        play_track(app_, index);
        wait_for_load();
    }

    const LoadedTrack* track() const { return app_.playback.view().track; }
    // track() is null until a load has been applied, and title() gives an empty string both then
    // and for a track without a title tag.
    std::string title() const { return track() ? track()->meta.title.value_or("") : ""; }
    bool playing() const { return app_.playback.is_playing(); }
    bool loading() const { return app_.playback.is_loading(); }
    bool has_sink() const { return app_.playback.has_sink(); }
    std::optional<std::size_t> current() const { return app_.playback.current_index(); }
    // Takes the time point to ask about, so a test can see where the clock would stand later
    // without waiting for it.
    PlayTime position(Clock::time_point at = Clock::now()) const { return app_.playback.position(at); }

    PlayerApp app_ = new_player_app(open_test_stream());
    TempDir dir_;
    std::filesystem::path a_, b_, c_;
};

TEST_F(Playback, LoadingAnEntryPlaysItFromTheStart) {
    add_entries(app_, {a_, c_});
    play_track(app_, 1);
    EXPECT_TRUE(loading());
    EXPECT_EQ(current(), 1u);
    EXPECT_EQ(app_.selected_index, 1u);
    EXPECT_FALSE(has_sink() || playing());
    EXPECT_EQ(position(Clock::now() + 1s), 0s) << "the clock stands while loading";

    const EngineFrame frame = run_frames_until(app_, [&] { return !loading(); });
    EXPECT_TRUE(frame.repaint);
    EXPECT_TRUE(playing());
    ASSERT_TRUE(has_sink() && track());
    EXPECT_FALSE(app_.playback.sink()->is_paused());
    EXPECT_EQ(title(), "C");
    EXPECT_EQ(track()->sample_rate, 22050u);
    EXPECT_EQ(track()->channels, 1u);
    // 0.5 seconds at 22050 Hz in one channel gives 11025 samples.
    EXPECT_EQ(track()->samples->size(), 11025u);
    EXPECT_EQ(track()->total, 0s);  // whole seconds
    EXPECT_LT(position(), 1s);
}

TEST_F(Playback, AnIndexOutsideTheListChangesNothing) {
    add_entries(app_, {a_});
    // With a single entry, index 1 is past the end, so nothing loads and nothing becomes current.
    play_track(app_, 1);
    EXPECT_FALSE(loading() || current());
    play_and_wait(0);
    app_.repeat = true;  // keep it playing
    const LoadedTrack* loaded = track();
    // The same out-of-range request while playing keeps the very same LoadedTrack object and its
    // sink.
    play_track(app_, 1);
    EXPECT_FALSE(loading());
    EXPECT_TRUE(playing() && has_sink());
    EXPECT_EQ(track(), loaded);
}

TEST_F(Playback, PauseHoldsTheClockAndResumeRestartsIt) {
    add_entries(app_, {a_});
    play_and_wait(0);
    ASSERT_TRUE(playing());

    toggle_play_pause(app_);
    EXPECT_FALSE(playing());
    ASSERT_TRUE(has_sink());
    EXPECT_TRUE(app_.playback.sink()->is_paused());
    const PlayTime paused_at = position();
    // Paused, the clock gives the same position ten seconds later.
    EXPECT_EQ(position(Clock::now() + 10s), paused_at);

    toggle_play_pause(app_);
    EXPECT_TRUE(playing());
    EXPECT_FALSE(app_.playback.sink()->is_paused());
    const Clock::time_point now = Clock::now();
    // Running again, the position moves exactly with the time asked about.
    EXPECT_EQ(position(now + 1s), position(now) + 1s);
    EXPECT_GE(position(now), paused_at);
}

TEST_F(Playback, StopKeepsTheTrackAndPlayLoadsTheEntryAgain) {
    add_entries(app_, {a_, b_});
    toggle_play_pause(app_);  // idle, nothing current: nothing happens
    EXPECT_FALSE(loading());
    stop_playback(app_);      // no sink: nothing happens

    play_and_wait(1);
    stop_playback(app_);
    EXPECT_FALSE(has_sink() || playing());
    // Stopped, the clock reads zero even a second later, while the track and the current index
    // stay.
    EXPECT_EQ(position(Clock::now() + 1s), 0s);
    EXPECT_TRUE(track());
    EXPECT_EQ(title(), "B");
    EXPECT_EQ(current(), 1u);

    // Play after a stop does not resume: it starts loading the current entry again.
    toggle_play_pause(app_);
    EXPECT_TRUE(loading());
    EXPECT_EQ(current(), 1u);
    stop_playback(app_);  // while loading: nothing happens, the load still plays
    EXPECT_TRUE(loading());
    wait_for_load();
    EXPECT_TRUE(playing() && has_sink());
}

TEST_F(Playback, AFailedLoadOnlyEndsLoadingAndTheNextLoadPlays) {
    RecordSpec spec;
    spec.frames = 20;
    // Each crafted record is this valid 20-frame record with one field broken: a frame count of
    // 2^50, an n_size of 16, zero channels with a matching shape, and a rate of zero.
    const QibFile good = make_record(spec);
    QibFile beyond_memory = good;
    beyond_memory.num_frames = std::uint64_t{1} << 50;
    QibFile rows_not_transform_length = good;
    rows_not_transform_length.n_size = 16;
    QibFile no_channels = good;
    no_channels.channels = 0;
    no_channels.shape = {0, 8};
    QibFile rate_zero = good;
    rate_zero.rate = 0;
    const std::vector<std::pair<std::string, QibFile>> crafted = {
        {"beyond_memory", beyond_memory},
        {"k_not_n", rows_not_transform_length},
        {"no_channels", no_channels},
        {"rate_zero", rate_zero},
    };
    // Alongside these sit a path with no file and a copy of A cut down to 100 bytes.
    std::vector<std::filesystem::path> paths = {a_, dir_ / "missing.qib", dir_ / "garbage.qib"};
    std::filesystem::copy_file(a_, dir_ / "garbage.qib");
    std::filesystem::resize_file(dir_ / "garbage.qib", 100);
    for (const auto& [name, record] : crafted) {
        write_record(dir_ / (name + ".qib"), record);
        paths.push_back(dir_ / (name + ".qib"));
    }
    add_entries(app_, paths);
    app_.repeat = true;

    play_and_wait(0);
    const SharedSamples loaded = track()->samples;
    // Every failed load leaves no sink, yet makes the requested entry current and keeps A's loaded
    // track, down to the same shared sample buffer.
    for (std::size_t index = 1; index < paths.size(); ++index) {
        play_and_wait(index);
        EXPECT_FALSE(has_sink() || playing()) << paths[index];
        EXPECT_EQ(current(), index);
        EXPECT_EQ(track()->samples, loaded);
        EXPECT_EQ(title(), "A");
    }
    // After seven failures in a row, asking for A again plays it, so a failure leaves nothing
    // stuck in loading.
    play_and_wait(0);
    EXPECT_TRUE(playing() && has_sink());
}

TEST_F(Playback, OnlyTheLatestRequestIsAppliedAndEarlierLoadsAreStopped) {
    // Five minutes of silence in a few kilobytes: a long decode; and a track
    // long enough not to end while the test looks at it.
    QibFile slow = silent_record(12920);
    slow.meta.title = "Slow";
    write_record(dir_ / "slow.qib", slow);
    add_entries(app_, {dir_ / "slow.qib", encoded_tone_file("Quick", 10.0, 8000, 1)});

    play_track(app_, 0);
    // The second request follows the first at once, and the current index moves to it before
    // either load ends.
    play_track(app_, 1);
    EXPECT_EQ(current(), 1u);
    // Runs frames until any track is applied. The title check then shows it was the quick one, not
    // the slow one asked for first.
    run_frames_until(app_, [&] { return track() != nullptr; });
    EXPECT_EQ(title(), "Quick");
    EXPECT_FALSE(loading());
    // The slow load was told to stop: its thread ends, and whatever it
    // made never replaces the track asked for last.
    app_.playback.wait_for_loads();
    run_engine_frame(app_, std::nullopt);
    EXPECT_EQ(title(), "Quick");
    EXPECT_EQ(current(), 1u);
    EXPECT_TRUE(playing());

    // Requests in quick succession: the last one plays, once.
    for (std::size_t index : {0u, 1u, 0u, 1u}) play_track(app_, index);
    run_frames_until(app_, [&] { return !loading(); });
    EXPECT_EQ(title(), "Quick");
    const SharedSamples applied = track()->samples;  // held, so a new load lies elsewhere
    app_.playback.wait_for_loads();
    run_engine_frame(app_, std::nullopt);
    // The same sample buffer proves that no load still running after the last request replaced the
    // applied track.
    EXPECT_EQ(track()->samples, applied);
}

// A superseded load stops within its first batches instead of decoding its
// file to the end, counted by the batches the loads decoded.
TEST(TrackLoads, ASupersededLoadStopsPartWay) {
    TempDir dir;
    // Three minutes of silence whose transforms lie 64 frames apart: as
    // much transform work per sample as the player allows, thousands of
    // batches.
    QibFile slow = silent_record(44100 * 180 / 64);
    slow.hop = 64;
    write_record(dir / "slow.qib", slow);
    const std::filesystem::path quick = encoded_tone_file("Quick", 10.0, 8000, 1);
    // Reads the batch count from the plan that check_record makes under the machine's limits. A
    // record that fails the check counts as 0 batches, which would make the ASSERT_GT below fail
    // for the slow record.
    const auto batches_of = [](const QibFile& record) {
        const Result<DecodeLayout> layout = check_record(record, machine_decode_limits());
        return layout ? layout->plan.batches : 0;
    };
    const std::uint64_t slow_batches = batches_of(slow);
    // The quick file's count comes from loading the encoded file back and checking its record.
    const std::uint64_t quick_batches = batches_of(load_qib_file(quick, machine_decode_limits())->record);
    ASSERT_GT(slow_batches, 1000u);

    TrackLoads loads;
    SampleReleaser releaser;
    // Running the quick load alone first gives batches_decoded a known baseline of quick_batches.
    loads.start(quick);
    loads.wait();
    // value_or turns "no result yet" into a failed result, so the assertion fails both when
    // nothing came and when the load failed.
    ASSERT_TRUE(loads.take_result(releaser).value_or(fail(ErrorKind::stopped, "none")));
    EXPECT_EQ(loads.batches_decoded(), quick_batches);

    // Superseded once it has begun to decode.
    loads.start(dir / "slow.qib");
    // Spins until the counter moves past the baseline, which means the slow load has begun
    // decoding. A result that turns up before then means the slow load ended without decoding.
    while (loads.batches_decoded() == quick_batches) {
        if (std::optional<LoadResult> early = loads.take_result(releaser)) FAIL() << "the slow load ended at once";
        std::this_thread::yield();
    }
    loads.start(quick);
    loads.wait();
    const std::optional<LoadResult> latest = loads.take_result(releaser);
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ((*latest)->meta.title, "Quick");
    // The counter adds up across loads, so the two quick loads account for 2 × quick_batches and
    // the rest belongs to the slow load.
    const std::uint64_t slow_part = loads.batches_decoded() - 2 * quick_batches;
    EXPECT_GT(slow_part, 0u);
    // The superseded load must have stopped before a quarter of its batches.
    EXPECT_LT(slow_part, slow_batches / 4);
}

TEST_F(Playback, StartsAndSeeksShareTheLoadedSamples) {
    add_entries(app_, {a_});
    app_.repeat = true;
    play_and_wait(0);
    ASSERT_TRUE(track());
    const SharedSamples& samples = track()->samples;
    const float* data = samples->data();
    EXPECT_EQ(samples.use_count(), 2) << "the state and the playing source";
    for (int i = 0; i < 20; ++i) {
        // Twenty seeks, at 0, 10, … 190 ms, each make a new sink from the same loaded samples.
        start_playback(app_, PlayTime{i * 10ms});
        // Sources of dropped sinks go once the audio thread has let go of them.
        run_frames_until(app_, [&] { return samples.use_count() == 2; });
    }
    // An unchanged data pointer shows that no seek copied or reloaded the samples.
    EXPECT_EQ(track()->samples->data(), data);
    EXPECT_TRUE(playing());
}

TEST_F(Playback, ASeekPlaysTheLoadedTrackFromThereWhetherPausedOrStopped) {
    add_entries(app_, {a_});
    start_playback(app_, 100ms);  // nothing loaded yet: nothing happens
    EXPECT_FALSE(has_sink() || playing());

    play_and_wait(0);
    toggle_play_pause(app_);
    // A seek while paused unpauses and plays from the seek position.
    start_playback(app_, 100ms);
    EXPECT_TRUE(playing());
    ASSERT_TRUE(has_sink());
    EXPECT_FALSE(app_.playback.sink()->is_paused());
    EXPECT_GE(position(), 100ms);
    EXPECT_LT(position(), 1s);

    stop_playback(app_);
    // After a stop there is no sink, but the track is kept, so a seek still plays it.
    start_playback(app_, 200ms);
    EXPECT_TRUE(playing() && has_sink());
    EXPECT_GE(position(), 200ms);
    EXPECT_LT(position(), 1s);
}

TEST_F(Playback, ASeekPastTheEndSilencesTheTrackAndTheListMovesOn) {
    add_entries(app_, {a_, b_});
    play_and_wait(0);
    const Clock::time_point later = Clock::now() + 10s;
    const PlayTime clock_before = position(later);
    // 5 s lies past A's 0.4 s, so the new sink has already finished while the state still counts
    // as playing. The next frame sees the finished sink and loads entry 1.
    start_playback(app_, 5s);
    ASSERT_TRUE(has_sink());
    EXPECT_TRUE(app_.playback.sink_finished());
    EXPECT_TRUE(playing());
    EXPECT_EQ(position(later), clock_before) << "the clock keeps its values";
    run_engine_frame(app_, std::nullopt);
    EXPECT_TRUE(loading());
    EXPECT_EQ(current(), 1u);
}

TEST_F(Playback, NextAndPreviousWrapAroundTheList) {
    add_entries(app_, {a_, b_, c_});
    previous_track(app_);  // nothing current: nothing happens
    EXPECT_FALSE(loading());
    // With nothing current, next starts at entry 0.
    next_track(app_);
    EXPECT_EQ(current(), 0u);
    // From entry 0, previous wraps to the last entry, 2.
    previous_track(app_);
    EXPECT_EQ(current(), 2u);
    next_track(app_);
    EXPECT_EQ(current(), 0u);
    // From 0, two steps go to 1 and then 2, and the selection follows the current entry.
    next_track(app_);
    next_track(app_);
    EXPECT_EQ(current(), 2u);
    EXPECT_EQ(app_.selected_index, 2u);
    EXPECT_TRUE(loading());
}

TEST_F(Playback, ShuffleWithOneEntryReloadsThatEntry) {
    add_entries(app_, {b_});
    app_.shuffle = true;
    play_and_wait(0);
    for (int i = 0; i < 3; ++i) {
        // With shuffle and a single entry, each next drops the sink and loads that same entry
        // again rather than doing nothing.
        next_track(app_);
        EXPECT_EQ(current(), 0u);
        EXPECT_TRUE(loading());
        EXPECT_FALSE(has_sink());
        wait_for_load();
        EXPECT_TRUE(playing());
    }
}

TEST_F(Playback, TheEndOfTheLastEntryStopsWithoutRepeatAndWrapsWithIt) {
    add_entries(app_, {b_, c_});
    play_and_wait(0);
    // The end of a track moves on to the next entry, after the whole track.
    run_frames_until(app_, [&] { return current() == 1u; });
    wait_for_load();
    EXPECT_TRUE(playing());
    // Without repeat, the end of the last entry stops playback: no sink, no load, index 1 kept and
    // the clock at zero.
    run_frames_until(app_, [&] { return !playing(); });
    EXPECT_FALSE(has_sink() || loading());
    EXPECT_EQ(current(), 1u);
    EXPECT_EQ(position(), 0s);

    app_.repeat = true;
    // With repeat, play reloads entry 1, and its end then wraps to entry 0, whose load has just
    // begun.
    toggle_play_pause(app_);
    wait_for_load();
    run_frames_until(app_, [&] { return current() == 0u; });
    EXPECT_TRUE(loading());
}

TEST(PlaybackStart, StartsAtTheFrameOfTheSeekPosition) {
    struct Case {
        PlayTime pos;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint64_t index;
    };
    // The expected indices are whole frames of the position times the channel count. For example,
    // 1 ms at 44100 Hz is 44.1 frames, so 44 frames × 2 = 88, and at 48000 Hz it is 48 frames × 3
    // = 144. Negative positions give 0. The maximum case expects the largest multiple of 65535
    // that fits in 64 bits.
    const Case cases[] = {
        {30s, 44100, 2, 2'646'000},
        {0s, 44100, 2, 0},
        {PlayTime{-5}, 44100, 2, 0},
        {1ms, 44100, 2, 88},        // 88.2 samples
        {1ms, 48000, 3, 144},       // whole frames only
        {PlayTime{22'675}, 44100, 1, 0},  // just under one sample
        {PlayTime::max(), 4'000'000'000u, 65535, std::numeric_limits<std::uint64_t>::max() -
                                                     std::numeric_limits<std::uint64_t>::max() % 65535},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playback_start_index(c.pos, c.rate, c.channels), c.index)
            << c.pos.count() << " ns at " << c.rate << " Hz x " << c.channels;
    }
}

TEST(PlaybackStart, TakesTheSeekBarsSecondsSafely) {
    // NaN and negative seconds both give zero, and infinity gives PlayTime::max rather than
    // overflowing.
    EXPECT_EQ(seconds_to_play_time(30.0f), 30s);
    EXPECT_EQ(seconds_to_play_time(0.5f), 500ms);
    EXPECT_EQ(seconds_to_play_time(-1.0f), 0s);
    EXPECT_EQ(seconds_to_play_time(std::nanf("")), 0s);
    EXPECT_EQ(seconds_to_play_time(std::numeric_limits<float>::infinity()), PlayTime::max());
}

}  // namespace
}  // namespace qib::test
