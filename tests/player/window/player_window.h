// The player's real window on a private Xvfb display, for the tests of what
// only a real window shows: pixels, clicks through xdotool, sound through
// SDL's disk driver, and how the process starts and ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/player/player_fixtures.h"
#include "tests/support/xvfb.h"

namespace qib::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment of a player process: `env`, and under AddressSanitizer no
// leak report, since Mesa, X and D-Bus keep allocations for the life of the
// process (the window code's own leaks are checked in the headless tests).
Environment player_env(Environment env);

// Where the window drew an item, in window pixels.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cx() const { return int((x0 + x1) / 2); }
    int cy() const { return int((y0 + y1) / 2); }
};

// What to run; fields left out keep these values.
struct WindowOptions {
    // qib_player's probe (window_probe.cpp) by default, which reports what
    // it drew; qib_player itself reports nothing.
    std::string program = QIB_PLAYER_PROBE_PATH;
    std::vector<std::filesystem::path> dropped;  // files dropped on the window
    bool capture_sound = false;                  // SDL's disk driver instead of its dummy one
    Environment env;                             // more variables for the process
};

// The program's window on a display of its own, once it has drawn its first
// frame.
class PlayerWindow {
public:
    explicit PlayerWindow(WindowOptions options = {});

    const XvfbDisplay& display() const { return display_; }
    ChildProcess& process() { return process_; }
    // The window's id; empty when none appeared.
    const std::string& window() const { return window_; }

    // Waits for a line of the probe containing `text`; fails the test after
    // a minute.
    void wait_for(const std::string& text);
    // The rest of the first line of the probe that starts with `prefix`.
    std::string line_after(const std::string& prefix) const;
    // Where the last frame that moved it drew the item `kind` with `text`
    // (and `colour` "#rrggbbaa", when given), once one has.
    Rect item(const std::string& kind, const std::string& text, const std::string& colour = "");

    void click(int x, int y) const { display_.click(window_, x, y); }
    void click(const Rect& rect) const { click(rect.cx(), rect.cy()); }
    void drag(int x, int y, int to_x, int to_y) const;
    // Rests the pointer in the window's margin, over nothing.
    void move_away() const;
    Image screenshot() const { return display_.capture(window_); }

    // What the disk driver captured so far (capture_sound only).
    std::uintmax_t captured_bytes() const;
    void wait_for_capture(std::uintmax_t bytes) const;
    std::vector<float> captured() const { return read_captured_samples(capture_); }

private:
    TempDir dir_;
    std::filesystem::path capture_;
    XvfbDisplay display_;
    ChildProcess process_;
    std::string window_;
};

}  // namespace qib::test
