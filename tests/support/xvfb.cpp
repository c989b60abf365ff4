/*
 * Runs a headless X server for window tests and drives it through external tools. The display
 * object starts Xvfb as a child process, reads the display number it reports, and passes DISPLAY
 * to every tool it runs. xdotool finds, focuses and clicks windows. ImageMagick's import captures
 * a window as PPM, which parse_ppm turns into an Image for pixel checks.
 */
#include "tests/support/xvfb.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qib::test {
namespace {

std::string which(const std::string& program) {
    // Only these three folders are searched, not PATH.
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = dir + program;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    throw std::runtime_error(program + " is not installed (scripts/install-deps installs it)");
}

}  // namespace

Rgb Image::at(int x, int y) const {
    // Pixels are row-major, three bytes each. With width 640, (2,1) starts at (640+2)*3=1926. at()
    // throws on a pixel outside the buffer.
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {int(pixels.at(i)), int(pixels.at(i + 1)), int(pixels.at(i + 2))};
}

std::vector<std::uint8_t> Image::region(int x0, int y0, int x1, int y1) const {
    std::vector<std::uint8_t> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgb c = at(x, y);
            // Bytes go out as r, g, b, row by row, so equal-sized regions compare directly as
            // vectors.
            out.insert(out.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
        }
    return out;
}

int Image::count(int x0, int y0, int x1, int y1, Rgb colour, int tolerance) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgb c = at(x, y);
            // The tolerance is inclusive in every channel, and each match adds the bool as 1.
            n += std::abs(c.r - colour.r) <= tolerance && std::abs(c.g - colour.g) <= tolerance &&
                 std::abs(c.b - colour.b) <= tolerance;
        }
    return n;
}

Image parse_ppm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    Image image;
    in >> magic >> image.width >> image.height >> maxval;
    in.get();  // the one white-space byte before the pixels
    if (magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0)
        throw std::runtime_error("not a binary 8-bit PPM");
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
    in.read(reinterpret_cast<char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
    if (!in) throw std::runtime_error("PPM cut short");
    return image;
}

XvfbDisplay::XvfbDisplay(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: Xvfb picks a free display and writes its number once it
    // is ready for clients.
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{which("Xvfb"), "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp",
                                "+extension", "GLX", "-noreset"});
    if (!server_->wait_for_output("\n", 30)) {
        throw std::runtime_error("Xvfb did not start: " + server_->err());
    }
    // The display name is ":" followed by the number that Xvfb wrote on its first output line.
    name_ = ":" + server_->out().substr(0, server_->out().find('\n'));
}

XvfbDisplay::~XvfbDisplay() {
    server_->send_signal(SIGTERM);
    // Waits up to 10 seconds for the server to exit.
    server_->wait_for_exit(10);
}

std::vector<std::pair<std::string, std::string>> XvfbDisplay::env(
    std::vector<std::pair<std::string, std::string>> extra) const {
    // DISPLAY goes first, and the caller's pairs follow it.
    extra.insert(extra.begin(), {"DISPLAY", name_});
    return extra;
}

std::string XvfbDisplay::run(const std::vector<std::string>& argv, int* status) const {
    ChildProcess child(argv, env());
    // Waits at most 30 seconds. The exit code is handed back only when the caller asks for it.
    const int code = child.wait_for_exit(30);
    if (status) *status = code;
    return child.out();
}

std::string XvfbDisplay::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{which("xdotool")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string XvfbDisplay::wait_for_window(const std::string& title, double timeout_seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // The anchored pattern matches the whole title. xdotool prints one id per line, and only
        // the first is kept. It polls every 100 ms until the deadline.
        const std::string found = run({which("xdotool"), "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (!found.empty()) return found.substr(0, found.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

void XvfbDisplay::click(const std::string& window, int x, int y) const {
    // --sync waits until the window has the focus before the pointer moves.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    // Press and release in separate steps, each seen by a frame of its own.
    xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    xdotool({"mouseup", "1"});
}

Image XvfbDisplay::capture(const std::string& window) const {
    // import writes an 8-bit PPM to its standard output.
    return parse_ppm(run({which("import"), "-window", window, "-depth", "8", "ppm:-"}));
}

std::pair<int, int> XvfbDisplay::window_size(const std::string& window) const {
    const std::string out = run({which("xdotool"), "getwindowgeometry", "--shell", window});
    auto value = [&](const std::string& key) {
        const std::size_t at = out.find(key + "=");
        // A key missing from xdotool's KEY=value output gives -1.
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + key.size() + 1));
    };
    return {value("WIDTH"), value("HEIGHT")};
}

}  // namespace qib::test
