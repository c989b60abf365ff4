// The window as the screen shows it, on a private Xvfb display: fills,
// outlines, glyphs and texts read back from the screen, clicks through
// xdotool and the sound captured by SDL's disk driver. Where items lie and
// what a click changes in the application are tested headless
// (main_panel_test.cpp, panels_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/player/window/player_window.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

// Pixels in `rect` (inset by 1) for which `match` holds.
int count_pixels(const Image& image, Rect rect, const std::function<bool(Rgb)>& match) {
    int count = 0;
    for (int y = int(rect.y0) + 1; y < int(rect.y1) - 1; ++y)
        for (int x = int(rect.x0) + 1; x < int(rect.x1) - 1; ++x) count += match(image.at(x, y));
    return count;
}

int count_colour(const Image& image, Rect rect, Rgb colour, int tolerance) {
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
    return std::abs(c.r - expected.r) <= 6 && std::abs(c.g - expected.g) <= 6 && std::abs(c.b - expected.b) <= 6;
}

// Waits until the window shows `colour` at (x, y).
bool shows(const PlayerWindow& window, int x, int y, Rgb colour) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (window.screenshot().at(x, y) == colour) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(RealWindow, DrawsFillsOutlinesAndEverySymbol) {
    PlayerWindow window;
    struct Frame {
        const char* fill;
        Rgb rgb;
    };
    const Frame frames[] = {{"#343440ff", {52, 52, 64}}, {"#081018ff", {8, 16, 24}}, {"#101014ff", {16, 16, 20}}};
    std::vector<Rect> frame_rects;
    for (const Frame& frame : frames) frame_rects.push_back(window.item("frame", "", frame.fill));
    const std::vector<std::string> transport = {"\xE2\x8F\xAE", "\xE2\x96\xB6", "\xE2\x8F\xB9", "\xE2\x8F\xAD",
                                                "\xE2\x8F\x8F"};
    std::vector<Rect> buttons;
    for (const std::string& caption : transport) buttons.push_back(window.item("button", caption));
    const Rect title = window.item("label", "\xE2\x9A\xA1 QIB PLAYER");
    const Image shot = window.screenshot();

    EXPECT_EQ(shot.at(3, 3), (Rgb{36, 36, 44})) << "panel fill in the margin";
    for (std::size_t i = 0; i < frame_rects.size(); ++i) {
        const int x0 = int(frame_rects[i].x0), y0 = int(frame_rects[i].y0);
        const int x1 = int(frame_rects[i].x1), y1 = int(frame_rects[i].y1);
        // Mostly fill inside, the outline colour down the left edge.
        EXPECT_GT(shot.count(x0 + 3, y0 + 3, x1 - 3, y1 - 3, frames[i].rgb), (x1 - x0 - 6) * (y1 - y0 - 6) / 2);
        EXPECT_GE(shot.count(x0, y0 + 3, x0 + 2, y1 - 3, {100, 100, 110}, 2), y1 - y0 - 6);
    }

    // Every symbol is drawn, and differently: a missing glyph would draw
    // the same box or "?" in each button.
    std::vector<std::vector<std::uint8_t>> glyphs;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const int x0 = int(buttons[i].x0) + 2, y0 = int(buttons[i].y0) + 2;
        const int x1 = int(buttons[i].x1) - 2, y1 = int(buttons[i].y1) - 2;
        EXPECT_GE(shot.count(x0, y0, x1, y1, {180, 180, 180}, 40), 6) << transport[i];
        glyphs.push_back(shot.region(x0, y0, x1, y1));
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        for (std::size_t j = i + 1; j < glyphs.size(); ++j) EXPECT_NE(glyphs[i], glyphs[j]) << i << " " << j;
    EXPECT_GE(shot.count(int(title.x0), int(title.y0), int(title.x0) + 7, int(title.y1), {0, 255, 128}, 90), 4)
        << "the lightning symbol";
}

TEST(RealWindow, ScannedPlaylistShowsTitlesDurationsAndTheCurrentRow) {
    // The first plays on however slowly the test runs.
    const auto first = encoded_tone_file("Morning Drive", 30.0, 44100, 1);
    const auto second = encoded_tone_file("Blue Hour", 2.0, 44100, 1);
    WindowOptions options;
    options.dropped = {first, second};
    PlayerWindow window(options);
    window.move_away();
    window.wait_for(" playing=1 ");
    window.wait_for(" scanned=2 ");
    window.wait_for(" 01. Unknown - Morning Drive #00508cff\n");  // the current row's fill
    const Rect current = window.item("row", "01. Unknown - Morning Drive");
    const Rect other = window.item("row", "02. Unknown - Blue Hour");
    const Rect current_text = window.item("label", "01. Unknown - Morning Drive");
    const Rect other_text = window.item("label", "02. Unknown - Blue Hour");
    const Rect first_duration = window.item("label", "0:30");
    const Rect second_duration = window.item("label", "0:02");

    const Image screen = window.screenshot();
    EXPECT_TRUE(near(screen.at(int(current.x0) + 2, current.cy()), {0, 80, 140})) << "the current row is blue";
    EXPECT_TRUE(near(screen.at(int(other.x0) + 2, other.cy()), {16, 16, 20})) << "other rows keep the frame's fill";
    EXPECT_GT(count_pixels(screen, current_text, whitish), 30);
    EXPECT_GT(count_pixels(screen, first_duration, whitish), 8);
    EXPECT_EQ(count_pixels(screen, current_text, greenish), 0);
    EXPECT_GT(count_pixels(screen, other_text, greenish), 30);
    EXPECT_GT(count_pixels(screen, second_duration, greenish), 8);
    EXPECT_EQ(count_pixels(screen, other_text, whitish), 0);
}

TEST(RealWindow, AJapaneseTitleIsDrawnInItsOwnGlyphs) {
    // The first entry fails to load, so the other two keep the same look:
    // had the Japanese title no glyphs, its row would draw as the "???" one.
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
    TempDir dir;
    WindowOptions options;
    options.dropped = {dir / "missing.qib", encoded_tone_file(japanese, 1.0, 44100, 1),
                       encoded_tone_file("???", 1.0, 44100, 1)};
    PlayerWindow window(options);
    window.move_away();
    window.wait_for(" scanned=2 ");
    const std::string own_text = "02. Unknown - " + japanese;
    const std::string other_text = "03. Unknown - ???";
    window.item("row", own_text, "#00000000");
    window.item("row", other_text, "#00000000");

    // The label widens once the glyphs, two cells each, have come in.
    const Rect other = window.item("label", other_text);
    const float cell = (other.x1 - other.x0) / 17;
    Rect own = window.item("label", own_text);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (own.x1 - own.x0 < 20 * cell - 0.5f && std::chrono::steady_clock::now() < deadline) {
        window.process().wait_for_output("\n", 0.1, window.process().out().size());
        own = window.item("label", own_text);
    }
    EXPECT_NEAR(own.x1 - own.x0, 20 * cell, 0.5f);

    const Image screen = window.screenshot();
    auto title = [&](const Rect& label) {
        return Rect{label.x0 + 14 * cell, label.y0, label.x0 + 17 * cell + 1, label.y1 + 2};
    };
    auto pixels = [&](const Rect& r) { return screen.region(int(r.x0), int(r.y0), int(r.x1), int(r.y1)); };
    EXPECT_NE(pixels(title(own)), pixels(title(other)));
    EXPECT_GT(count_pixels(screen, title(own), greenish), 10) << "the glyphs' own strokes";
}

TEST(RealWindow, ClicksChangeWhatTheScreenShows) {
    const auto track = encoded_tone_file("strip", 30.0, 44100, 1);
    WindowOptions options;
    options.dropped = {track};
    PlayerWindow window(options);
    window.move_away();
    window.wait_for(" playing=1 ");
    const Rect strip = window.item("area", "level bars");
    EXPECT_GT(count_colour(window.screenshot(), strip, {0, 255, 100}, 0), 0) << "green bar segments";

    window.click(strip);
    window.wait_for(" scope=1 ");
    window.move_away();
    window.item("area", "oscilloscope");
    window.item("button", "OSCI");
    const Image screen = window.screenshot();
    EXPECT_EQ(count_colour(screen, strip, {0, 255, 100}, 0), 0) << "no bars left";
    EXPECT_GT(count_colour(screen, strip, {0, 255, 128}, 12), 20) << "the trace";

    const Rect repeat = window.item("button", "REP");
    window.click(repeat);
    window.wait_for(" rep=1 ");
    EXPECT_TRUE(shows(window, int(repeat.x0) + 3, int(repeat.y0) + 3, {20, 140, 220}));

    const Rect now_playing = window.item("frame", "", "#081018ff");
    window.click(window.item("button", "EQ"));
    window.wait_for(" eq=1 ");
    // The equaliser frame's fill just below the now-playing frame.
    EXPECT_TRUE(shows(window, int(now_playing.x0) + 10, int(now_playing.y1) + 8, {8, 16, 24}));
}

// RMS of the captured float samples between two byte offsets.
double rms(const std::vector<float>& samples, std::uintmax_t from_byte, std::uintmax_t to_byte) {
    double sum = 0;
    const std::size_t from = from_byte / sizeof(float), to = to_byte / sizeof(float);
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

TEST(RealWindow, ADroppedToneSoundsAndLoweringItsBandMakesItQuieter) {
    const auto tone = encoded_tone_file("band", 30.0, 44100, 1, 1000.0);
    WindowOptions options;
    options.dropped = {tone};
    options.capture_sound = true;
    PlayerWindow window(options);
    window.wait_for(" playing=1 loading=0 tracks=1 current=0 ");
    const std::uintmax_t started = window.captured_bytes();
    window.click(window.item("button", "EQ"));
    window.wait_for(" eq=1 ");
    const Rect slider = window.item("slider", "##eq4");  // 1k

    std::istringstream device(window.line_after("device "));
    unsigned rate = 0, channels = 0;
    device >> rate >> channels;
    ASSERT_GT(rate * channels, 0u);
    const std::uintmax_t frame = channels * sizeof(float);
    const std::uintmax_t half_second = rate / 2 * frame;
    window.wait_for_capture(started + 2 * half_second);
    const std::uintmax_t before = window.captured_bytes() / frame * frame;

    window.drag(slider.cx(), slider.cy(), slider.cx(), int(slider.y1) + 100);
    window.wait_for("gain 4 -12.000");
    const std::uintmax_t after = window.captured_bytes() / frame * frame;
    window.wait_for_capture(after + 2 * half_second);

    const std::vector<float> samples = window.captured();
    const double flat = rms(samples, before - half_second, before);
    const double lowered = rms(samples, after + half_second, after + 2 * half_second);
    EXPECT_GT(flat, 0.2);
    // -12 dB at the band's centre is a factor of 0.251.
    EXPECT_NEAR(lowered / flat, 0.251, 0.03);
}

}  // namespace
}  // namespace qib::test
