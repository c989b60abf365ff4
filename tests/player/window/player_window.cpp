/*
 * Runs the player as a child process on a private Xvfb display and learns its state and the items
 * it drew by reading the lines its probe prints to stdout. The constructor starts the process with
 * a sound environment of its own, waits for the window and then for the first frame. wait_for,
 * line_after and item all read the process's output accumulated so far, so they can be called in
 * any order and each may match a line printed long before. Clicks and drags go to the window
 * through xdotool on the same display.
 */
#include "tests/player/window/player_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace qib::test {
namespace {

using namespace std::chrono_literals;

// The program comes first, then each dropped path as its own argument, in the order given.
std::vector<std::string> command(const WindowOptions& options) {
    std::vector<std::string> argv{options.program};
    for (const auto& file : options.dropped) argv.push_back(file.string());
    return argv;
}

// With capture_sound the disk driver writes the output samples to `capture`, which captured_bytes
// and captured read back.
Environment environment(const WindowOptions& options, const std::filesystem::path& capture) {
    Environment env;
    if (options.capture_sound) {
        env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture.string()}};
    } else {
        env = {{"SDL_AUDIODRIVER", "dummy"}};
    }
    env.insert(env.end(), options.env.begin(), options.env.end());  // set later, so they win
    return player_env(env);
}

}  // namespace

Environment player_env(Environment env) {
    env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    return env;
}

// Members are built in the header's order, so dir_ exists before capture_ is named in it, and
// display_ and capture_ exist before process_ starts with their environment.
PlayerWindow::PlayerWindow(WindowOptions options)
    : capture_(dir_ / "capture.f32"),
      process_(command(options), display_.env(environment(options, capture_))),
      window_(display_.wait_for_window("QIB Player", 60)) {
    EXPECT_FALSE(window_.empty()) << process_.err();
    // The first frame has been shown once the margin has the panel's fill.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Gives up after a minute without failing; an empty window_ has already failed the check
    // above.
    while (!window_.empty() && std::chrono::steady_clock::now() < deadline) {
        const Image shot = display_.capture(window_);
        // The width check keeps the pixel at (3, 3) inside a capture too small to hold it.
        if (shot.width > 3 && shot.at(3, 3) == (Rgb{36, 36, 44})) break;
        std::this_thread::sleep_for(100ms);
    }
}

void PlayerWindow::wait_for(const std::string& text) {
    ASSERT_TRUE(process_.wait_for_output(text, 60)) << "the window never said \"" << text << "\"\n"
                                                    << process_.out() << process_.err();
}

std::string PlayerWindow::line_after(const std::string& prefix) const {
    // The leading newline lets a prefix on the very first line match like any other line.
    const std::string out = "\n" + process_.out();
    const std::size_t at = out.find("\n" + prefix);
    if (at == std::string::npos) return "";
    const std::size_t from = at + 1 + prefix.size();
    // Without a newline after the line, find gives npos and substr takes the rest of the output;
    // "device 44100 2\n" with prefix "device " yields "44100 2".
    return out.substr(from, out.find('\n', from) - from);
}

Rect PlayerWindow::item(const std::string& kind, const std::string& text, const std::string& colour) {
    // Waiting for the text followed by its colour, or by "#", makes sure the probe has printed the
    // item before the output is searched.
    wait_for(" " + text + " " + (colour.empty() ? "#" : colour));
    // "item <kind> <x0> <y0> <x1> <y1> <text> #rrggbbaa"
    const std::string prefix = "item " + kind + " ";
    Rect rect;
    bool found = false;
    std::istringstream lines(process_.out());
    // Every matching line is read and the last one kept, since the probe prints an item again each
    // time it moves or changes colour.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream fields(line.substr(prefix.size()));
        Rect r;
        std::string rest;  // " <text> #rrggbbaa"
        fields >> r.x0 >> r.y0 >> r.x1 >> r.y1;
        std::getline(fields, rest);
        // The rest is a space, the text, a space and nine colour characters, so 11 is its size for
        // an empty text; " 0:30 #ffffffff" gives the text "0:30" and the colour "#ffffffff".
        if (rest.size() < 11) continue;
        const std::string drawn_text = rest.substr(1, rest.size() - 11);
        const std::string drawn_colour = rest.substr(rest.size() - 9);
        if (drawn_text == text && (colour.empty() || drawn_colour == colour)) {
            rect = r;
            found = true;
        }
    }
    EXPECT_TRUE(found) << "no " << kind << " \"" << text << "\" drawn\n" << process_.out();
    return rect;
}

void PlayerWindow::drag(int x, int y, int to_x, int to_y) const {
    display_.xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "mousedown", "1"});
    display_.xdotool({"mousemove", "--window", window_, std::to_string(to_x), std::to_string(to_y)});
    // The button is released one pixel below the target.
    display_.xdotool(
        {"mousemove", "--window", window_, std::to_string(to_x), std::to_string(to_y + 1), "mouseup", "1"});
}

void PlayerWindow::move_away() const {
    // (330, 515) lies in the margin of the 340 by 520 window.
    display_.xdotool({"mousemove", "--window", window_, "330", "515"});
}

std::uintmax_t PlayerWindow::captured_bytes() const {
    std::error_code ignored;
    // Before the driver has created the file, the size reads as 0 instead of throwing.
    const auto size = std::filesystem::file_size(capture_, ignored);
    return ignored ? 0 : size;
}

void PlayerWindow::wait_for_capture(std::uintmax_t bytes) const {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (captured_bytes() < bytes && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(captured_bytes(), bytes);
}

}  // namespace qib::test
