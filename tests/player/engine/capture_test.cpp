// What SDL's disk driver captured while the engine played: exactly the
// samples that reached the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "player/engine/eq_source.h"
#include "player/engine/player_app.h"
#include "tests/player/player_fixtures.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

// Points SDL's output at a file for the life of the object.
class DiskCapture {
public:
    explicit DiskCapture(std::filesystem::path file) : file_(std::move(file)) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    }
    ~DiskCapture() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }

    std::vector<float> samples() const { return read_captured_samples(file_); }

private:
    std::filesystem::path file_;
};

// The track through a flat equaliser, as the engine plays it.
std::vector<float> flat_equalised(const std::filesystem::path& path) {
    Result<DecodedAudio> decoded = decode_file(path);
    if (!decoded) throw std::runtime_error(decoded.error().detail);
    DecodedAudio audio = std::move(*decoded);
    std::vector<float> out(audio.samples.size());
    QibEqSource source(std::make_shared<const std::vector<float>>(std::move(audio.samples)), 0,
                       build_eq_chains(audio.sample_rate, audio.channels),
                       std::make_shared<EqGains>(), audio.sample_rate, audio.channels);
    source.read(out);
    return out;
}

std::vector<float> without_zeros(const std::vector<float>& samples) {
    std::vector<float> out;
    for (float x : samples) {
        if (x != 0.0f) out.push_back(x);
    }
    return out;
}

// Plays the one entry `path` to its end (repeat off: the list then stops),
// pausing for a while first when asked; the stream closes before return.
void play_to_the_end(const std::filesystem::path& path, AudioFormat& device, bool pause) {
    auto app = std::make_unique<PlayerApp>(new_player_app(open_test_stream()));
    device = app->stream.format();
    add_entries(*app, {path});
    play_track(*app, 0);
    run_frames_until(*app, [&] { return app->playback.is_playing(); });
    if (pause) {
        run_frames_until(*app, [&] { return app->playback.position() > 100ms; });
        toggle_play_pause(*app);
        const auto until = Clock::now() + 200ms;
        run_frames_until(*app, [&] { return Clock::now() > until; });
        toggle_play_pause(*app);
    }
    run_frames_until(*app, [&] { return !app->playback.is_playing() && !app->playback.is_loading(); });
    app.reset();
}

struct Played {
    AudioFormat device;
    std::vector<float> captured;  // everything the device got, silence included
};

Played capture_playing(const std::filesystem::path& track, bool pause) {
    TempDir dir;
    DiskCapture capture(dir / "out.raw");
    Played played;
    play_to_the_end(track, played.device, pause);
    played.captured = capture.samples();
    return played;
}

TEST(Capture, ThePlayedTrackIsTheEqualisedTrackAtFlatGainsSampleForSample) {
    const std::filesystem::path track = encoded_tone_file("A", 0.4, 44100, 2);
    const auto [device, captured] = capture_playing(track, false);
    ASSERT_EQ(device, (AudioFormat{44100, 2}));

    const std::vector<float> expected = flat_equalised(track);
    const auto first_sound = [](const std::vector<float>& v) {
        return static_cast<std::size_t>(
            std::find_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }) - v.begin());
    };
    const std::size_t lead = first_sound(captured) - first_sound(expected);
    ASSERT_EQ(lead % 2, 0u);
    ASSERT_GE(captured.size(), lead + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(captured[lead + i], expected[i]) << "sample " << i;
    }
    EXPECT_EQ(without_zeros(captured), without_zeros(expected)) << "sound after the track";
}

TEST(Capture, APausedTrackFallsSilentAndGoesOnWhereItStopped) {
    const std::filesystem::path track = encoded_tone_file("A", 0.4, 44100, 2);
    const std::vector<float> captured = capture_playing(track, true).captured;
    // Nothing lost or repeated around the pause...
    EXPECT_EQ(without_zeros(captured), without_zeros(flat_equalised(track)));
    // ...which left a stretch of silence inside the track.
    std::size_t longest = 0;
    std::size_t run = 0;
    bool sounded = false;
    for (float x : captured) {
        if (x != 0.0f) {
            if (sounded) longest = std::max(longest, run);
            sounded = true;
            run = 0;
        } else {
            ++run;
        }
    }
    EXPECT_GT(longest, 44100u / 20 * 2);  // over 50 ms of stereo silence
}

TEST(Capture, ATrackOfAnotherRateAndChannelCountIsConvertedToTheDevices) {
    const auto [device, captured] = capture_playing(encoded_tone_file("C", 0.5, 22050, 1), false);
    ASSERT_EQ(device, (AudioFormat{44100, 2}));

    std::size_t first = captured.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < captured.size(); i += 2) {
        ASSERT_EQ(captured[i], captured[i + 1]) << "the mono track on both sides, frame " << i / 2;
        if (captured[i] != 0.0f) {
            first = std::min(first, i / 2);
            last = i / 2;
        }
    }
    // 0.5 s at the device's rate: twice the track's frames.
    ASSERT_LT(first, last);
    EXPECT_NEAR(static_cast<double>(last - first + 1), 22050.0, 100.0);
}

}  // namespace
}  // namespace qib::test
