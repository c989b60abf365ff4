/*
 * Runs ImGui frames without a window for widget tests. The constructor gives the context the
 * player's fonts and style, fixed display metrics and a mouse that starts off-screen. frame makes
 * that context current, grows the glyph atlas, points the widgets' item log at items_ for the
 * length of one draw, and returns what was logged. The pointer calls only change io state, which
 * takes effect at the next frame, and find and has search the items of the last frame.
 */
#include "tests/support/imgui_harness.h"

#include <gtest/gtest.h>

#include "player/window/fonts.h"
#include "player/window/style.h"

// The harness brings fontconfig into the test process, whose 2.14 loses a
// few hundred bytes while it parses its configuration: LeakSanitizer reads
// this list when the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace qib::test {

// glyphs_ is built from *context_, which works because context_ is declared first and so is
// created before it.
ImGuiHarness::ImGuiHarness(ImVec2 display_size) : context_(ImGui::CreateContext()), glyphs_(*context_) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini or log file names, ImGui writes no files during tests.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    // -FLT_MAX is ImGui's value for no mouse present, so nothing is hovered until move_mouse.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    load_player_fonts(*io.Fonts);
    apply_player_style(ImGui::GetStyle());
}

ImGuiHarness::~ImGuiHarness() {
    // The log pointer is cleared first, so no widget can write into items_ after this harness is
    // gone.
    ui::set_item_log(nullptr);
    ImGui::DestroyContext(context_);
}

const std::vector<ui::LoggedItem>& ImGuiHarness::frame(const std::function<void()>& draw) {
    // Made current again each frame, so several harnesses can alternate in one test.
    ImGui::SetCurrentContext(context_);
    // The atlas grows before NewFrame, while the font texture may still change.
    glyphs_.grow(*ImGui::GetIO().Fonts);
    items_.clear();
    ui::set_item_log(&items_);
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    ui::set_item_log(nullptr);
    return items_;
}

void ImGuiHarness::move_mouse(ImVec2 position) {
    ImGui::GetIO().MousePos = position;
}

void ImGuiHarness::press() {
    ImGui::GetIO().MouseDown[0] = true;
}

void ImGuiHarness::release() {
    ImGui::GetIO().MouseDown[0] = false;
}

// The three frames let ImGui see hover first, then the press and then the release, which is the
// order it needs to report a click.
void ImGuiHarness::click(ImVec2 position, const std::function<void()>& draw) {
    move_mouse(position);
    frame(draw);
    press();
    frame(draw);
    release();
    frame(draw);
}

ui::LoggedItem ImGuiHarness::find(const std::string& kind, const std::string& text) const {
    for (const ui::LoggedItem& item : items_)
        if (item.kind == kind && item.text == text) return item;
    // ADD_FAILURE does not stop the test, so the caller goes on with an empty item.
    ADD_FAILURE() << "no " << kind << " \"" << text << "\" in the frame";
    return {};
}

bool ImGuiHarness::has(const std::string& kind, const std::string& text) const {
    for (const ui::LoggedItem& item : items_)
        if (item.kind == kind && item.text == text) return true;
    return false;
}

ImVec2 centre(const ui::LoggedItem& item) {
    return ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
}

float width(const ui::LoggedItem& item) {
    return item.max.x - item.min.x;
}

float height(const ui::LoggedItem& item) {
    return item.max.y - item.min.y;
}

}  // namespace qib::test
