#include "player/window/gui_window.h"

#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <chrono>
#include <thread>

namespace qib {
namespace {

// At most this many frames a second when the display does not pace the
// swaps itself.
constexpr auto kMinFrameTime = std::chrono::microseconds(1'000'000 / 60);

// Frames drawn after any input, so that a press, its release and the look
// that follows a click are all shown before the loop sleeps again.
constexpr int kFramesAfterInput = 2;

[[noreturn]] void fail() {
    throw WindowError(SDL_GetError());
}

// SDL falls back to one of these when no display answers; a window there
// would run unseen for ever.
bool shows_nothing(const char* video_driver) {
    for (const char* name : {"offscreen", "dummy", "evdev"})
        if (SDL_strcasecmp(video_driver, name) == 0) return true;
    return false;
}

void name_application(const char* name) {
    // The audio server and the screensaver inhibitor read the hint; SDL 2.26
    // takes the window class (X11's WM_CLASS, Wayland's app id) only from
    // its environment, where a class the user set stays.
    SDL_SetHint(SDL_HINT_APP_NAME, name);
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", name, 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", name, 0);
}

}  // namespace

GuiWindow::GuiWindow(const WindowSpec& spec) : spec_(spec) {
    name_application(spec.app_name);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fail();
    const char* named_driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((!named_driver || !*named_driver) && shows_nothing(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError("no display to show the window on: DISPLAY and WAYLAND_DISPLAY name none that answers");
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    window_ = SDL_CreateWindow(spec.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, spec.width, spec.height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        fail();
    }
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_) {
        const std::string error = SDL_GetError();
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError(error);
    }
    SDL_GL_MakeCurrent(window_, gl_);
    SDL_GL_SetSwapInterval(1);  // vsync where the display has it

    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is kept between runs
    io.LogFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window_, gl_);
    ImGui_ImplOpenGL3_Init("#version 130");
    backends_ = true;
}

GuiWindow::~GuiWindow() {
    if (backends_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    if (imgui_) ImGui::DestroyContext(imgui_);
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GuiWindow::handle_event(const SDL_Event& event, FrameInput& input) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    switch (event.type) {
    case SDL_QUIT:
        return false;
    case SDL_MOUSEMOTION:
        pointer_ = {event.motion.x, event.motion.y};
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        pointer_ = {event.button.x, event.button.y};
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != SDL_GetWindowID(window_)) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) return false;
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) pointer_.reset();
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
            (event.window.data1 != spec_.width || event.window.data2 != spec_.height)) {
            // Without a window manager enforcing the fixed size, a resize
            // request still reaches the window: undo it.
            SDL_SetWindowSize(window_, spec_.width, spec_.height);
        }
        break;
    case SDL_DROPFILE:
        input.dropped_anything = true;
        input.dropped.push_back({std::string(event.drop.file)});
        SDL_free(event.drop.file);
        break;
    case SDL_DROPTEXT:
        input.dropped_anything = true;
        input.dropped.push_back({std::nullopt});
        SDL_free(event.drop.file);
        break;
    default:
        break;
    }
    return true;
}

void GuiWindow::render() {
    ImGui::Render();
    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, int(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               int(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window_);
}

void GuiWindow::reload_font_texture() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

void GuiWindow::run(const std::function<bool(const FrameInput&)>& frame, const std::function<void()>& after_frame) {
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);
    bool repaint = true;
    int frames_after_input = kFramesAfterInput;
    bool open = true;
    while (open) {
        FrameInput input;
        SDL_Event event;
        if (!repaint && frames_after_input == 0) {
            // Idle: sleep until something happens.
            if (!SDL_WaitEvent(&event)) throw WindowError(SDL_GetError());
            open = handle_event(event, input);
            frames_after_input = kFramesAfterInput;
        }
        while (open && SDL_PollEvent(&event)) {
            open = handle_event(event, input);
            frames_after_input = kFramesAfterInput;
        }
        if (!open) break;

        const auto frame_start = std::chrono::steady_clock::now();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // This back end asks X for the pointer only while the window holds
        // the keyboard focus, and loses it after a click without a window
        // manager; SDL's own events always know where it is.
        if (pointer_) ImGui::GetIO().MousePos = ImVec2(float(pointer_->first), float(pointer_->second));
        ImGui::NewFrame();
        repaint = frame(input);
        render();
        if (after_frame) after_frame();
        if (frames_after_input > 0) --frames_after_input;
        if (repaint || frames_after_input > 0) std::this_thread::sleep_until(frame_start + kMinFrameTime);
    }
}

}  // namespace qib
