#include "play_stage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "abnormal_end.h"
#include "play_output.h"
#include "play_status.h"
#include "support/process.h"

namespace qib {
namespace {

using test::TempDir;

class ScopedEnv {
public:
    ScopedEnv(std::vector<std::pair<std::string, std::string>> vars) {
        for (auto& [k, v] : vars) {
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

std::vector<float> read_floats(const std::string& bytes) {
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

const std::string kRule = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "═";
    return s;
}();
const std::string kHeader = kRule + "\n▶ PLAYBACK (Ctrl+C to stop)\n" + kRule + "\n";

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
    for (int i = 0; i < 5000; ++i) pcm.samples.push_back(static_cast<float>(i % 200) / 100.0f - 1.0f);
    const std::vector<float> expected = pcm.samples;

    const auto r = play(pcm, disk_env((dir / "out.raw").string(), 0));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, kHeader.size()), kHeader);
    EXPECT_TRUE(r.out.ends_with("\nStopped.\n")) << r.out;

    const auto captured = read_floats(test::read_file(dir / "out.raw"));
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
    EXPECT_EQ(r.out, kHeader + "\nStopped.\n");
}

TEST(PlayStage, StatusLineCountsWholeSecondsOfTheBuffer) {
    TempDir dir;
    PcmBuffer pcm;
    pcm.rate = 8000;
    pcm.channels = 1;
    pcm.samples.assign(8000 * 5 / 2, 0.1f);  // 2.5 s
    // 512-frame buffers every 10 ms: about six times real time.
    const auto r = play(pcm, disk_env((dir / "out.raw").string(), 10));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.out.starts_with(kHeader));
    ASSERT_TRUE(r.out.ends_with("\nStopped.\n"));
    const std::string lines = r.out.substr(kHeader.size(), r.out.size() - kHeader.size() - 10);
    const std::regex status(R"(\r  🔊 \[00:0([0-2])/00:02\] )");
    std::string rest = lines;
    std::smatch m;
    int count = 0;
    char last = '0';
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

}  // namespace
}  // namespace qib
