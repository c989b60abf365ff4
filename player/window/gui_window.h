// The player's one window: SDL2 with an OpenGL 3 context and Dear ImGui's
// SDL2 and OpenGL3 back ends, and the loop that runs its frames.
#pragma once

#include <SDL.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct ImGuiContext;

namespace qib {

// The window or its GL context cannot be created, or no display shows it;
// what() describes why.
struct WindowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WindowSpec {
    const char* app_name;  // the program's name for the desktop and the audio server
    const char* title;
    int width;   // logical pixels; the window keeps this size
    int height;
};

// One item dropped on the window: a file has a path (UTF-8), dragged text
// has none.
struct DroppedItem {
    std::optional<std::string> path;
};

// What a frame gets from SDL besides ImGui's input.
struct FrameInput {
    bool dropped_anything = false;
    std::vector<DroppedItem> dropped;  // in the order SDL reported them
};

class GuiWindow {
public:
    // Opens the window (not resizable, so without a maximise button) with
    // its GL context and an ImGui context; throws WindowError. A video
    // driver that shows nothing (SDL's "offscreen" when no display answers)
    // counts as no display unless SDL_VIDEODRIVER names it.
    explicit GuiWindow(const WindowSpec& spec);
    ~GuiWindow();
    GuiWindow(const GuiWindow&) = delete;
    GuiWindow& operator=(const GuiWindow&) = delete;

    SDL_Window* sdl_window() const { return window_; }
    ImGuiContext* imgui() const { return imgui_; }

    // Runs frames until the window is closed. `frame` draws one frame
    // (between ImGui's NewFrame and Render) and returns true when another
    // frame should follow at once. With nothing to redraw the loop sleeps
    // until input arrives; otherwise it runs at most 60 frames a second.
    // `after_frame`, when given, runs after each frame has been shown.
    void run(const std::function<bool(const FrameInput&)>& frame,
             const std::function<void()>& after_frame = {});

    // Uploads the font atlas again after it was built anew; between frames.
    void reload_font_texture();

private:
    // Takes one event; false when it closes the window.
    bool handle_event(const SDL_Event& event, FrameInput& input);
    void render();

    WindowSpec spec_;
    // The pointer as SDL's events last placed it in the window; nothing
    // while it is outside.
    std::optional<std::pair<int, int>> pointer_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    bool backends_ = false;
};

}  // namespace qib
