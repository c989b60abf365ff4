// The window's building blocks on top of ImGui: labels in a given font and
// colour, buttons and sliders drawn in the player's widget look, framed
// sections, rows whose items are centred vertically, and a log of the items
// drawn in a frame for tests.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

namespace qib::ui {

// ---- Item log ----

struct LoggedItem {
    std::string kind;  // "label", "button", "slider", "frame", "area"
    std::string text;  // caption or label text ("" for frames and areas)
    ImVec2 min;
    ImVec2 max;
    ImU32 colour = 0;  // text colour, or fill of a frame or button face
    float font_size = 0;
};

// While set, every widget below appends what it drew to `log`.
void set_item_log(std::vector<LoggedItem>* log);
void log_item(const char* kind, std::string text, ImVec2 min, ImVec2 max, ImU32 colour = 0,
              float font_size = 0);

// ---- Spacing ----

// Adds `amount` of extra space below the last item, on top of the item
// spacing.
void add_space(float amount);

// A separator line across the available width in the outline stroke; it
// takes kSeparatorHeight of height, line included.
void separator();

// ---- Text ----

// The line height of text in `font_size`.
float text_height(int font_size);
ImVec2 text_size(const char* text, int font_size);

// A label at the cursor: one line, never wrapped.
void label(const char* text, int font_size, ImU32 colour);

// A label cut to `max_width`, ending in an ellipsis when it is cut.
void label_clipped(const char* text, int font_size, ImU32 colour, float max_width);

// Shows `text` as a tooltip while the last item is hovered.
void tooltip(const char* text);

// ---- Buttons ----

// A button's own face and caption colours in every state; without them the
// style's greys for idle, hovered and pressed apply.
struct ButtonLook {
    std::optional<ImU32> face;
    std::optional<ImU32> caption;
};

// The size a button takes: the caption with the style's frame padding, at
// least `min_size`.
ImVec2 button_size(const char* caption, ImVec2 min_size = {0, 0}, int font_size = 0);

// A button at the cursor with its caption centred; true in the frame it is
// clicked. `font_size` 0 means the button text style. The caption may
// carry an "##id" suffix, as with ImGui.
bool button(const char* caption, ImVec2 min_size = {0, 0}, const ButtonLook& look = {},
            int font_size = 0);

// A button that fills exactly `box`, its caption centred.
bool button_in_box(const char* caption, ImVec2 box, const ButtonLook& look = {}, int font_size = 0);

// ---- Sliders ----

struct SliderResult {
    bool changed = false;  // the value was set from the pointer in this frame
    bool dragged = false;  // the slider is held in this frame, including the frame of the release
};

// A slider of `size` with no text whose rail is filled from the minimum to
// the handle in the selection fill (ImGuiCol_Header). Pressing anywhere on
// it starts a drag at once; while dragged, and in the frame the button is
// released, the value is the position under the pointer, clamped to the
// range. Vertical sliders have the minimum at the bottom. Colours come
// from the FrameBg slots of the current style (see style.h).
SliderResult slider(const char* id, float& value, float min, float max, ImVec2 size,
                    bool vertical = false);

// ---- Frames ----

struct FrameLook {
    ImU32 fill;
    float left, right, top, bottom;  // inner margin
    bool full_width = false;         // span the available width whatever the content
};

// A framed section: content drawn between these two calls is given a fill,
// an outline of width 2 in the outline colour and an inner margin. Frames
// may nest.
void begin_frame(const FrameLook& look);
void end_frame();

// ---- Rows ----

// A left-to-right row of known height across the available width. Items
// are placed from the left edge rightwards or from the right edge
// leftwards (the first placed on the right is the rightmost), each centred
// vertically; finish() moves the cursor below the row.
class Row {
public:
    explicit Row(float height);
    // Positions the cursor for an item of `size` and moves past it.
    void place_left(ImVec2 size);
    void place_right(ImVec2 size);
    void space_left(float amount) { left_ += amount; }
    void space_right(float amount) { right_ -= amount; }
    // Width left between the items placed on either side.
    float free_width() const { return right_ - left_; }
    float height() const { return height_; }
    void set_spacing(float spacing) { spacing_ = spacing; }
    void finish();

private:
    ImVec2 origin_;
    float width_;
    float height_;
    float left_;
    float right_;
    float spacing_;
};

}  // namespace qib::ui
