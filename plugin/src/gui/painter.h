#pragma once
// Everything the editor draws goes through a Painter: one implementation adds
// shapes to the GUI toolkit's draw lists, another records them for tests.
// Colours arrive premultiplied; positions are screen points.
#include <cstdint>
#include <span>
#include <string_view>

#include "look/colour.h"
#include "look/vec2.h"

namespace vantorium::editor {

// A texture the toolkit's renderer knows; 0 is no texture.
using TextureId = std::uintptr_t;

enum class TextWeight : std::uint8_t { Regular, Bold };

class Painter {
public:
    virtual ~Painter() = default;

    virtual void fill_rect(Vec2 min, Vec2 max, Colour c, float rounding) = 0;
    virtual void stroke_rect(Vec2 min, Vec2 max, Colour c, float rounding, float thickness) = 0;
    virtual void fill_circle(Vec2 centre, float radius, Colour c) = 0;
    virtual void stroke_circle(Vec2 centre, float radius, Colour c, float thickness) = 0;
    virtual void line(Vec2 a, Vec2 b, Colour c, float thickness) = 0;
    virtual void polyline(std::span<const Vec2> points, Colour c, float thickness, bool closed) = 0;
    // Points in order around a convex outline.
    virtual void fill_convex(std::span<const Vec2> points, Colour c) = 0;
    virtual void bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Colour c, float thickness) = 0;
    // Text whose top-left corner is at `at`; wrap_width > 0 breaks lines there.
    virtual void text(Vec2 at, std::string_view text, float size, Colour c, TextWeight weight,
                      float wrap_width) = 0;
    // Width and height of a text as text() would draw it.
    virtual Vec2 text_size(std::string_view text, float size, TextWeight weight, float wrap_width) = 0;
    virtual void image(TextureId texture, Vec2 min, Vec2 max, Vec2 uv_min, Vec2 uv_max, Colour tint) = 0;
    // Shapes after this are clipped to the rectangle (intersected with the current clip).
    virtual void push_clip(Vec2 min, Vec2 max) = 0;
    virtual void pop_clip() = 0;
};

}  // namespace vantorium::editor
