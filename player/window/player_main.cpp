/*
 * Builds the player inside a window and drives its frames. player_main opens the GuiWindow,
 * create_app styles that window's ImGui context, loads fonts and opens audio, and the window's run
 * loop calls the frame step and then a between-frames step. Between frames, missing glyphs join
 * the font atlas, the probe sees the state, and PlayerFrames takes its own step.
 * run_player_process wraps it all in run_guarded, turns a returned error into a status, and quits
 * SDL last.
 */
#include "player/window/player_main.h"

#include <imgui.h>

#include <cstdio>

#include "platform/program_guard.h"
#include "player/window/extra_glyphs.h"
#include "player/window/file_actions.h"
#include "player/window/fonts.h"
#include "player/window/frame_update.h"
#include "player/window/gui_window.h"
#include "player/window/style.h"

namespace qib {

PlayerApp create_app(ImGuiContext& context) {
    // The context must be current before the style, font and other ImGui calls below reach it.
    ImGui::SetCurrentContext(&context);
    apply_player_style(ImGui::GetStyle());
    load_player_fonts(*ImGui::GetIO().Fonts);
    Result<PlaybackStream> stream = open_playback_stream();
    // This is not a WindowError, so player_main lets it pass up to run_guarded.
    if (!stream) throw AudioUnavailable(stream.error().detail);
    return new_player_app(std::move(*stream));
}

std::optional<std::string> player_main(const std::function<void(PlayerApp&, const ViewState&)>& after_frame) {
    try {
        GuiWindow window({"QIB Player", "QIB Player", 340, 520});
        PlayerApp app = create_app(*window.imgui());
        ViewState view;
        PlayerFrames frames(app, view, run_file_dialog);
        ExtraGlyphs glyphs(*window.imgui());
        // Characters a frame's texts lacked are drawn from the next frame on.
        window.run([&](const FrameInput& input) { return frames.frame(input) || glyphs.wanting(); },
                   [&] {
                       // New glyphs change the atlas, so its texture is uploaded again before the
                       // next frame draws with them.
                       if (glyphs.grow(*ImGui::GetIO().Fonts)) window.reload_font_texture();
                       if (after_frame) after_frame(app, view);
                       frames.between_frames();
                   });
    } catch (const WindowError& error) {
        // Only window errors become a returned description; every other exception leaves
        // player_main.
        return error.what();
    }
    return std::nullopt;
}

int run_player_process(const std::function<void(PlayerApp&, const ViewState&)>& after_frame) {
    const int status = run_guarded("qib_player", [&] {
        const std::optional<std::string> error = player_main(after_frame);
        if (!error) return 0;
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        return kWindowFailedStatus;
    });
    // Runs after the guard returns, whatever status it gives.
    SDL_Quit();
    return status;
}

}  // namespace qib
