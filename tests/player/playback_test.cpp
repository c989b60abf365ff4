// The playback state machine driven frame by frame, with real loader
// threads, real .qib files and SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "player/engine/player_app.h"
#include "player_fixtures.h"
#include "support/records.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = encoded_tone_file("A", 0.4, 44100, 2);
        b_ = encoded_tone_file("B", 0.3, 44100, 2);
        c_ = encoded_tone_file("C", 0.5, 22050, 1);
    }

    // Loader threads are never joined: let them all report before the
    // process moves on.
    void TearDown() override {
        // Waits at most 60 seconds, then lets teardown go on anyway.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // loader_tx and loader_rx point to the same channel (see the PlayerApp test), so a count
        // of 2 is the app's own; any count above that is held by a loader thread still running.
        while (app_.loader_tx.use_count() > 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    }

    void wait_for_load() {
        run_frames_until(app_, [&] { return !app_.is_loading; });
    }

    void play_and_wait(std::size_t index) {
        play_track(app_, index);
        wait_for_load();
    }

    // Empty when nothing is playing or the playing track has no title.
    std::string title() const {
        return app_.now_playing && app_.now_playing->title ? *app_.now_playing->title : "";
    }

    PlayerApp app_ = new_player_app(open_test_stream());
    TempDir dir_;
    std::filesystem::path a_, b_, c_;
};

TEST_F(Playback, LoadingAnEntryPlaysItFromTheStart) {
    add_entries(app_, {a_, c_});
    play_track(app_, 1);
    EXPECT_TRUE(app_.is_loading);
    EXPECT_EQ(app_.current_index, 1u);
    EXPECT_EQ(app_.selected_index, 1u);
    // A play request only starts a load: no sink, no play clock until a frame applies it.
    EXPECT_FALSE(app_.sink || app_.is_playing || app_.play_start);

    // The frame that applies the load asks for a repaint.
    const EngineFrame frame = run_frames_until(app_, [&] { return !app_.is_loading; });
    EXPECT_TRUE(frame.repaint);
    EXPECT_TRUE(app_.is_playing);
    ASSERT_TRUE(app_.sink && app_.samples);
    EXPECT_FALSE(app_.sink->is_paused());
    EXPECT_EQ(title(), "C");
    EXPECT_EQ(app_.sample_rate, 22050u);
    EXPECT_EQ(app_.channels, 1u);
    // 0.5 s x 22050 Hz x 1 channel = 11025 samples.
    EXPECT_EQ(app_.samples->size(), 11025u);
    // total is whole seconds, so 0.5 s truncates to 0.
    EXPECT_EQ(app_.total, 0s);  // whole seconds
    EXPECT_EQ(app_.position, 0s);
    EXPECT_TRUE(app_.play_start);
}

TEST_F(Playback, AnIndexOutsideTheListChangesNothing) {
    add_entries(app_, {a_});
    play_track(app_, 1);
    // With one entry, index 1 is ignored: no load, and no current index.
    EXPECT_FALSE(app_.is_loading || app_.current_index);
    play_and_wait(0);
    // Without repeat, the 0.4 s track could end and stop the sink before the checks below.
    app_.repeat = true;  // keep it playing
    const std::vector<float>* loaded = &*app_.samples;
    play_track(app_, 1);
    EXPECT_FALSE(app_.is_loading);
    EXPECT_TRUE(app_.is_playing && app_.sink);
    // The sample buffer's address is unchanged, so nothing was reloaded.
    EXPECT_EQ(&*app_.samples, loaded);
}

TEST_F(Playback, PauseHoldsTheClockAndResumeRestartsIt) {
    add_entries(app_, {a_});
    play_and_wait(0);
    ASSERT_TRUE(app_.is_playing);
    const Clock::time_point started = *app_.play_start;

    toggle_play_pause(app_);
    EXPECT_FALSE(app_.is_playing);
    EXPECT_FALSE(app_.play_start);
    ASSERT_TRUE(app_.sink);
    EXPECT_TRUE(app_.sink->is_paused());
    const PlayTime paused_at = app_.position;
    // Allows one second of slack between the recorded start and the pause.
    EXPECT_GE(paused_at, Clock::now() - started - 1s);  // the time played was kept
    // While paused, the position does not advance however much later it is asked for.
    EXPECT_EQ(play_position(app_, Clock::now() + 10s), paused_at);

    toggle_play_pause(app_);
    EXPECT_TRUE(app_.is_playing);
    EXPECT_FALSE(app_.sink->is_paused());
    ASSERT_TRUE(app_.play_start);
    // After resume, the position counts on from where the pause left it.
    EXPECT_EQ(play_position(app_, *app_.play_start + 1s), paused_at + 1s);
}

TEST_F(Playback, StopKeepsTheTrackAndPlayLoadsTheEntryAgain) {
    add_entries(app_, {a_, b_});
    toggle_play_pause(app_);  // idle, nothing current: nothing happens
    EXPECT_FALSE(app_.is_loading);
    stop_playback(app_);      // no sink: nothing happens

    play_and_wait(1);
    stop_playback(app_);
    EXPECT_FALSE(app_.sink || app_.is_playing || app_.play_start);
    EXPECT_EQ(app_.position, 0s);
    // Stop drops the sink and play clock, but keeps the loaded samples and their title.
    EXPECT_TRUE(app_.samples);
    EXPECT_EQ(title(), "B");
    EXPECT_EQ(app_.current_index, 1u);

    toggle_play_pause(app_);
    // Play after a stop loads the current entry again rather than reusing the kept samples.
    EXPECT_TRUE(app_.is_loading);
    EXPECT_EQ(app_.current_index, 1u);
    stop_playback(app_);  // while loading: nothing happens, the load still plays
    EXPECT_TRUE(app_.is_loading);
    wait_for_load();
    EXPECT_TRUE(app_.is_playing && app_.sink);
}

TEST_F(Playback, AFailedLoadOnlyEndsLoadingAndTheNextLoadPlays) {
    RecordSpec spec;
    spec.frames = 20;
    const QibFile good = make_record(spec);
    QibFile beyond_memory = good;
    // num_frames is set to 2^50 while the audio data stays at 20 frames.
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
    std::vector<std::filesystem::path> paths = {a_, dir_ / "missing.qib", dir_ / "garbage.qib"};
    std::filesystem::copy_file(a_, dir_ / "garbage.qib");
    // A 100-byte prefix of a real file.
    std::filesystem::resize_file(dir_ / "garbage.qib", 100);
    for (const auto& [name, record] : crafted) {
        write_record(dir_ / (name + ".qib"), record);
        paths.push_back(dir_ / (name + ".qib"));
    }
    add_entries(app_, paths);
    app_.repeat = true;

    play_and_wait(0);
    const std::vector<float> loaded = *app_.samples;
    // Each bad entry becomes current, but its failure leaves A's samples, title and channel count
    // in place with no sink.
    for (std::size_t index = 1; index < paths.size(); ++index) {
        play_and_wait(index);
        EXPECT_FALSE(app_.sink || app_.is_playing) << paths[index];
        EXPECT_EQ(app_.current_index, index);
        EXPECT_EQ(title(), "A");
        EXPECT_EQ(*app_.samples, loaded);
        EXPECT_EQ(app_.channels, 2u);
    }
    // A good entry still plays after all the failures.
    play_and_wait(0);
    EXPECT_TRUE(app_.is_playing && app_.sink);
}

TEST_F(Playback, LoadsApplyOnePerFrameInTheOrderTheyArrive) {
    // Decodes on this thread and wraps the audio as a loader would send it.
    auto decoded = [](const std::filesystem::path& path) {
        return LoadResult(std::get<DecodedAudio>(decode_file(path)));
    };
    app_.loader_tx->send(decoded(a_));
    app_.loader_tx->send(LoadFailed{});
    app_.loader_tx->send(decoded(b_));
    // Marks a load as pending, as play_track would, since these results arrive without one.
    app_.is_loading = true;

    // Three results are queued, but each frame applies only the first waiting one.
    run_engine_frame(app_, std::nullopt, {});
    EXPECT_EQ(title(), "A");
    EXPECT_FALSE(app_.is_loading);
    EXPECT_TRUE(app_.is_playing);
    run_engine_frame(app_, std::nullopt, {});
    // The LoadFailed applied by this frame leaves A in place.
    EXPECT_EQ(title(), "A");
    run_engine_frame(app_, std::nullopt, {});
    EXPECT_EQ(title(), "B");
}

TEST_F(Playback, OfTwoRacingLoadsTheLastToArriveEndsUpPlaying) {
    add_entries(app_, {a_, b_});
    app_.repeat = true;
    play_track(app_, 0);
    play_track(app_, 1);
    // The second request makes index 1 current at once, before either load finishes.
    EXPECT_EQ(app_.current_index, 1u);
    // Whichever finishes first is applied first; the other replaces it.
    std::vector<std::string> applied;
    run_frames_until(app_, [&] {
        const std::string now = title();
        // Records each distinct title as it appears, so the two applied loads are seen in order.
        if (!now.empty() && (applied.empty() || applied.back() != now)) applied.push_back(now);
        return applied.size() == 2;
    });
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_NE(applied[0], applied[1]);
    EXPECT_EQ(title(), applied[1]);
    EXPECT_TRUE(app_.is_playing);
}

TEST_F(Playback, ASeekPlaysTheLoadedTrackFromThereWhetherPausedOrStopped) {
    add_entries(app_, {a_});
    // start_playback with no samples loaded does nothing.
    start_playback(app_, 100ms);  // nothing loaded yet: nothing happens
    EXPECT_FALSE(app_.sink || app_.is_playing);

    play_and_wait(0);
    toggle_play_pause(app_);
    // Seeking while paused starts a new sink at the seek position and resumes playing.
    start_playback(app_, 100ms);
    EXPECT_TRUE(app_.is_playing);
    ASSERT_TRUE(app_.sink);
    EXPECT_FALSE(app_.sink->is_paused());
    EXPECT_EQ(app_.position, 100ms);

    stop_playback(app_);
    // Seeking after a stop also plays the kept samples without reloading.
    start_playback(app_, 200ms);
    EXPECT_TRUE(app_.is_playing && app_.sink);
    EXPECT_EQ(app_.position, 200ms);
}

TEST_F(Playback, ASeekPastTheEndSilencesTheTrackAndTheListMovesOn) {
    add_entries(app_, {a_, b_});
    play_and_wait(0);
    const Clock::time_point started = *app_.play_start;
    // 5 s is past the end of the 0.4 s track.
    start_playback(app_, 5s);
    ASSERT_TRUE(app_.sink);
    EXPECT_TRUE(app_.sink->finished());
    EXPECT_TRUE(app_.is_playing);
    // The position stays 0 and play_start stays unchanged, because the sink is finished at once
    // instead of playing silence.
    EXPECT_EQ(app_.position, 0s);
    EXPECT_EQ(*app_.play_start, started);
    // The next frame sees the finished sink and loads the next entry.
    run_engine_frame(app_, std::nullopt, {});
    EXPECT_TRUE(app_.is_loading);
    EXPECT_EQ(app_.current_index, 1u);
}

TEST_F(Playback, NextAndPreviousWrapAroundTheList) {
    add_entries(app_, {a_, b_, c_});
    // previous_track needs a current entry; next_track below starts at entry 0 without one.
    previous_track(app_);  // nothing current: nothing happens
    EXPECT_FALSE(app_.is_loading);
    next_track(app_);
    EXPECT_EQ(app_.current_index, 0u);
    previous_track(app_);
    // Previous from the first entry wraps to the last (index 2).
    EXPECT_EQ(app_.current_index, 2u);
    next_track(app_);
    EXPECT_EQ(app_.current_index, 0u);
    next_track(app_);
    next_track(app_);
    // 0, then 1, then 2; the selection follows the current entry.
    EXPECT_EQ(app_.current_index, 2u);
    EXPECT_EQ(app_.selected_index, 2u);
    EXPECT_TRUE(app_.is_loading);
}

TEST_F(Playback, ShuffleWithOneEntryReloadsThatEntry) {
    add_entries(app_, {b_});
    app_.shuffle = true;
    play_and_wait(0);
    // Shuffle among a single entry can only pick entry 0, and each pick drops the sink and loads
    // it again.
    for (int i = 0; i < 3; ++i) {
        next_track(app_);
        EXPECT_EQ(app_.current_index, 0u);
        EXPECT_TRUE(app_.is_loading);
        EXPECT_FALSE(app_.sink);
        wait_for_load();
        EXPECT_TRUE(app_.is_playing);
    }
}

TEST_F(Playback, TheEndOfTheLastEntryStopsWithoutRepeatAndWrapsWithIt) {
    add_entries(app_, {b_, c_});
    play_and_wait(0);
    // The end of a track moves on to the next entry, after the whole track.
    run_frames_until(app_, [&] { return app_.current_index == 1u; });
    wait_for_load();
    EXPECT_TRUE(app_.is_playing);
    run_frames_until(app_, [&] { return !app_.is_playing; });
    EXPECT_FALSE(app_.sink || app_.is_loading);
    // Without repeat, the end of the last entry stops playback but keeps C current with the
    // position back at 0.
    EXPECT_EQ(app_.current_index, 1u);
    EXPECT_EQ(app_.position, 0s);

    app_.repeat = true;
    // Play reloads C; with repeat on, its end wraps to index 0 and starts loading.
    toggle_play_pause(app_);
    wait_for_load();
    run_frames_until(app_, [&] { return app_.current_index == 0u; });
    EXPECT_TRUE(app_.is_loading);
}

// The start index is a sample offset at the start of a whole frame: the position times rate gives
// frames, truncated, then times channels.
TEST(PlaybackStart, StartsAtTheFrameOfTheSeekPosition) {
    struct Case {
        PlayTime pos;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint64_t index;
    };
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

// Negative and NaN seconds map to zero, and infinity maps to the largest PlayTime, instead of an
// undefined float-to-integer cast.
TEST(PlaybackStart, TakesTheSeekBarsSecondsSafely) {
    EXPECT_EQ(seconds_to_play_time(30.0f), 30s);
    EXPECT_EQ(seconds_to_play_time(0.5f), 500ms);
    EXPECT_EQ(seconds_to_play_time(-1.0f), 0s);
    EXPECT_EQ(seconds_to_play_time(std::nanf("")), 0s);
    EXPECT_EQ(seconds_to_play_time(std::numeric_limits<float>::infinity()), PlayTime::max());
}

}  // namespace
}  // namespace qib::test
