// The real window under a private Xvfb: what it draws, what clicks and a
// dropped file do, how it starts, fails and keeps its size.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "player/window/frame_update.h"
#include "player_fixtures.h"
#include "support/imgui_harness.h"
#include "support/xvfb.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

const std::string kPlayer = QIB_PLAYER_PATH;
const std::string kProbe = QIB_PLAYER_PROBE_PATH;

const std::vector<std::string> kTransport = {"\xE2\x8F\xAE", "\xE2\x96\xB6", "\xE2\x8F\xB9", "\xE2\x8F\xAD",
                                             "\xE2\x8F\x8F"};

// Where the first frame puts its items, from the same layout drawn headless.
std::vector<ui::LoggedItem> layout_at_start() {
    PlayerApp app = new_player_app(open_test_stream());
    ImGuiHarness ui;
    return ui.frame([&] { show_central_panel(app, PlayTime{0}); });
}

// Waits until the window shows `colour` at (x, y).
bool shows(const XvfbDisplay& display, const std::string& window, int x, int y, Rgb colour) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (display.capture(window).at(x, y) == colour) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

ui::LoggedItem item(const std::vector<ui::LoggedItem>& items, const std::string& kind, const std::string& text,
                    ImU32 colour = 0) {
    for (const ui::LoggedItem& i : items)
        if (i.kind == kind && i.text == text && (colour == 0 || i.colour == colour)) return i;
    ADD_FAILURE() << "no " << kind << " " << text;
    return {};
}

// The environment of a player process: `env`, and under AddressSanitizer
// no leak report, since Mesa, X and D-Bus keep allocations for the life of
// the process (the window code's own leaks are checked in the headless
// tests, in this process).
std::vector<std::pair<std::string, std::string>> player_env(std::vector<std::pair<std::string, std::string>> env) {
    env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    return env;
}

// A window of ours on a private display, once it has drawn.
struct RunningWindow {
    explicit RunningWindow(const std::string& program, std::vector<std::string> args = {},
                           std::vector<std::pair<std::string, std::string>> env = {{"SDL_AUDIODRIVER", "dummy"}})
        : process([&] {
              args.insert(args.begin(), program);
              return args;
          }(),
                  display.env(player_env(env))) {
        window = display.wait_for_window("QIB Player", 60);
        // The first frame has been shown once the margin has the panel's fill.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!window.empty() && std::chrono::steady_clock::now() < deadline) {
            const Image shot = display.capture(window);
            if (shot.width > 3 && shot.at(3, 3) == (Rgb{36, 36, 44})) break;
            std::this_thread::sleep_for(100ms);
        }
    }
    XvfbDisplay display;
    ChildProcess process;
    std::string window;
};

TEST(PlayerWindow, DrawsFillsOutlinesAndEverySymbol) {
    RunningWindow player(kPlayer);
    ASSERT_FALSE(player.window.empty()) << player.process.err();
    const Image shot = player.display.capture(player.window);
    ASSERT_EQ(shot.width, 340);
    ASSERT_EQ(shot.height, 520);
    const std::vector<ui::LoggedItem> items = layout_at_start();

    EXPECT_EQ(shot.at(3, 3), (Rgb{36, 36, 44})) << "panel fill in the margin";
    struct Frame {
        ImU32 fill;
        Rgb rgb;
    };
    for (const Frame& frame : {Frame{IM_COL32(52, 52, 64, 255), {52, 52, 64}}, Frame{IM_COL32(8, 16, 24, 255), {8, 16, 24}},
                               Frame{IM_COL32(16, 16, 20, 255), {16, 16, 20}}}) {
        const ui::LoggedItem f = item(items, "frame", "", frame.fill);
        const int x0 = int(f.min.x), y0 = int(f.min.y), x1 = int(f.max.x), y1 = int(f.max.y);
        // Mostly fill inside, the outline colour down the left edge.
        EXPECT_GT(shot.count(x0 + 3, y0 + 3, x1 - 3, y1 - 3, frame.rgb), (x1 - x0 - 6) * (y1 - y0 - 6) / 2);
        EXPECT_GE(shot.count(x0, y0 + 3, x0 + 2, y1 - 3, {100, 100, 110}, 2), y1 - y0 - 6);
    }

    // Every symbol is drawn, and differently: a missing glyph would draw
    // the same box or "?" in each button.
    std::vector<std::vector<std::uint8_t>> glyphs;
    for (const std::string& caption : kTransport) {
        const ui::LoggedItem b = item(items, "button", caption);
        const int x0 = int(b.min.x) + 2, y0 = int(b.min.y) + 2, x1 = int(b.max.x) - 2, y1 = int(b.max.y) - 2;
        EXPECT_GE(shot.count(x0, y0, x1, y1, {180, 180, 180}, 40), 6) << caption;
        glyphs.push_back(shot.region(x0, y0, x1, y1));
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        for (std::size_t j = i + 1; j < glyphs.size(); ++j) EXPECT_NE(glyphs[i], glyphs[j]) << i << " " << j;
    const ui::LoggedItem title = item(items, "label", "\xE2\x9A\xA1 QIB PLAYER");
    EXPECT_GE(shot.count(int(title.min.x), int(title.min.y), int(title.min.x) + 7, int(title.max.y), {0, 255, 128}, 90),
              4)
        << "the lightning symbol";
}

TEST(PlayerWindow, ClicksFlipModesAndShowTheEqualiser) {
    RunningWindow probe(kProbe);
    ASSERT_FALSE(probe.window.empty()) << probe.process.err();
    ASSERT_TRUE(probe.process.wait_for_output("state ", 60));
    const std::vector<ui::LoggedItem> items = layout_at_start();
    auto click = [&](const std::string& caption, const std::string& expect) {
        const std::size_t mark = probe.process.out().size();
        const ImVec2 at = centre(item(items, "button", caption));
        probe.display.click(probe.window, int(at.x), int(at.y));
        return probe.process.wait_for_output(expect, 30, mark);
    };
    EXPECT_TRUE(click("SPEC", " scope=1 ")) << probe.process.out();
    EXPECT_TRUE(click("REP", " rep=1 ")) << probe.process.out();
    EXPECT_TRUE(click("SHF", " shf=1 ")) << probe.process.out();

    const ui::LoggedItem repeat = item(items, "button", "REP");
    EXPECT_TRUE(shows(probe.display, probe.window, int(repeat.min.x) + 3, int(repeat.min.y) + 3, {20, 140, 220}));

    EXPECT_TRUE(click("EQ", " eq=1 ")) << probe.process.out();
    const ui::LoggedItem now_playing = item(items, "frame", "", IM_COL32(8, 16, 24, 255));
    // The equaliser frame's fill just below the now-playing frame.
    EXPECT_TRUE(shows(probe.display, probe.window, int(now_playing.min.x) + 10, int(now_playing.max.y) + 8,
                      {8, 16, 24}));
}

TEST(PlayerWindow, ADroppedFilePlays) {
    const std::filesystem::path tone = encoded_tone_file("Dropped tone", 4.0, 44100, 2);
    TempDir dir;
    const std::filesystem::path captured = dir / "captured.f32";
    RunningWindow probe(kProbe, {tone.string()},
                        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", captured.string()}});
    ASSERT_TRUE(probe.process.wait_for_output(" playing=1 loading=0 tracks=1 current=0 ", 60))
        << probe.process.out() << probe.process.err();
    std::this_thread::sleep_for(1s);
    std::ifstream in(captured, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const bool sound = std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; });
    EXPECT_TRUE(sound) << "the disk driver captured " << bytes.size() << " bytes of silence";
}

TEST(PlayerWindow, TheOpenButtonAddsTheFilesChosenInItsDialog) {
    const std::filesystem::path tone = encoded_tone_file("Opened tone", 4.0, 44100, 2);
    TempDir dir;
    const std::string home = (dir / "home").string();
    std::filesystem::create_directories(home);
    RunningWindow probe(kProbe, {},
                        {{"SDL_AUDIODRIVER", "dummy"}, {"HOME", home}, {"XDG_DATA_HOME", home},
                         {"XDG_CONFIG_HOME", home}, {"GSETTINGS_BACKEND", "memory"}, {"NO_AT_BRIDGE", "1"}});
    ASSERT_TRUE(probe.process.wait_for_output("state ", 60));
    const ImVec2 open = centre(item(layout_at_start(), "button", "\xE2\x8F\x8F"));
    probe.display.click(probe.window, int(open.x), int(open.y));

    // The dialog is the probe's other visible window.
    std::string dialog;
    for (int attempt = 0; attempt < 300 && dialog.empty(); ++attempt) {
        std::istringstream found(
            probe.display.xdotool({"search", "--onlyvisible", "--pid", std::to_string(probe.process.pid())}));
        for (std::string id; std::getline(found, id);)
            if (!id.empty() && id != probe.window) dialog = id;
        if (dialog.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(dialog.empty()) << "no dialog appeared";
    // Ctrl+L opens the location entry; typing into it before it has opened
    // would lose the first characters.
    probe.display.xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+l"});
    std::this_thread::sleep_for(1s);
    probe.display.xdotool({"type", "--delay", "20", tone.string()});
    // GTK completes a typed path in the background and may drop an early
    // Return: press it until the file is in the list.
    bool added = false;
    for (int attempt = 0; attempt < 30 && !added; ++attempt) {
        probe.display.xdotool({"key", "Return"});
        added = probe.process.wait_for_output(" tracks=1 current=0 ", 2);
    }
    EXPECT_TRUE(added) << probe.process.out();
    EXPECT_TRUE(probe.process.wait_for_output(" playing=1 loading=0 tracks=1 ", 60)) << probe.process.out();
}

TEST(PlayerProcess, ClosesWithStatus0AndKeepsItsSize) {
    RunningWindow player(kPlayer);
    ASSERT_FALSE(player.window.empty()) << player.process.err();
    player.display.xdotool({"windowsize", player.window, "500", "700"});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(player.display.window_size(player.window), (std::pair{340, 520}));
    player.process.send_signal(SIGTERM);  // SDL turns it into a quit, as closing the window does
    EXPECT_EQ(player.process.wait_for_exit(20), 0) << player.process.err();
}

TEST(PlayerProcess, FailsWithStatus1WithoutADisplay) {
    ChildProcess player({kPlayer},
                        player_env({{"DISPLAY", ":9999"}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}}));
    EXPECT_EQ(player.wait_for_exit(60), 1);
    EXPECT_EQ(player.err().rfind("Error: ", 0), 0u) << player.err();
}

TEST(PlayerProcess, FailsWithStatus101WithoutAudioOutput) {
    XvfbDisplay display;
    ChildProcess player({kPlayer}, display.env(player_env({{"SDL_AUDIODRIVER", "no-such-driver"}})));
    EXPECT_EQ(player.wait_for_exit(60), 101);
    EXPECT_NE(player.err().find("audio"), std::string::npos) << player.err();
}

}  // namespace
}  // namespace qib::test
