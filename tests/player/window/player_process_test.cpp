// qib_player as a process on a private Xvfb display: how its window opens,
// keeps its size and closes, how the program ends without a display or an
// audio output, and the native dialog of the open button.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "tests/player/window/player_window.h"

namespace qib::test {
namespace {

using namespace std::chrono_literals;

const std::string kPlayer = QIB_PLAYER_PATH;

// A display number that no X server holds: no socket and no lock file.
std::string unreachable_display() {
    for (int n = 300;; ++n) {
        const std::string number = std::to_string(n);
        if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0)
            return ":" + number;
    }
}

TEST(PlayerProcess, OpensAsQibPlayerKeepsItsSizeAndClosesWithStatus0) {
    WindowOptions options;
    options.program = kPlayer;
    PlayerWindow player(options);
    ASSERT_FALSE(player.window().empty()) << player.process().err();
    const Image shot = player.screenshot();
    EXPECT_EQ(shot.width, 340);
    EXPECT_EQ(shot.height, 520);
    // The application's name is its window's class (WM_CLASS) too.
    for (const char* option : {"--class", "--classname"}) {
        const std::string found = player.display().xdotool({"search", option, "^QIB Player$"});
        EXPECT_EQ(found.substr(0, found.find('\n')), player.window()) << option;
    }

    player.display().xdotool({"windowsize", player.window(), "500", "700"});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(player.display().window_size(player.window()), (std::pair{340, 520}));
    player.process().send_signal(SIGTERM);  // SDL turns it into a quit, as closing the window does
    EXPECT_EQ(player.process().wait_for_exit(20), 0) << player.process().err();
}

// Whichever video driver SDL would fall back to, the player does not run
// without a window: it ends at once instead of holding the audio output.
TEST(PlayerProcess, EndsWithStatus1WithoutADisplay) {
    for (const std::string& display : {std::string(), unreachable_display()}) {
        std::vector<std::string> argv{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"};
        if (!display.empty()) argv.push_back("DISPLAY=" + display);
        argv.push_back(kPlayer);
        ChildProcess player(argv, player_env({{"SDL_AUDIODRIVER", "dummy"}}));
        EXPECT_EQ(player.wait_for_exit(60), 1) << "DISPLAY=" << display;
        EXPECT_NE(("\n" + player.err()).find("\nError: "), std::string::npos) << player.err();
    }
}

TEST(PlayerProcess, EndsWithStatus101WithoutAudioOutput) {
    XvfbDisplay display;
    ChildProcess player({kPlayer}, display.env(player_env({{"SDL_AUDIODRIVER", "no-such-driver"}})));
    EXPECT_EQ(player.wait_for_exit(60), 101);
    EXPECT_NE(player.err().find("audio"), std::string::npos) << player.err();
}

TEST(RealWindow, TheOpenButtonAddsTheFilesChosenInItsDialog) {
    const std::filesystem::path tone = encoded_tone_file("Opened tone", 4.0, 44100, 2);
    TempDir dir;
    const std::string home = (dir / "home").string();
    std::filesystem::create_directories(home);
    WindowOptions options;
    options.env = {{"HOME", home}, {"XDG_DATA_HOME", home}, {"XDG_CONFIG_HOME", home},
                   {"GSETTINGS_BACKEND", "memory"}, {"NO_AT_BRIDGE", "1"}};
    PlayerWindow probe(options);
    probe.click(probe.item("button", "\xE2\x8F\x8F"));

    // The dialog is the probe's other visible window.
    std::string dialog;
    for (int attempt = 0; attempt < 300 && dialog.empty(); ++attempt) {
        std::istringstream found(
            probe.display().xdotool({"search", "--onlyvisible", "--pid", std::to_string(probe.process().pid())}));
        for (std::string id; std::getline(found, id);)
            if (!id.empty() && id != probe.window()) dialog = id;
        if (dialog.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(dialog.empty()) << "no dialog appeared";
    // Ctrl+L opens the location entry; typing into it before it has opened
    // would lose the first characters.
    probe.display().xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+l"});
    std::this_thread::sleep_for(1s);
    probe.display().xdotool({"type", "--delay", "20", tone.string()});
    // GTK completes a typed path in the background and may drop an early
    // Return: press it until the file is in the list.
    bool added = false;
    for (int attempt = 0; attempt < 30 && !added; ++attempt) {
        probe.display().xdotool({"key", "Return"});
        added = probe.process().wait_for_output(" tracks=1 current=0 ", 2);
    }
    EXPECT_TRUE(added) << probe.process().out();
    probe.wait_for(" playing=1 loading=0 tracks=1 ");
}

}  // namespace
}  // namespace qib::test
