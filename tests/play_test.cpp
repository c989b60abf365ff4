/*
 * Tests the playback stage end to end through SDL audio drivers chosen by environment variables:
 * the disk driver writes what the device is fed to a file, an unknown driver must end abnormally,
 * and a private PulseAudio server's monitor records what the sink plays. play() sets the
 * environment for one call, captures stdout and turns AbnormalEnd into status 101, so each test
 * checks the printed header, the status lines and the "Stopped." trailer along with the captured
 * samples. play_status_line and play_output_callback are also tested on their own. The PulseAudio
 * test aligns its recording with the linearly resampled buffer before comparing sample for sample.
 */
#include "play_stage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "abnormal_end.h"
#include "play_output.h"
#include "play_status.h"
#include "resample.h"
#include "support/child_process.h"
#include "support/process.h"

namespace qib {
namespace {

using test::TempDir;

// Sets environment variables for its lifetime; the destructor puts back each earlier value, or
// removes the variable if it had none.
class ScopedEnv {
public:
    ScopedEnv(std::vector<std::pair<std::string, std::string>> vars) {
        for (auto& [k, v] : vars) {
            // The old value is copied into a string before setenv runs, since a later setenv may
            // overwrite the storage getenv pointed at.
            const char* old = std::getenv(k.c_str());
            saved_.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(k.c_str(), v.c_str(), 1);
        }
    }
    ~ScopedEnv() {
        for (auto& [k, v] : saved_) {
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct PlayResult {
    std::string out;
    std::string err;
    int status = 0;
};

// The environment is set before play_stage reads it and restored when scoped is destroyed at
// return, after stdout capture has ended; status 101 marks an abnormal end and err holds its
// message.
PlayResult play(PcmBuffer pcm, std::vector<std::pair<std::string, std::string>> env) {
    ScopedEnv scoped(std::move(env));
    PlayResult r;
    testing::internal::CaptureStdout();
    try {
        play_stage(std::move(pcm));
    } catch (const AbnormalEnd& e) {
        r.status = 101;
        r.err = e.what();
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// Reinterprets raw bytes as native floats; a trailing partial float is dropped, so 10 bytes give 2
// floats.
std::vector<float> read_floats(const std::string& bytes) {
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// Sixty copies of a three-byte UTF-8 character, so the rule is 180 bytes long.
const std::string kRule = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "═";
    return s;
}();
const std::string kHeader = kRule + "\n▶ PLAYBACK (Ctrl+C to stop)\n" + kRule + "\n";

// The disk driver writes each device buffer to the file; the delay sets the wait between buffers
// in milliseconds, and 0 lets the test run as fast as it can.
std::vector<std::pair<std::string, std::string>> disk_env(const std::string& file, int delay_ms) {
    return {{"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", file},
            {"SDL_DISKAUDIODELAY", std::to_string(delay_ms)}};
}

TEST(PlayStage, DiskDriverCapturesTheSamplesThenSilence) {
    TempDir dir;
    PcmBuffer pcm;
    pcm.rate = 22050;
    pcm.channels = 2;
    // A sawtooth from -1.0 up to 0.99 in steps of 0.01 that repeats every 200 samples; 5000
    // samples are 2500 stereo frames.
    for (int i = 0; i < 5000; ++i) pcm.samples.push_back(static_cast<float>(i % 200) / 100.0f - 1.0f);
    const std::vector<float> expected = pcm.samples;

    const auto r = play(pcm, disk_env((dir / "out.raw").string(), 0));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, kHeader.size()), kHeader);
    EXPECT_TRUE(r.out.ends_with("\nStopped.\n")) << r.out;

    const auto captured = read_floats(test::read_file(dir / "out.raw"));
    // The device may be fed past the end of the buffer, so extra samples are allowed, but every
    // one of them must be silence.
    ASSERT_GE(captured.size(), expected.size());
    EXPECT_EQ(std::vector<float>(captured.begin(), captured.begin() + static_cast<long>(expected.size())),
              expected);
    for (std::size_t i = expected.size(); i < captured.size(); ++i) {
        ASSERT_EQ(captured[i], 0.0f) << "after the end, sample " << i;
    }
}

TEST(PlayStage, EmptyBufferPrintsHeaderAndStoppedOnly) {
    TempDir dir;
    PcmBuffer pcm;
    pcm.rate = 44100;
    pcm.channels = 1;
    const auto r = play(pcm, disk_env((dir / "out.raw").string(), 0));
    ASSERT_EQ(r.status, 0) << r.err;
    // With no samples, not one status line appears between the header and the trailer.
    EXPECT_EQ(r.out, kHeader + "\nStopped.\n");
}

TEST(PlayStage, StatusLineCountsWholeSecondsOfTheBuffer) {
    TempDir dir;
    PcmBuffer pcm;
    pcm.rate = 8000;
    pcm.channels = 1;
    // 8000 * 5 / 2 = 20000 mono samples.
    pcm.samples.assign(8000 * 5 / 2, 0.1f);  // 2.5 s
    // 512-frame buffers every 10 ms: about six times real time.
    const auto r = play(pcm, disk_env((dir / "out.raw").string(), 10));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.out.starts_with(kHeader));
    ASSERT_TRUE(r.out.ends_with("\nStopped.\n"));
    // Removes the header and the 10-byte trailer "\nStopped.\n", leaving only status lines.
    const std::string lines = r.out.substr(kHeader.size(), r.out.size() - kHeader.size() - 10);
    // Each status line begins with a carriage return so it overwrites the one before. The total
    // shows 00:02 because 2.5 s is floored to whole seconds, and elapsed must stay between 0 and
    // 2.
    const std::regex status(R"(\r  🔊 \[00:0([0-2])/00:02\] )");
    std::string rest = lines;
    std::smatch m;
    int count = 0;
    char last = '0';
    // Only a match at the very start of the remaining text counts, so any stray text stops the
    // loop and is left in rest; the elapsed digit must never go down.
    while (std::regex_search(rest, m, status) && m.position(0) == 0) {
        EXPECT_GE(m[1].str()[0], last);
        last = m[1].str()[0];
        ++count;
        rest = m.suffix();
    }
    EXPECT_EQ(rest, "") << "unexpected text in " << lines;
    EXPECT_GE(count, 2);
}

TEST(PlayStage, MissingAudioDriverEndsAbnormally) {
    PcmBuffer pcm;
    pcm.rate = 44100;
    pcm.channels = 2;
    pcm.samples.assign(100, 0.5f);
    // Opening audio fails with an unknown driver name, so play_stage must end abnormally before it
    // prints even the header.
    const auto r = play(pcm, {{"SDL_AUDIODRIVER", "nonexistent"}});
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out, "");
}

TEST(PlayStatus, ClockShowsMinutesAndSeconds) {
    struct Case {
        std::uint64_t position, length;
        std::uint16_t channels;
        std::uint32_t rate;
        const char* expected;
    };
    // Position and length count samples across all channels, divided by channels times rate and
    // floored. 75*48000*2 at stereo 48 kHz is 75 s, shown as 01:15. 6000 s is shown as 100:00, so
    // minutes are not capped at two digits. 44099 mono samples fall just short of 1 s and show
    // 00:00, and 2*44100*3-1 stereo samples fall one sample short of 3 s and show 00:02.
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

// Each call fills the whole output: samples from position onward, then zeros once the buffer runs
// out; position stops at the buffer's size and stays there. The -9 fill would show any slot left
// unwritten.
TEST(PlayOutputCallback, HandsOutSamplesInOrderThenSilence) {
    PlaybackBuffer buffer;
    buffer.samples = {1, 2, 3, 4, 5};
    std::vector<float> out(3, -9.0f);
    play_output_callback(buffer, out);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));
    play_output_callback(buffer, out);
    EXPECT_EQ(out, (std::vector<float>{4, 5, 0}));
    EXPECT_EQ(buffer.position, 5u);
    play_output_callback(buffer, out);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(buffer.position, 5u);
}

// A private PulseAudio server with one null sink, as the only sound server
// the player can see; its monitor source records what the sink plays.
class PulseServer {
public:
    // Must match rate=48000 in the null sink's options; the expected audio is resampled to it.
    static constexpr std::uint32_t kSinkRate = 48000;

    // Failure is recorded in failure_ rather than thrown, so the test can skip when no server is
    // available.
    PulseServer() {
        for (const char* sub : {"runtime", "state", "home"}) std::filesystem::create_directory(dir_ / sub);
        // socket_ must be set before env() is called just below, since env() reads it.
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
        // Polls every 20 ms until the socket file appears; a non-negative result from
        // wait_for_exit is taken to mean the server has exited, which counts as a failure, as does
        // passing 5 s.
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
        // Every path a client could use lies inside the temp directory, and PULSE_SERVER names
        // this server's socket directly.
        return {{"HOME", (dir_ / "home").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"PULSE_RUNTIME_PATH", (dir_ / "runtime").string()},
                {"PULSE_STATE_PATH", (dir_ / "state").string()},
                {"PULSE_SERVER", "unix:" + socket_}};
    }

    // Starts recording the sink's monitor as 48 kHz stereo float32.
    std::unique_ptr<test::ChildProcess> record(const std::filesystem::path& file) const {
        // The format flags match the null sink, so the file holds raw interleaved float32 that
        // read_floats can read as it is.
        return std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/parec", "--device=qibtest.monitor", "--raw",
                                     "--format=float32le", "--rate=48000", "--channels=2",
                                     "--latency-msec=20", file.string()},
            env());
    }

private:
    // dir_ is declared before server_, so it is created first and destroyed after the server is
    // gone.
    TempDir dir_;
    std::string socket_;
    std::optional<test::ChildProcess> server_;
    std::string failure_;
};

// Index into `recording` (stereo frames) where `expected` starts, found from
// the first loud frame and refined by the least squared difference nearby.
std::size_t align(const std::vector<float>& recording, const std::vector<float>& expected) {
    std::size_t first = 0;
    while (first < recording.size() / 2 && std::fabs(recording[2 * first]) < 0.05f) ++first;
    std::size_t best = first;
    double best_error = INFINITY;
    // At most 9600 interleaved values, which is 4800 frames or 0.1 s at 48 kHz.
    const std::size_t window = std::min<std::size_t>(expected.size(), 2 * 4800);
    // Tries each frame offset within 8 of the first loud frame: first = 100 tests 92 to 108. An
    // offset whose window would run past the recording ends the search, and if none fits the
    // result stays first.
    for (std::size_t start = first > 8 ? first - 8 : 0; start <= first + 8; ++start) {
        if (2 * start + window > recording.size()) break;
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

TEST(PlayStage, PulseAudioNullSinkRecordsTheResampledBuffer) {
    PulseServer pulse;
    // Needs pulseaudio and parec installed and a server that starts; otherwise the test is
    // skipped, not failed.
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();

    PcmBuffer pcm;
    pcm.rate = 44100;
    pcm.channels = 2;
    // Half a second, 22050 stereo frames, with 440 Hz left at 0.8 and 660 Hz right at 0.6; cosine
    // starts at full amplitude, so align finds sound from the very first frame.
    for (int i = 0; i < 44100 / 2; ++i) {
        const float t = static_cast<float>(i) / 44100.0f;
        pcm.samples.push_back(0.8f * std::cos(2 * 3.14159265f * 440 * t));
        pcm.samples.push_back(0.6f * std::cos(2 * 3.14159265f * 660 * t));
    }
    // Comparing against this exact resampling is what lets the samples below agree within 1e-6.
    const auto expected = resample_linear(pcm.samples, 2, 44100, PulseServer::kSinkRate);

    TempDir dir;
    auto recorder = pulse.record(dir / "monitor.raw");
    // Recording is under way once the monitor's silence reaches the file.
    const auto recorded_bytes = [&] {
        std::error_code missing;
        const auto size = std::filesystem::file_size(dir / "monitor.raw", missing);
        // A file that does not exist yet counts as 0 bytes.
        return missing ? 0 : size;
    };
    const auto recording_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // 4*2*4800 bytes are 4800 stereo float32 frames, or 0.1 s of monitor output.
    while (recorded_bytes() < 4 * 2 * 4800) {
        if (std::chrono::steady_clock::now() > recording_deadline) GTEST_SKIP() << "parec records nothing";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto env = pulse.env();
    env.emplace_back("SDL_AUDIODRIVER", "pulseaudio");
    const auto r = play(pcm, env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the tail reaches the monitor
    // SIGINT stops parec so the file can be read whole.
    recorder->send_signal(SIGINT);
    ASSERT_GE(recorder->wait_for_exit(5), 0);

    const auto recording = read_floats(test::read_file(dir / "monitor.raw"));
    const std::size_t start = align(recording, expected);
    // Closing the stream may cut off what the server still had queued.
    const std::size_t must_match = expected.size() - 2 * 48000 / 5;
    ASSERT_GE(recording.size(), 2 * start + must_match) << "recorded " << recording.size() / 2 << " frames";
    std::size_t matched = 0;
    // Counts the leading run of interleaved samples that agree within 1e-6, stopping at the first
    // mismatch or at the end of either buffer.
    while (2 * start + matched < recording.size() && matched < expected.size() &&
           std::fabs(recording[2 * start + matched] - expected[matched]) < 1e-6f) {
        ++matched;
    }
    EXPECT_GE(matched, must_match) << "of " << expected.size() << " samples, starting at frame " << start;
}

}  // namespace
}  // namespace qib
