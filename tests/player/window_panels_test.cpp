// The panels in the real window on a private Xvfb display: files dropped on
// it, the pointer moved and clicked with xdotool, the screen read back with
// ImageMagick and the sound captured by SDL's disk driver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "player_fixtures.h"
#include "support/child_process.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

std::string program_path(const std::string& name) {
    std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    ADD_FAILURE() << name << " is not installed (scripts/install-deps installs it)";
    return name;
}

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cx() const { return int((x0 + x1) / 2); }
    int cy() const { return int((y0 + y1) / 2); }
};

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A screenshot of the window.
struct Screen {
    int width = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// qib_player (the probe) on an X server of its own, with `files` dropped
// on its window.
class PlayerWindow {
public:
    PlayerWindow(const TempDir& dir, const std::vector<std::filesystem::path>& files)
        : dir_(dir),
          server_({program_path("Xvfb"), "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}) {
        EXPECT_TRUE(server_.wait_for_output("\n", 30)) << server_.err();
        display_ = ":" + server_.out().substr(0, server_.out().find('\n'));
        std::vector<std::string> argv{PLAYER_WINDOW_PROBE_PATH};
        for (const auto& file : files) argv.push_back(file.string());
        probe_ = std::make_unique<ChildProcess>(
            argv, std::vector<std::pair<std::string, std::string>>{
                      {"DISPLAY", display_},
                      {"SDL_AUDIODRIVER", "disk"},
                      {"SDL_DISKAUDIOFILE", capture_path().string()}});
        const std::string found = xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(probe_->pid())});
        window_ = found.substr(0, found.find('\n'));
    }
    ~PlayerWindow() { probe_.reset(); }

    std::filesystem::path capture_path() const { return dir_ / "capture.f32"; }

    void wait_for(const std::string& line) {
        ASSERT_TRUE(probe_->wait_for_output("\n" + line + "\n", 60))
            << "no \"" << line << "\" from the window\n" << probe_->out() << probe_->err();
    }
    void wait_for_text(const std::string& text) {
        ASSERT_TRUE(probe_->wait_for_output(text, 60))
            << "no \"" << text << "\" from the window\n" << probe_->out() << probe_->err();
    }
    // The rest of the first line that starts with `prefix`.
    std::string line_after(const std::string& prefix) const {
        const std::string out = "\n" + probe_->out();
        const std::size_t at = out.find("\n" + prefix);
        if (at == std::string::npos) return "";
        const std::size_t from = at + 1 + prefix.size();
        return out.substr(from, out.find('\n', from) - from);
    }

    // The item once a frame has drawn it.
    Rect wait_for_item(const std::string& kind, const std::string& text) {
        wait_for_text(" " + text + " #");
        return item(kind, text);
    }

    // Where the last frame that moved it drew the item `kind` with `text`.
    Rect item(const std::string& kind, const std::string& text) {
        const std::string prefix = "item " + kind + " ";
        Rect rect;
        bool found = false;
        std::istringstream lines(probe_->out());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind(prefix, 0) != 0) continue;
            std::istringstream fields(line.substr(prefix.size()));
            Rect r;
            fields >> r.x0 >> r.y0 >> r.x1 >> r.y1;
            std::string rest;
            std::getline(fields, rest);
            if (rest.size() > 11 && rest.substr(1, rest.size() - 11) == text) {
                rect = r;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no " << kind << " \"" << text << "\" drawn\n" << probe_->out();
        return rect;
    }

    void click(int x, int y) { xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"}); }
    void drag(int x, int y, int to_x, int to_y) {
        xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "mousedown", "1"});
        xdotool({"mousemove", "--window", window_, std::to_string(to_x), std::to_string(to_y)});
        xdotool({"mousemove", "--window", window_, std::to_string(to_x), std::to_string(to_y + 1), "mouseup", "1"});
    }
    void move_away() { xdotool({"mousemove", "--window", window_, "330", "515"}); }

    Screen screenshot() {
        const std::filesystem::path png = dir_ / "shot.png";
        const std::filesystem::path raw = dir_ / "shot.rgb";
        run({program_path("import"), "-window", window_, png.string()});
        run({program_path("convert"), png.string(), "-depth", "8", "rgb:" + raw.string()});
        std::ifstream in(raw, std::ios::binary);
        Screen screen;
        screen.width = 340;
        screen.rgb.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(screen.rgb.size(), 340u * 520u * 3u);
        return screen;
    }

    std::uintmax_t captured_bytes() const {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(capture_path(), ignored);
        return ignored ? 0 : size;
    }

    // Waits until SDL's disk driver has written at least `bytes`.
    void wait_for_capture(std::uintmax_t bytes) {
        const auto limit = Clock::now() + 60s;
        while (captured_bytes() < bytes && Clock::now() < limit) std::this_thread::sleep_for(20ms);
        ASSERT_GE(captured_bytes(), bytes);
    }

private:
    std::string xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), program_path("xdotool"));
        return run(args);
    }
    std::string run(const std::vector<std::string>& argv) {
        ChildProcess tool(argv, {{"DISPLAY", display_}});
        EXPECT_EQ(tool.wait_for_exit(60), 0) << argv[0] << ": " << tool.err();
        return tool.out();
    }

    const TempDir& dir_;
    ChildProcess server_;
    std::string display_;
    std::unique_ptr<ChildProcess> probe_;
    std::string window_;
};

bool near(Rgb c, int r, int g, int b, int tolerance = 6) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// Pixels in `rect` (inset by 1) of colour (r, g, b) give or take a little.
int count_pixels(const Screen& screen, Rect rect, int r, int g, int b, int tolerance = 6) {
    int count = 0;
    for (int y = int(rect.y0) + 1; y < int(rect.y1) - 1; ++y)
        for (int x = int(rect.x0) + 1; x < int(rect.x1) - 1; ++x) count += near(screen.at(x, y), r, g, b, tolerance);
    return count;
}

TEST(WindowPanels, ClickOnTheStripShowsTheOscilloscope) {
    TempDir dir;
    // Long enough to go on playing however slowly the test runs.
    const auto track = encoded_tone_file("strip", 30.0, 44100, 1);
    PlayerWindow window(dir, {track});
    window.move_away();
    window.wait_for("playing 1");
    const Rect strip = window.wait_for_item("area", "level bars");
    EXPECT_EQ(strip.y1 - strip.y0, 60);
    EXPECT_GT(count_pixels(window.screenshot(), strip, 0, 255, 100, 0), 0) << "green bar segments";

    window.click(strip.cx(), strip.cy());
    window.wait_for("scope 1");
    window.move_away();
    window.wait_for_item("area", "oscilloscope");
    window.wait_for_item("button", "OSCI");
    const Screen screen = window.screenshot();
    EXPECT_EQ(count_pixels(screen, strip, 0, 255, 100, 0), 0) << "no bars left";
    EXPECT_GT(count_pixels(screen, strip, 0, 255, 128, 12), 20) << "the trace";
}

// RMS of the captured float samples between two byte offsets.
double rms(const std::vector<float>& samples, std::uintmax_t from_byte, std::uintmax_t to_byte) {
    double sum = 0;
    const std::size_t from = from_byte / sizeof(float), to = to_byte / sizeof(float);
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

TEST(WindowPanels, LoweringTheBandOfAPlayingToneMakesItQuieter) {
    TempDir dir;
    const auto tone = encoded_tone_file("band", 30.0, 44100, 1, 1000.0);
    PlayerWindow window(dir, {tone});
    window.wait_for("playing 1");
    const std::uintmax_t started = window.captured_bytes();
    const Rect eq = window.wait_for_item("button", "EQ");
    window.click(eq.cx(), eq.cy());
    window.wait_for("eq 1");
    const Rect slider = window.wait_for_item("slider", "##eq4");  // 1k
    EXPECT_EQ(slider.x1 - slider.x0, 16);
    EXPECT_EQ(slider.y1 - slider.y0, 80);

    std::istringstream device(window.line_after("device "));
    unsigned rate = 0, channels = 0;
    device >> rate >> channels;
    ASSERT_GT(rate * channels, 0u);
    const std::uintmax_t second = std::uintmax_t(rate) * channels * sizeof(float);
    window.wait_for_capture(started + second);
    const std::uintmax_t before = window.captured_bytes();

    window.drag(slider.cx(), slider.cy(), slider.cx(), int(slider.y1) + 100);
    window.wait_for("gain 4 -12.000");
    const std::uintmax_t after = window.captured_bytes();
    window.wait_for_capture(after + second);

    std::ifstream in(window.capture_path(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const std::uintmax_t half = second / 2 / (channels * sizeof(float)) * (channels * sizeof(float));
    const double flat = rms(samples, before - half, before);
    const double lowered = rms(samples, after + half, after + 2 * half);
    EXPECT_GT(flat, 0.2);
    // -12 dB at the band's centre is a factor of 0.251.
    EXPECT_NEAR(lowered / flat, 0.251, 0.03);
}

}  // namespace
}  // namespace qib::test
