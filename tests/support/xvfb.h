// A private X server for window tests on machines without a display: Xvfb
// started by the test itself (Mesa renders OpenGL in it), with screenshots
// through ImageMagick's `import` and pointer input through `xdotool`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace qib::test {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// An RGB picture, row by row from the top left.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // 3 bytes per pixel

    Rgb at(int x, int y) const;
    // The pixels of a rectangle, for comparing two regions.
    std::vector<std::uint8_t> region(int x0, int y0, int x1, int y1) const;
    // How many pixels of a rectangle are within `tolerance` of `colour` in
    // every channel.
    int count(int x0, int y0, int x1, int y1, Rgb colour, int tolerance = 0) const;
};

class XvfbDisplay {
public:
    // Starts Xvfb on a free display number with one screen of this size
    // (24-bit colour) and waits until it accepts clients.
    explicit XvfbDisplay(int width = 640, int height = 600);
    // Ends the server (SIGTERM, so it removes its lock and socket).
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N"
    const std::string& name() const { return name_; }
    // DISPLAY for child processes, with `extra` after it.
    std::vector<std::pair<std::string, std::string>> env(
        std::vector<std::pair<std::string, std::string>> extra = {}) const;

    // The id of the first window titled `title`, waiting for it to be
    // mapped; empty after the timeout.
    std::string wait_for_window(const std::string& title, double timeout_seconds = 20) const;
    // Runs xdotool with these arguments on this display; what it printed.
    std::string xdotool(const std::vector<std::string>& args) const;
    // A left click at (x, y) inside `window` (gives it the input focus first,
    // as a window manager would).
    void click(const std::string& window, int x, int y) const;
    // The window's content as it is on the screen.
    Image capture(const std::string& window) const;
    // The window's size as the X server has it.
    std::pair<int, int> window_size(const std::string& window) const;

private:
    std::string run(const std::vector<std::string>& argv, int* status = nullptr) const;

    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

// Reads a binary PPM (P6, maxval 255).
Image parse_ppm(const std::string& bytes);

}  // namespace qib::test
