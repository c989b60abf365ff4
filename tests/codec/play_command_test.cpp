// `qib_codec play` as a user runs it: real .qib files, the real binary, SDL's
// disk driver capturing what would have reached the speakers, and a private
// PulseAudio server standing in for a sound card.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "codec/console.h"
#include "lib/decoder.h"
#include "codec/play_output.h"
#include "codec/play_status.h"
#include "platform/console_interrupt.h"
#include "base/thread_annotations.h"
#include "lib/qib_format.h"
#include "codec/resample.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/records.h"

namespace qib {
namespace {

using test::TempDir;
using Env = std::vector<std::pair<std::string, std::string>>;

struct QibFixture {
    std::filesystem::path path;
    PcmBuffer decoded;  // what `play` must hand to the device
};

// Writes a .qib file of transform frames of 256 points (random residuals:
// noise after decoding; or silence, a tiny file of any length) and decodes
// it in-process, so a test knows the samples the player must play.
QibFixture write_qib(const std::filesystem::path& path, test::RecordSpec spec) {
    spec.n = 256;
    spec.mid_curve = spec.side_curve = 256;
    spec.scale = 100.0f;
    const QibFile r = test::make_record(spec);
    test::write_record(path, r);
    auto decoded = decode_samples(r, DecodeLimits{std::uint64_t{1} << 30});
    EXPECT_TRUE(decoded.has_value());
    return {path, decoded ? std::move(*decoded) : PcmBuffer{}};
}

std::vector<float> read_floats(const std::filesystem::path& path) {
    const std::string bytes = test::read_file(path);
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// The samples SDL's disk driver wrote before the first sound: the silence it
// hands the device while the stream is open but not yet started.
std::size_t leading_silence(const std::vector<float>& captured) {
    return static_cast<std::size_t>(
        std::find_if(captured.begin(), captured.end(), [](float x) { return x != 0.0f; }) - captured.begin());
}

const std::string kRule = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "═";
    return s;
}();
const std::string kHeader = kRule + "\n▶ PLAYBACK (Ctrl+C to stop)\n" + kRule + "\n";
const std::string kDecoded = " ➔ Synthesis (Multi-Core)... OK\n";

// SDL's disk driver writes every sample it is given to `file`, waiting
// `delay_ms` per buffer (unset: as long as the buffer lasts).
Env disk_env(const std::filesystem::path& file, std::optional<int> delay_ms) {
    Env env{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file.string()}};
    if (delay_ms) env.emplace_back("SDL_DISKAUDIODELAY", std::to_string(*delay_ms));
    return env;
}

test::ProcessOptions with_env(Env env) {
    test::ProcessOptions options;
    options.env = std::move(env);
    return options;
}

// What `play` printed after decoding: the header, the status lines, the end.
std::string playback_output(const std::string& out) {
    const auto at = out.find(kDecoded);
    return at == std::string::npos ? "" : out.substr(at + kDecoded.size());
}

TEST(PlayCommand, DiskDriverCapturesTheDecodedSamplesThenSilence) {
    TempDir dir;
    const auto fixture = write_qib(dir / "noise.qib", {.channels = 2, .rate = 22050, .hop = 128, .frames = 20});
    const auto& expected = fixture.decoded.samples;
    ASSERT_GT(expected.size(), 4000u);

    const auto r = test::run_codec({"play", fixture.path.string()}, with_env(disk_env(dir / "out.raw", 0)));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string played = playback_output(r.out);
    EXPECT_TRUE(played.starts_with(kHeader)) << r.out;
    EXPECT_TRUE(played.ends_with("\nStopped.\n")) << r.out;

    // The driver writes exactly the stream we opened: float32, the file's
    // rate and channels. SDL hands the device silence while the stream is
    // open but not yet started; on a loaded machine some of it gets written.
    const auto captured = read_floats(dir / "out.raw");
    ASSERT_NE(expected.front(), 0.0f);
    const std::size_t lead = leading_silence(captured);
    EXPECT_EQ(lead % 2, 0u) << "silence before the start is whole frames";
    ASSERT_GE(captured.size(), lead + expected.size());
    EXPECT_EQ(std::vector<float>(captured.begin() + static_cast<long>(lead),
                                 captured.begin() + static_cast<long>(lead + expected.size())),
              expected);
    for (std::size_t i = lead + expected.size(); i < captured.size(); ++i) {
        ASSERT_EQ(captured[i], 0.0f) << "after the end, sample " << i;
    }
}

TEST(PlayCommand, EmptyRecordingPrintsHeaderAndStoppedOnly) {
    TempDir dir;
    const auto fixture = write_qib(dir / "empty.qib", {.channels = 2, .hop = 0, .frames = 5});
    ASSERT_TRUE(fixture.decoded.samples.empty());
    const auto r = test::run_codec({"play", fixture.path.string()}, with_env(disk_env(dir / "out.raw", 0)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(playback_output(r.out), kHeader + "\nStopped.\n") << r.out;
}

TEST(PlayCommand, StatusLineCountsWholeSecondsOfTheRecording) {
    TempDir dir;
    // 2.5 s at 8 kHz, played about six times faster than real time (512-frame
    // buffers every 10 ms), so several status lines show.
    const auto fixture = write_qib(dir / "long.qib", {.channels = 1, .rate = 8000, .hop = 128, .frames = 157, .residual_limit = 0});
    ASSERT_EQ(fixture.decoded.samples.size() / 8000, 2u);
    const auto r = test::run_codec({"play", fixture.path.string()}, with_env(disk_env(dir / "out.raw", 10)));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string played = playback_output(r.out);
    ASSERT_TRUE(played.starts_with(kHeader)) << r.out;
    ASSERT_TRUE(played.ends_with("\nStopped.\n")) << r.out;

    std::string rest = played.substr(kHeader.size(), played.size() - kHeader.size() - 10);
    const std::regex status(R"(\r  🔊 \[00:0([0-2])/00:02\] )");
    std::smatch m;
    int lines = 0;
    char elapsed = '0';
    while (std::regex_search(rest, m, status, std::regex_constants::match_continuous)) {
        EXPECT_GE(m[1].str()[0], elapsed) << "the clock went back";
        elapsed = m[1].str()[0];
        ++lines;
        rest = m.suffix();
    }
    EXPECT_EQ(rest, "") << "not a status line in: " << played;
    EXPECT_GE(lines, 2) << played;
}

// What play cannot decode ends with its message at the stage where it shows,
// a line left open by that stage's progress ended first, status 0, before
// anything reaches the audio output.
TEST(PlayCommand, ReportsWhatItCannotDecode) {
    TempDir dir;
    const test::RecordSpec spec{.channels = 2, .n = 256, .hop = 128, .frames = 20, .mid_curve = 256, .side_curve = 256};
    const std::string bytes = test::record_bytes(test::make_record(spec));
    QibFile bad_start = test::make_record(spec);
    test::damage_payload(bad_start);
    QibFile bad_later = test::make_record({.channels = 2, .n = 256, .hop = 128, .frames = 3000,
                                           .mid_curve = 256, .side_curve = 256});
    test::damage_payload_after(bad_later, bad_later.shape.first * bad_later.shape.second / 2);

    // The banner's own text is checked by the decode command's tests.
    testing::internal::CaptureStdout();
    print_banner();
    flush_out();
    const std::string playing = testing::internal::GetCapturedStdout() + "📂 PLAYING...\n";
    const std::string tags = "  Title:  ?\n  Artist: ?\n";
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: the path names nothing
        std::string out;
    };
    const std::vector<Case> cases{
        {"missing file", std::nullopt, "File not found\n"},
        {"cut inside the record", bytes.substr(0, bytes.size() - 1), playing + "Invalid File\n"},
        {"damage at the payload's start", test::record_bytes(bad_start),
         playing + tags + " ➔ Buffering...\nInvalid File\n"},
        {"damage found while streaming", test::record_bytes(bad_later),
         playing + tags + " ➔ Buffering... OK\n ➔ Synthesis (Multi-Core)...\nInvalid File\n"},
    };
    for (const Case& c : cases) {
        const auto path = dir / "x.qib";
        std::filesystem::remove(path);
        if (c.file) test::write_file(path, *c.file);
        const auto r = test::run_codec({"play", path.string()}, with_env(disk_env(dir / "out.raw", 0)));
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.raw")) << c.name;
    }
}

TEST(PlayCommand, UnknownAudioDriverEndsWithDiagnostic) {
    TempDir dir;
    const auto fixture = write_qib(dir / "noise.qib", {.channels = 2, .hop = 128, .frames = 10});
    const auto r = test::run_codec({"play", fixture.path.string()}, with_env({{"SDL_AUDIODRIVER", "nonexistent"}}));
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.err.find("audio"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.ends_with(kDecoded)) << "printed after the failure: " << r.out;
}

TEST(PlayCommand, CtrlCStopsPlaybackOnceAndExitsCleanly) {
    TempDir dir;
    const auto fixture = write_qib(dir / "minute.qib", {.channels = 1, .rate = 800, .hop = 128, .frames = 376, .residual_limit = 0});
    ASSERT_EQ(fixture.decoded.samples.size() / 800, 60u);

    // Real-time disk output: a minute of sound would take a minute.
    test::ChildProcess player({test::codec_path().string(), "play", fixture.path.string()},
                              disk_env(dir / "out.raw", std::nullopt));
    ASSERT_TRUE(player.wait_for_output("\r  🔊 [00:00/01:00] ", 20)) << player.out() << player.err();

    player.send_signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.send_signal(SIGINT);  // a second Ctrl+C changes nothing
    // Ending at all before the minute is over shows the interrupt stopped
    // playback; the bound is loose enough for a loaded machine.
    const int status = player.wait_for_exit(30);

    EXPECT_EQ(status, 0) << player.err();
    const std::string& out = player.out();
    EXPECT_TRUE(out.ends_with("] \nStopped.\n")) << out;
    EXPECT_EQ(out.find("Stopped."), out.rfind("Stopped."));
}

// The flag outlives everything the program tears down at exit, so a Ctrl+C
// that arrives while the process is ending still stores into live memory.
std::weak_ptr<std::atomic<bool>> g_exiting_flag;

void interrupt_after_teardown() {
    const std::shared_ptr<std::atomic<bool>> flag = g_exiting_flag.lock();
    if (!flag) std::_Exit(3);  // freed while the handler still points at it
    raise(SIGINT);
    std::_Exit(flag->load() ? 4 : 0);
}

TEST(ConsoleInterrupt, FlagStaysAliveThroughProcessExit) {
    // A fresh process, so the hook below is registered before anything the
    // handler installation creates and therefore runs after its teardown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(interrupt_after_teardown);
            auto flag = std::make_shared<std::atomic<bool>>(true);
            g_exiting_flag = flag;
            if (!clear_flag_on_console_interrupt(std::move(flag))) std::_Exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PlayStatus, ClockShowsMinutesAndSeconds) {
    struct Case {
        std::uint64_t position, length;
        std::uint16_t channels;
        std::uint32_t rate;
        const char* expected;
    };
    const Case cases[] = {
        {75 * 48000 * 2, 125 * 48000 * 2, 2, 48000, "\r  🔊 [01:15/02:05] "},
        {0, 6000ull * 44100, 1, 44100, "\r  🔊 [00:00/100:00] "},
        {0, 44099, 1, 44100, "\r  🔊 [00:00/00:00] "},
        {2 * 44100 * 3 - 1, 2 * 44100 * 3, 2, 44100, "\r  🔊 [00:02/00:03] "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(play_status_line(c.position, c.length, c.channels, c.rate), c.expected);
    }
}

TEST(PlayOutputCallback, HandsOutSamplesInOrderThenSilence) {
    PlaybackBuffer buffer;
    {
        MutexLock lock(buffer.samples_mutex);
        buffer.samples = {1, 2, 3, 4, 5};
    }
    const auto position = [&] {
        MutexLock lock(buffer.position_mutex);
        return buffer.position;
    };
    std::vector<float> out(3, -9.0f);
    play_output_callback(buffer, out);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));
    play_output_callback(buffer, out);
    EXPECT_EQ(out, (std::vector<float>{4, 5, 0}));
    EXPECT_EQ(position(), 5u);
    play_output_callback(buffer, out);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(position(), 5u);
}

// A private PulseAudio server with one null sink, as the only sound server
// the player can see; its monitor source records what the sink plays.
class PulseServer {
public:
    static constexpr std::uint32_t kSinkRate = 48000;

    PulseServer() {
        for (const char* sub : {"runtime", "state", "home"}) std::filesystem::create_directory(dir_ / sub);
        socket_ = (dir_ / "runtime" / "native").string();
        if (!std::filesystem::exists("/usr/bin/pulseaudio") || !std::filesystem::exists("/usr/bin/parec")) {
            failure_ = "pulseaudio or parec is not installed";
            return;
        }
        server_.emplace(
            std::vector<std::string>{
                "/usr/bin/pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                "--use-pid-file=no", "--disable-shm=yes", "--system=no",
                "--load=module-null-sink sink_name=qibtest norewinds=1 format=float32le channels=2 rate=48000",
                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
            env());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!std::filesystem::exists(socket_)) {
            if (server_->wait_for_exit(0.02) >= 0 || std::chrono::steady_clock::now() > deadline) {
                failure_ = "pulseaudio did not start: " + server_->err();
                return;
            }
        }
    }

    // Empty when the server runs; otherwise why it does not.
    const std::string& failure() const { return failure_; }

    // What a client needs to find this server and nothing else.
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"HOME", (dir_ / "home").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"PULSE_RUNTIME_PATH", (dir_ / "runtime").string()},
                {"PULSE_STATE_PATH", (dir_ / "state").string()},
                {"PULSE_SERVER", "unix:" + socket_}};
    }

    // Starts recording the sink's monitor as 48 kHz stereo float32.
    std::unique_ptr<test::ChildProcess> record(const std::filesystem::path& file) const {
        return std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/parec", "--device=qibtest.monitor", "--raw",
                                     "--format=float32le", "--rate=48000", "--channels=2",
                                     "--latency-msec=20", file.string()},
            env());
    }

private:
    TempDir dir_;
    std::string socket_;
    std::optional<test::ChildProcess> server_;
    std::string failure_;
};

std::vector<float> without_silent_frames(const std::vector<float>& stereo) {
    std::vector<float> kept;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (stereo[i] != 0.0f || stereo[i + 1] != 0.0f) {
            kept.push_back(stereo[i]);
            kept.push_back(stereo[i + 1]);
        }
    }
    return kept;
}

// The stereo frame of `recording` where `expected` starts: the best of the
// first few by the least squared difference.
std::size_t align(const std::vector<float>& recording, const std::vector<float>& expected) {
    const std::size_t window = std::min<std::size_t>(expected.size(), 2 * 4800);
    std::size_t best = 0;
    double best_error = INFINITY;
    for (std::size_t start = 0; start <= 8 && 2 * start + window <= recording.size(); ++start) {
        double error = 0;
        for (std::size_t k = 0; k < window; ++k) {
            const double d = recording[2 * start + k] - expected[k];
            error += d * d;
        }
        if (error < best_error) {
            best_error = error;
            best = start;
        }
    }
    return best;
}

// What `play` needs to reach `pulse` through SDL.
Env pulse_client_env(const PulseServer& pulse, const TempDir& dir) {
    Env env = pulse.env();
    env.emplace_back("SDL_AUDIODRIVER", "pulseaudio");
    // SDL 2.26's device watcher never releases one PulseAudio query
    // (pa_context_get_sink_info_by_index): theirs, not a leak of ours. Only
    // LeakSanitizer builds notice; their quick stack ends inside libpulse.
    test::write_file(dir / "lsan.supp", "leak:libpulse.so\n");
    env.emplace_back("LSAN_OPTIONS", "suppressions=" + (dir / "lsan.supp").string());
    return env;
}

TEST(PlayCommand, PulseAudioNullSinkRecordsTheResampledDecode) {
    PulseServer pulse;
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();

    TempDir dir;
    // Half a second of 44.1 kHz stereo noise on a 48 kHz sink.
    const auto fixture = write_qib(dir / "noise.qib", {.channels = 2, .rate = 44100, .hop = 128, .frames = 173});
    const auto expected = resample_linear(fixture.decoded.samples, 2, 44100, PulseServer::kSinkRate);
    ASSERT_GT(expected.size(), 2u * 24000);

    auto recorder = pulse.record(dir / "monitor.raw");
    // Recording is under way once the monitor's silence reaches the file.
    const auto recorded_bytes = [&] {
        std::error_code missing;
        const auto size = std::filesystem::file_size(dir / "monitor.raw", missing);
        return missing ? 0 : size;
    };
    const auto recording_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (recorded_bytes() < 4 * 2 * 4800) {
        if (std::chrono::steady_clock::now() > recording_deadline) GTEST_SKIP() << "parec records nothing";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto r = test::run_codec({"play", fixture.path.string()}, with_env(pulse_client_env(pulse, dir)));
    ASSERT_EQ(r.status, 0) << r.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the tail reaches the monitor
    recorder->send_signal(SIGINT);
    ASSERT_GE(recorder->wait_for_exit(5), 0);

    // A busy machine may let the stream run dry for a moment: the sink then
    // plays silence and goes on with the next samples, so silent frames are
    // left out before comparing. Closing the stream may also cut off what the
    // server still had queued.
    const auto recording = without_silent_frames(read_floats(dir / "monitor.raw"));
    const auto wanted = without_silent_frames(expected);
    const std::size_t start = align(recording, wanted);
    const std::size_t must_match = wanted.size() - 2 * 48000 / 5;
    std::size_t matched = 0;
    while (2 * start + matched < recording.size() && matched < wanted.size() &&
           std::fabs(recording[2 * start + matched] - wanted[matched]) < 1e-6f) {
        ++matched;
    }
    EXPECT_GE(matched, must_match) << "of " << wanted.size() << " samples, from frame " << start
                                   << " of " << recording.size() / 2;
}

// Converting a low-rate recording to the device's rate multiplies its length
// (48,000 times for 1 Hz on this sink): when both buffers would not fit in
// memory, the record is refused like any other oversized one instead of
// exhausting memory.
TEST(PlayCommand, ConversionBeyondMemoryIsRefusedAsInvalid) {
    PulseServer pulse;
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    TempDir dir;
    // Five million samples at 1 Hz: a terabyte at 48 kHz.
    const auto fixture = write_qib(dir / "slow.qib", {.rate = 1, .hop = 128, .frames = 40000, .residual_limit = 0});
    const auto r = test::run_codec({"play", fixture.path.string()}, with_env(pulse_client_env(pulse, dir)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with(kDecoded + "Invalid File\n")) << r.out;
}

// A rate beyond every audio device comes from damage (a flipped bit): play
// ends at once with a diagnostic instead of never advancing. The fastest
// real rates play, also those at which SDL's own buffer size would wrap to
// nothing (from about 713 kHz).
TEST(PlayCommand, RatesBeyondEveryDeviceEndAtOnce) {
    const std::vector<std::uint32_t> rates{768000, 768001, 1073785924};
    for (const std::uint32_t rate : rates) {
        TempDir dir;
        const auto fixture = write_qib(dir / "fast.qib", {.rate = rate, .hop = 128, .frames = 40});
        const auto r = test::run_codec({"play", fixture.path.string()}, with_env(disk_env(dir / "out.raw", 0)));
        if (rate > 768000) {
            EXPECT_EQ(r.status, 101) << rate;
            EXPECT_NE(r.err.find("768000 Hz at most"), std::string::npos) << rate << ": " << r.err;
            EXPECT_TRUE(r.out.ends_with(" ➔ Buffering... OK\n")) << rate << ": " << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 0) << rate << ": " << r.err;
        EXPECT_TRUE(r.out.ends_with("\nStopped.\n")) << rate << ": " << r.out;
        const auto captured = read_floats(dir / "out.raw");
        const auto& expected = fixture.decoded.samples;
        ASSERT_NE(expected.front(), 0.0f);
        const std::size_t lead = leading_silence(captured);
        ASSERT_GE(captured.size(), lead + expected.size()) << rate;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin() + static_cast<long>(lead)))
            << rate;
    }
}

}  // namespace
}  // namespace qib
