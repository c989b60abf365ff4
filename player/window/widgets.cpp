/*
 * Draws the player's widgets straight into ImGui's draw lists, using ImGui's internal item and
 * button behaviour for layout and input but painting every shape itself. Each widget reserves its
 * box with ItemSize and ItemAdd, returns early when the window skips items or the box is clipped,
 * and records what it drew through log_item when a log is set. Frames nest on a static stack of
 * OpenFrame entries, so begin_frame and end_frame must pair up, last opened first closed, within
 * one window. Row places items from both ends of one line and must be finished to move the cursor
 * past it.
 */
#include "player/window/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "player/view/palette.h"
#include "player/window/fonts.h"
#include "player/window/painter.h"
#include "player/window/style.h"

namespace qib::ui {
namespace {

// Null until set_item_log is given a vector; while null, log_item records nothing.
std::vector<LoggedItem>* g_log = nullptr;

// Snapping to whole pixels keeps text and placed items sharp.
ImVec2 floor(ImVec2 v) {
    return ImVec2(std::floor(v.x), std::floor(v.y));
}

// Zero means the default button text size; any other value is used as it is.
int button_font_size(int font_size) {
    return font_size != 0 ? font_size : kButtonTextSize;
}

// Held wins over hovered, so a press dragged off the widget still looks pressed.
WidgetState widget_state(bool hovered, bool held) {
    return held ? WidgetState::pressed : hovered ? WidgetState::hovered : WidgetState::idle;
}

void draw_widget_outline(ImDrawList* draw, const ImRect& rect, WidgetState state, float rounding) {
    // Idle widgets have no outline.
    if (state == WidgetState::idle) return;
    draw->AddRect(rect.Min, rect.Max, colour_in(palette::widget_outline, state), rounding, 0, kWidgetOutline);
}

// The style's slot for a slider handle's fill.
ImGuiCol handle_fill_slot(WidgetState state) {
    switch (state) {
        case WidgetState::idle: return ImGuiCol_FrameBg;
        case WidgetState::hovered: return ImGuiCol_FrameBgHovered;
        case WidgetState::pressed: return ImGuiCol_FrameBgActive;
    }
    return ImGuiCol_FrameBg;
}

// What begin_frame saves for end_frame: the look, the top-left corner, the width available then,
// the window's work and content limits before the margins shrank them, and a splitter that puts
// the fill behind the content.
struct OpenFrame {
    FrameLook look;
    ImVec2 start;
    float full_width = 0;
    float saved_work_max_x = 0;
    float saved_work_max_y = 0;
    float saved_content_max_x = 0;
    float saved_content_max_y = 0;
    ImDrawListSplitter splitter;
};

// Held by unique_ptr, so an OpenFrame itself is never moved when the vector grows.
std::vector<std::unique_ptr<OpenFrame>>& open_frames() {
    static std::vector<std::unique_ptr<OpenFrame>> frames;
    return frames;
}

}  // namespace

void set_item_log(std::vector<LoggedItem>* log) {
    g_log = log;
}

// The text is taken by value and moved into the log; nothing is kept while no log is set.
void log_item(const char* kind, std::string text, ImVec2 min, ImVec2 max, ImU32 colour, float font_size) {
    if (g_log) g_log->push_back({kind, std::move(text), min, max, colour, font_size});
}

// Moves only the vertical cursor, so it adds no item and no line height.
void add_space(float amount) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + amount);
}

void separator() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + ImGui::GetContentRegionAvail().x, pos.y + kSeparatorHeight));
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, 0)) return;
    // Worked: pos.y 100.3 gives floor(103.3) + 0.5 = 103.5, putting the line's centre in the
    // middle of a pixel row.
    const float y = std::floor(pos.y + kSeparatorHeight / 2) + 0.5f;
    window->DrawList->AddLine(ImVec2(bb.Min.x, y), ImVec2(bb.Max.x, y), to_imgui(palette::outline), kSeparatorStroke);
    log_item("separator", "", bb.Min, bb.Max, to_imgui(palette::outline));
}

// A line's height is taken as the font size itself.
float text_height(int font_size) {
    return float(font_size);
}

// Text widths rounded up to whole pixels, as ImGui::CalcTextSize does, so
// items line up on pixel edges.
ImVec2 text_size(const char* text, const char* end, int font_size) {
    const ImVec2 size = player_font(font_size)->CalcTextSizeA(float(font_size), FLT_MAX, 0.0f, text, end);
    return ImVec2(std::ceil(size.x), size.y);
}

ImVec2 text_size(const char* text, int font_size) {
    // FindRenderedTextEnd stops at "##", so an ID suffix is not measured.
    return text_size(text, ImGui::FindRenderedTextEnd(text), font_size);
}

void label(const char* text, int font_size, ImU32 colour) {
    // An unbounded width means the text is never shortened.
    label_clipped(text, font_size, colour, FLT_MAX);
}

void label_clipped(const char* text, int font_size, ImU32 colour, float max_width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImFont* font = player_font(font_size);
    // A label is measured and drawn to its full length; a "##" in it is shown, unlike in buttons.
    const char* end = text + std::strlen(text);
    const ImVec2 size = text_size(text, end, font_size);
    const ImVec2 pos = window->DC.CursorPos;
    // The box is the text's width capped at max_width and never below zero; text 120 wide with
    // max_width 80 gets an 80-wide box and an ellipsis.
    const ImRect bb(pos, ImVec2(pos.x + std::max(0.0f, std::min(size.x, max_width)), pos.y + size.y));
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, 0)) return;
    // RenderTextEllipsis draws with the current font and text colour, so both are pushed for it.
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (size.x <= max_width) {
        window->DrawList->AddText(font, float(font_size), pos, colour, text, end);
    } else {
        ImGui::RenderTextEllipsis(window->DrawList, bb.Min, bb.Max, bb.Max.x, bb.Max.x, text, end, &size);
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
    log_item("label", text, bb.Min, bb.Max, colour, float(font_size));
}

// Attaches to the item drawn just before it, in the body font.
void tooltip(const char* text) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushFont(player_font(kBodyTextSize));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
    ImGui::EndTooltip();
}

// Caption plus FramePadding on each side, at least min_size: a 20 x 14 caption with padding 8, 4
// gives 36 x 22.
ImVec2 button_size(const char* caption, ImVec2 min_size, int font_size) {
    const ImVec2 text = text_size(caption, button_font_size(font_size));
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return ImVec2(std::max(text.x + 2 * padding.x, min_size.x), std::max(text.y + 2 * padding.y, min_size.y));
}

bool button(const char* caption, ImVec2 min_size, const ButtonLook& look, int font_size) {
    return button_in_box(caption, button_size(caption, min_size, font_size), look, font_size);
}

bool button_in_box(const char* caption, ImVec2 size, const ButtonLook& look, int font_size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const int size_px = button_font_size(font_size);
    ImFont* font = player_font(size_px);
    const char* end = ImGui::FindRenderedTextEnd(caption);
    const ImVec2 text = text_size(caption, end, size_px);
    // The ID comes from the whole caption, so two buttons with the same caption in one window need
    // a "##" suffix to differ.
    const ImGuiID id = window->GetID(caption);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(bb, id)) return false;

    bool hovered = false;
    bool held = false;
    const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const WidgetState state = widget_state(hovered, held);
    ImRect face = bb;
    // Hovered and pressed faces grow past the reserved box on every side, while the hit box and
    // caption stay where they were.
    if (state != WidgetState::idle) face.Expand(kWidgetExpansion);
    const float rounding = state == WidgetState::pressed ? kPressedRounding : 0.0f;
    // A ButtonLook colour, when set, overrides the palette's colour for the state.
    const ImU32 fill = look.face.value_or(colour_in(palette::button_face, state));
    const ImU32 caption_colour = look.caption.value_or(colour_in(palette::button_caption, state));
    window->DrawList->AddRectFilled(face.Min, face.Max, fill, rounding);
    draw_widget_outline(window->DrawList, face, state, rounding);
    // The caption is centred in the reserved box, not the grown face, and floored to a pixel.
    const ImVec2 text_pos = floor(ImVec2(bb.Min.x + (size.x - text.x) / 2, bb.Min.y + (size.y - text.y) / 2));
    window->DrawList->AddText(font, float(size_px), text_pos, caption_colour, caption, end);
    // The log gets the caption without any "##" part.
    log_item("button", std::string(caption, end), bb.Min, bb.Max, fill, float(size_px));
    return clicked;
}

SliderResult slider(const char* id_text, float& value, float min, float max, ImVec2 size, bool vertical) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    const ImGuiID id = window->GetID(id_text);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(bb, id)) return {};

    // Held since the last frame: the release frame still reads the pointer,
    // so a seek lands where the button went up.
    const bool was_held = ImGui::GetActiveID() == id;
    bool hovered = false;
    bool held = false;
    // PressedOnClick makes the press land on the first frame of the click, so dragging starts at
    // once.
    ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);

    // The handle's radius is the cross size over 2.5, and the track runs from one radius inside
    // one end to one radius inside the other, so the handle stays in the box; a vertical slider's
    // minimum is at the bottom.
    const float cross = vertical ? size.x : size.y;
    const float radius = cross / 2.5f;
    const float start = vertical ? bb.Max.y - radius : bb.Min.x + radius;
    // At least one pixel, so the pointer's fraction never divides by zero.
    const float length = std::max((vertical ? size.y : size.x) - 2 * radius, 1.0f);
    const float range = max - min;

    SliderResult result;
    result.dragged = held || was_held;
    if (result.dragged) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // Worked: a horizontal box from x 0 to 100 and 20 tall gives radius 8, start 8 and length
        // 84; the pointer at x 50 gives t = 0.5, the middle of the range.
        const float t = std::clamp(vertical ? (start - mouse.y) / length : (mouse.x - start) / length, 0.0f, 1.0f);
        const float from_pointer = min + t * range;
        // Changed only when the pointer's value differs from the old one exactly.
        result.changed = from_pointer != value;
        value = from_pointer;
    }
    // Clamped every frame, so a value set outside the range elsewhere is brought back into it.
    value = std::clamp(value, min, max);

    // An empty or reversed range puts the handle at the start.
    const float t = range > 0 ? (value - min) / range : 0.0f;
    const float handle = vertical ? start - t * length : start + t * length;
    // Half the rail's thickness: cross / 8 rounded, at least 2, so the rail is at least 4 pixels
    // thick.
    const float rail = std::max(std::round(cross / 8), 2.0f);
    const float middle = vertical ? (bb.Min.x + bb.Max.x) / 2 : (bb.Min.y + bb.Max.y) / 2;
    ImDrawList* draw = window->DrawList;
    if (vertical) {
        draw->AddRectFilled(ImVec2(middle - rail, bb.Min.y), ImVec2(middle + rail, bb.Max.y),
                            ImGui::GetColorU32(ImGuiCol_FrameBg));
        // The filled part runs from the minimum end, the bottom, up to the handle.
        draw->AddRectFilled(ImVec2(middle - rail, handle), ImVec2(middle + rail, bb.Max.y),
                            ImGui::GetColorU32(ImGuiCol_Header));
    } else {
        draw->AddRectFilled(ImVec2(bb.Min.x, middle - rail), ImVec2(bb.Max.x, middle + rail),
                            ImGui::GetColorU32(ImGuiCol_FrameBg));
        draw->AddRectFilled(ImVec2(bb.Min.x, middle - rail), ImVec2(handle, middle + rail),
                            ImGui::GetColorU32(ImGuiCol_Header));
    }
    const WidgetState state = widget_state(hovered, result.dragged);
    const ImVec2 centre = vertical ? ImVec2(middle, handle) : ImVec2(handle, middle);
    const float handle_radius = radius + (state != WidgetState::idle ? kWidgetExpansion : 0.0f);
    // The fill comes from the style's slots, so a PushStyleColor on them recolours the handle.
    const ImU32 handle_fill = ImGui::GetColorU32(handle_fill_slot(state));
    draw->AddCircleFilled(centre, handle_radius, handle_fill);
    if (state != WidgetState::idle)
        draw->AddCircle(centre, handle_radius, colour_in(palette::widget_outline, state), 0, kWidgetOutline);
    log_item("slider", id_text, bb.Min, bb.Max, handle_fill);
    return result;
}

// Opens a framed box: content goes into draw channel 1 while end_frame paints the fill and border
// into channel 0, behind it, once the content's size is known.
void begin_frame(const FrameLook& look) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    auto frame = std::make_unique<OpenFrame>();
    frame->look = look;
    frame->start = window->DC.CursorPos;
    frame->full_width = ImGui::GetContentRegionAvail().x;
    frame->saved_work_max_x = window->WorkRect.Max.x;
    frame->saved_work_max_y = window->WorkRect.Max.y;
    frame->saved_content_max_x = window->ContentRegionRect.Max.x;
    frame->saved_content_max_y = window->ContentRegionRect.Max.y;
    // The content sees the room inside the margins as its available space.
    window->WorkRect.Max.x -= look.right;
    window->ContentRegionRect.Max.x -= look.right;
    window->WorkRect.Max.y -= look.bottom;
    window->ContentRegionRect.Max.y -= look.bottom;
    frame->splitter.Split(window->DrawList, 2);
    frame->splitter.SetCurrentChannel(window->DrawList, 1);
    // The content starts inside the left and top margins.
    ImGui::SetCursorScreenPos(ImVec2(frame->start.x + look.left, frame->start.y + look.top));
    ImGui::BeginGroup();
    open_frames().push_back(std::move(frame));
}

void end_frame() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The frame opened last is closed, which is what lets frames nest.
    std::unique_ptr<OpenFrame> frame = std::move(open_frames().back());
    open_frames().pop_back();
    ImGui::EndGroup();
    const FrameLook& look = frame->look;
    // The group's corner plus the right and bottom margins gives the box's corner; full_width
    // widens it to the width available when the frame began.
    ImVec2 max = ImGui::GetItemRectMax();
    max.x += look.right;
    max.y += look.bottom;
    if (look.full_width) max.x = frame->start.x + frame->full_width;
    // The window's limits are restored before anything after the frame is laid out.
    window->WorkRect.Max.x = frame->saved_work_max_x;
    window->WorkRect.Max.y = frame->saved_work_max_y;
    window->ContentRegionRect.Max.x = frame->saved_content_max_x;
    window->ContentRegionRect.Max.y = frame->saved_content_max_y;

    frame->splitter.SetCurrentChannel(window->DrawList, 0);
    window->DrawList->AddRectFilled(frame->start, max, look.fill);
    // A 2-pixel border drawn over the fill but still under the content.
    window->DrawList->AddRect(frame->start, max, to_imgui(palette::outline), 0.0f, 0, 2.0f);
    // Merging draws channel 0 before channel 1, so the content ends up on top.
    frame->splitter.Merge(window->DrawList);

    // Going back to the start and adding a Dummy the size of the box makes the whole box one item,
    // so the cursor moves below it, margins included.
    ImGui::SetCursorScreenPos(frame->start);
    ImGui::Dummy(ImVec2(max.x - frame->start.x, max.y - frame->start.y));
    log_item("frame", "", frame->start, max, look.fill);
}

// Takes the cursor and the available width at construction; items placed from the left and the
// right close in on each other from both ends.
Row::Row(float height)
    : origin_(ImGui::GetCursorScreenPos()),
      width_(ImGui::GetContentRegionAvail().x),
      height_(height),
      left_(origin_.x),
      right_(origin_.x + width_),
      spacing_(ImGui::GetStyle().ItemSpacing.x) {}

// Each item is centred vertically in the row and floored; the left edge then moves past it and one
// spacing.
void Row::place_left(ImVec2 size) {
    ImGui::SetCursorScreenPos(floor(ImVec2(left_, origin_.y + (height_ - size.y) / 2)));
    left_ += size.x + spacing_;
}

// The right edge moves in by the item's width first, so the item ends where the spacing of the
// previous right-hand item began.
void Row::place_right(ImVec2 size) {
    right_ -= size.x;
    ImGui::SetCursorScreenPos(floor(ImVec2(right_, origin_.y + (height_ - size.y) / 2)));
    right_ -= spacing_;
}

// A Dummy the size of the whole row at its origin moves the next item below the row, wherever the
// last placed cursor was.
void Row::finish() {
    ImGui::SetCursorScreenPos(origin_);
    ImGui::Dummy(ImVec2(width_, height_));
}

}  // namespace qib::ui
