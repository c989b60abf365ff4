// Shapes the displays and the playlist rows compute without a GUI toolkit:
// the window layer only hands them to its painter.
#pragma once

#include <cstdint>

namespace qib {

// A colour with a straight (unmultiplied) alpha out of 255.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct PaintPoint {
    float x = 0.0f, y = 0.0f;
    friend bool operator==(const PaintPoint&, const PaintPoint&) = default;
};

// An axis-aligned rectangle in window pixels, y growing downwards.
struct PaintRect {
    float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
    float width() const { return max_x - min_x; }
    float height() const { return max_y - min_y; }
    friend bool operator==(const PaintRect&, const PaintRect&) = default;
};

// A rectangle filled in one colour, square corners, no outline.
struct FilledRect {
    PaintRect rect;
    Rgba colour;
    friend bool operator==(const FilledRect&, const FilledRect&) = default;
};

}  // namespace qib
