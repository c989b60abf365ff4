// ImGui without a window: a context with the player's style and built font
// atlas, a fixed display size and frames driven by hand, with the items each
// frame drew (from the widgets' item log) and simple pointer input.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "player/window/extra_glyphs.h"
#include "player/window/widgets.h"

namespace qib::test {

class ImGuiHarness {
public:
    explicit ImGuiHarness(ImVec2 display_size = {340, 520});
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    // Runs one frame of `draw` (between NewFrame and Render) with the input
    // set so far, after adding to the atlas the characters that texts of
    // earlier frames lacked, as the window does; returns what the widgets
    // logged during it.
    const std::vector<ui::LoggedItem>& frame(const std::function<void()>& draw);

    // Pointer input for the following frames.
    void move_mouse(ImVec2 position);
    void press();
    void release();
    // Moves to `position`, presses and releases in three frames of `draw`.
    void click(ImVec2 position, const std::function<void()>& draw);

    // Items of the last frame.
    const std::vector<ui::LoggedItem>& items() const { return items_; }
    ExtraGlyphs& glyphs() { return glyphs_; }
    // The first item of the last frame with this kind and text; fails the
    // test (and returns an empty item) when there is none.
    ui::LoggedItem find(const std::string& kind, const std::string& text) const;
    bool has(const std::string& kind, const std::string& text) const;

private:
    ImGuiContext* context_;
    ExtraGlyphs glyphs_;
    std::vector<ui::LoggedItem> items_;
};

// A colour packed as the item log reports it.
constexpr ImU32 rgb(int r, int g, int b, int a = 255) {
    return IM_COL32(r, g, b, a);
}

ImVec2 centre(const ui::LoggedItem& item);
float width(const ui::LoggedItem& item);
float height(const ui::LoggedItem& item);

}  // namespace qib::test
