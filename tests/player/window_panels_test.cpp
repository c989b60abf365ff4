// The panels in the real window on a private Xvfb display: files dropped on
// it, the pointer moved and clicked with xdotool, the screen read back and
// the sound captured by SDL's disk driver.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

#include "player_fixtures.h"
#include "support/xvfb.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

// Corners as floats from the probe's item lines; cx and cy truncate the midpoint to a whole pixel,
// so x0 10 and x1 15 give 12.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cx() const { return int((x0 + x1) / 2); }
    int cy() const { return int((y0 + y1) / 2); }
};

// The player probe (window_probe.cpp) with `files` dropped on its window,
// its output captured by SDL's disk driver.
class PlayerWindow {
public:
    // The initialisers run in the order the fields are declared, not the order written here.
    // capture_ and display_ exist before probe_ reads them, and window_ is looked for only once
    // the probe has started. Reordering the fields would hand probe_ unconstructed members. Leak
    // detection is off in the child, as in window_xvfb_test.cpp.
    PlayerWindow(const TempDir& dir, const std::vector<std::filesystem::path>& files)
        : capture_(dir / "capture.f32"),
          probe_(arguments(files), display_.env({{"SDL_AUDIODRIVER", "disk"},
                                                 {"SDL_DISKAUDIOFILE", capture_.string()},
                                                 {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}})),
          window_(display_.wait_for_window("QIB Player", 60)) {
        // An empty id means no window appeared in time; the probe's stderr is printed to show why.
        EXPECT_FALSE(window_.empty()) << probe_.err();
    }

    // A fatal failure here returns only from this helper, so the calling test carries on with
    // whatever comes next.
    void wait_for(const std::string& text) {
        ASSERT_TRUE(probe_.wait_for_output(text, 60)) << "the window never said \"" << text << "\"\n"
                                                      << probe_.out() << probe_.err();
    }
    // The rest of the first line that starts with `prefix`.
    std::string line_after(const std::string& prefix) const {
        // The leading newline makes a prefix at the very start of the output match like one after
        // any newline, so only line starts are found.
        const std::string out = "\n" + probe_.out();
        const std::size_t at = out.find("\n" + prefix);
        if (at == std::string::npos) return "";
        const std::size_t from = at + 1 + prefix.size();
        // For a last line with no newline, find gives npos and substr takes the rest of the
        // output.
        return out.substr(from, out.find('\n', from) - from);
    }

    // Where the last frame that moved it drew the item `kind` with `text`,
    // once one has.
    Rect item(const std::string& kind, const std::string& text) {
        // Waits until some line carries this text followed by a colour tag, so at least one frame
        // has drawn the item before the lines are searched.
        wait_for(" " + text + " #");
        const std::string prefix = "item " + kind + " ";
        Rect rect;
        bool found = false;
        std::istringstream lines(probe_.out());
        for (std::string line; std::getline(lines, line);) {
            // rfind from position 0 is a starts-with test.
            if (line.rfind(prefix, 0) != 0) continue;
            std::istringstream fields(line.substr(prefix.size()));
            Rect r;
            std::string rest;
            fields >> r.x0 >> r.y0 >> r.x1 >> r.y1;
            std::getline(fields, rest);  // " text #rrggbbaa"
            // rest is a space, the text, " #" and eight hex digits, so 11 characters besides the
            // text. For "0:30", rest " 0:30 #00508cff" has size 15 and substr(1, 4) is "0:30".
            // Empty text never matches.
            if (rest.size() > 11 && rest.substr(1, rest.size() - 11) == text) {
                // No break: the last matching line wins, giving the latest position drawn.
                rect = r;
                found = true;
            }
        }
        // On failure an all-zero Rect is returned and the test goes on.
        EXPECT_TRUE(found) << "no " << kind << " \"" << text << "\" drawn\n" << probe_.out();
        return rect;
    }

    void click(int x, int y) { display_.click(window_, x, y); }
    // Presses at the start point and moves with the button held. It then moves one pixel lower
    // before releasing, so a further motion comes before the release.
    void drag(int x, int y, int to_x, int to_y) {
        display_.xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "mousedown", "1"});
        display_.xdotool({"mousemove", "--window", window_, std::to_string(to_x), std::to_string(to_y)});
        display_.xdotool({"mousemove", "--window", window_, std::to_string(to_x), std::to_string(to_y + 1), "mouseup", "1"});
    }
    // Rests the pointer in the window's margin, over nothing.
    void move_away() { display_.xdotool({"mousemove", "--window", window_, "330", "515"}); }
    Image screenshot() const { return display_.capture(window_); }

    // Before the driver has created the file, its size cannot be read and 0 is returned.
    std::uintmax_t captured_bytes() const {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(capture_, ignored);
        return ignored ? 0 : size;
    }
    // Polls every 20 ms for up to 60 s; the assertion then reports a capture still short of
    // `bytes`.
    void wait_for_capture(std::uintmax_t bytes) const {
        const auto limit = Clock::now() + 60s;
        while (captured_bytes() < bytes && Clock::now() < limit) std::this_thread::sleep_for(20ms);
        ASSERT_GE(captured_bytes(), bytes);
    }
    std::vector<float> captured() const { return read_captured_samples(capture_); }

private:
    // The probe path is argv[0]; each file follows as an argument for the probe to drop on its
    // window.
    static std::vector<std::string> arguments(const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> argv{QIB_PLAYER_PROBE_PATH};
        for (const auto& file : files) argv.push_back(file.string());
        return argv;
    }

    std::filesystem::path capture_;
    XvfbDisplay display_;
    ChildProcess probe_;
    std::string window_;
};

// Pixels in `rect` (inset by 1) for which `match` holds.
int count_pixels(const Image& image, Rect rect, const std::function<bool(Rgb)>& match) {
    // The loop bounds skip one pixel at every edge. For x0 10 and x1 20, x runs 11 to 18, so 8
    // columns. Each match adds 1 through the bool.
    int count = 0;
    for (int y = int(rect.y0) + 1; y < int(rect.y1) - 1; ++y)
        for (int x = int(rect.x0) + 1; x < int(rect.x1) - 1; ++x) count += match(image.at(x, y));
    return count;
}

int count_colour(const Image& image, Rect rect, Rgb colour, int tolerance) {
    // Passes Image::count the same one-pixel inset as count_pixels.
    return image.count(int(rect.x0) + 1, int(rect.y0) + 1, int(rect.x1) - 1, int(rect.y1) - 1, colour, tolerance);
}

// Anti-aliased text pixels: white over the blue of the current row, or the
// accent green over the playlist's dark fill.
bool whitish(Rgb c) {
    return c.r > 150 && c.g > 150 && c.b > 150;
}
bool greenish(Rgb c) {
    return c.g > 120 && c.r < 40 && c.b < c.g;
}

bool near(Rgb c, Rgb expected) {
    // Each channel may differ from `expected` by up to 6.
    return std::abs(c.r - expected.r) <= 6 && std::abs(c.g - expected.g) <= 6 && std::abs(c.b - expected.b) <= 6;
}

TEST(WindowPanels, ScannedPlaylistShowsTitlesDurationsAndTheCurrentRow) {
    TempDir dir;
    // The first plays on however slowly the test runs.
    const auto first = encoded_tone_file("Morning Drive", 30.0, 44100, 1);
    // Two seconds long, so its duration label reads 0:02.
    const auto second = encoded_tone_file("Blue Hour", 2.0, 44100, 1);
    PlayerWindow window(dir, {first, second});
    window.move_away();
    window.wait_for(" playing=1 ");
    window.wait_for(" scanned=2 ");
    // The row fill tag 00508cff is the blue {0, 80, 140} checked below.
    window.wait_for(" 01. Unknown - Morning Drive #00508cff\n");  // the current row's fill
    const Rect current = window.item("row", "01. Unknown - Morning Drive");
    const Rect other = window.item("row", "02. Unknown - Blue Hour");
    const Rect current_text = window.item("label", "01. Unknown - Morning Drive");
    const Rect other_text = window.item("label", "02. Unknown - Blue Hour");
    const Rect first_duration = window.item("label", "0:30");
    const Rect second_duration = window.item("label", "0:02");
    // The duration sits 4 px in from the row's right edge and 3 px below its top.
    EXPECT_EQ(first_duration.x1, current.x1 - 4);
    EXPECT_EQ(second_duration.y0, other.y0 + 3);

    const Image screen = window.screenshot();
    // Samples 2 px inside the row's left edge at its vertical centre, clear of the text.
    EXPECT_TRUE(near(screen.at(int(current.x0) + 2, current.cy()), {0, 80, 140})) << "the current row is blue";
    EXPECT_TRUE(near(screen.at(int(other.x0) + 2, other.cy()), {16, 16, 20})) << "other rows keep the frame's fill";
    // The current row's title and duration are white with no green, and the other row's are green
    // with no white.
    EXPECT_GT(count_pixels(screen, current_text, whitish), 30);
    EXPECT_GT(count_pixels(screen, first_duration, whitish), 8);
    EXPECT_EQ(count_pixels(screen, current_text, greenish), 0);
    EXPECT_GT(count_pixels(screen, other_text, greenish), 30);
    EXPECT_GT(count_pixels(screen, second_duration, greenish), 8);
    EXPECT_EQ(count_pixels(screen, other_text, whitish), 0);
}

TEST(WindowPanels, ClickOnTheStripShowsTheOscilloscope) {
    TempDir dir;
    const auto track = encoded_tone_file("strip", 30.0, 44100, 1);
    PlayerWindow window(dir, {track});
    window.move_away();
    window.wait_for(" playing=1 ");
    const Rect strip = window.item("area", "level bars");
    // The strip must be exactly 60 px high.
    EXPECT_EQ(strip.y1 - strip.y0, 60);
    EXPECT_GT(count_colour(window.screenshot(), strip, {0, 255, 100}, 0), 0) << "green bar segments";

    // Clicking anywhere in the strip switches to the oscilloscope. The pointer is then moved off
    // so it hovers over nothing in the screenshot.
    window.click(strip.cx(), strip.cy());
    window.wait_for(" scope=1 ");
    window.move_away();
    // Both calls serve only as waits and presence checks; their rects are not used.
    window.item("area", "oscilloscope");
    window.item("button", "OSCI");
    const Image screen = window.screenshot();
    EXPECT_EQ(count_colour(screen, strip, {0, 255, 100}, 0), 0) << "no bars left";
    // The trace colour {0, 255, 128} lies 28 from the bar green in blue, beyond the tolerance of
    // 12, so leftover bars cannot count as trace.
    EXPECT_GT(count_colour(screen, strip, {0, 255, 128}, 12), 20) << "the trace";
}

// RMS of the captured float samples between two byte offsets.
double rms(const std::vector<float>& samples, std::uintmax_t from_byte, std::uintmax_t to_byte) {
    // Offsets in bytes become sample indices by dividing by 4. Both must lie within `samples`, and
    // to must exceed from, or the mean divides by zero.
    double sum = 0;
    const std::size_t from = from_byte / sizeof(float), to = to_byte / sizeof(float);
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

TEST(WindowPanels, LoweringTheBandOfAPlayingToneMakesItQuieter) {
    TempDir dir;
    const auto tone = encoded_tone_file("band", 30.0, 44100, 1, 1000.0);
    PlayerWindow window(dir, {tone});
    window.wait_for(" playing=1 ");
    const std::uintmax_t started = window.captured_bytes();
    const Rect eq = window.item("button", "EQ");
    window.click(eq.cx(), eq.cy());
    window.wait_for(" eq=1 ");
    // The band slider must be 16 by 80 px.
    const Rect slider = window.item("slider", "##eq4");  // 1k
    EXPECT_EQ(slider.x1 - slider.x0, 16);
    EXPECT_EQ(slider.y1 - slider.y0, 80);

    std::istringstream device(window.line_after("device "));
    unsigned rate = 0, channels = 0;
    device >> rate >> channels;
    ASSERT_GT(rate * channels, 0u);
    // A frame holds one float per channel. At 44100 Hz stereo a frame is 8 bytes and half_second
    // is 22050 × 8 = 176400 bytes.
    const std::uintmax_t frame = channels * sizeof(float);
    const std::uintmax_t half_second = rate / 2 * frame;
    // A full second past the start leaves a whole half second of unchanged playback to measure
    // before the drag.
    window.wait_for_capture(started + 2 * half_second);
    // Rounds down to a frame boundary so both measured spans start on the same channel; 100005
    // bytes in 8-byte frames becomes 100000.
    const std::uintmax_t before = window.captured_bytes() / frame * frame;

    // Drags from the slider's centre to 100 px below its bottom, then waits for the probe to
    // report band 4 at -12.
    window.drag(slider.cx(), slider.cy(), slider.cx(), int(slider.y1) + 100);
    window.wait_for("gain 4 -12.000");
    const std::uintmax_t after = window.captured_bytes() / frame * frame;
    window.wait_for_capture(after + 2 * half_second);

    const std::vector<float> samples = window.captured();
    // flat is the half second just before the drag. lowered leaves out the first half second after
    // the gain change and measures the next.
    const double flat = rms(samples, before - half_second, before);
    const double lowered = rms(samples, after + half_second, after + 2 * half_second);
    // A loud enough reference keeps the ratio meaningful.
    EXPECT_GT(flat, 0.2);
    // -12 dB at the band's centre is a factor of 0.251.
    EXPECT_NEAR(lowered / flat, 0.251, 0.03);
}

}  // namespace
}  // namespace qib::test
