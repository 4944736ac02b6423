/*
 * Each drawing override hands its coordinates and colour to add, which appends a Shape in call
 * order, and then sets the extra fields its kind needs. Nothing is culled or merged: a clip is
 * only a PushClip or PopClip record between its neighbours, so a reader must follow those to know
 * what was clipped. Measuring text leaves no record. No method here empties the list, so
 * successive frames pile up until the holder clears it.
 */
#pragma once
// A Painter that keeps every call as a plain record: what tests look at
// instead of pixels. Text is measured with a fixed advance per code point.
#include <string>
#include <utility>
#include <vector>

#include "gui/painter.h"

namespace vantorium::editor {

enum class ShapeKind : std::uint8_t {
    FillRect, StrokeRect, FillCircle, StrokeCircle, Line, Polyline, FillConvex, Bezier, Text, Image, PushClip, PopClip
};

// One record serves every kind, so read kind first: it decides what points, size and thickness
// mean. Fields that a call does not set keep these defaults.
struct Shape {
    ShapeKind kind{};
    std::vector<Vec2> points;  // corners, centre, ends, control points or outline
    Colour colour;
    float size = 0.0f;       // rounding, radius or text size
    float thickness = 0.0f;  // stroke width, or the wrap width of a text
    bool closed = false;
    TextWeight weight = TextWeight::Regular;
    std::string text;
    TextureId texture = 0;
};

class RecordingPainter final : public Painter {
public:
    // Advance of one code point in units of the text size.
    static constexpr float ADVANCE = 0.5f;

    std::vector<Shape> shapes;

    void fill_rect(Vec2 min, Vec2 max, Colour c, float rounding) override {
        Shape& s = add(ShapeKind::FillRect, {min, max}, c);
        s.size = rounding;
    }
    void stroke_rect(Vec2 min, Vec2 max, Colour c, float rounding, float thickness) override {
        Shape& s = add(ShapeKind::StrokeRect, {min, max}, c);
        s.size = rounding;
        s.thickness = thickness;
    }
    void fill_circle(Vec2 centre, float radius, Colour c) override {
        add(ShapeKind::FillCircle, {centre}, c).size = radius;
    }
    void stroke_circle(Vec2 centre, float radius, Colour c, float thickness) override {
        Shape& s = add(ShapeKind::StrokeCircle, {centre}, c);
        s.size = radius;
        s.thickness = thickness;
    }
    void line(Vec2 a, Vec2 b, Colour c, float thickness) override {
        add(ShapeKind::Line, {a, b}, c).thickness = thickness;
    }
    void polyline(std::span<const Vec2> points, Colour c, float thickness, bool closed) override {
        // The span only views the caller's points, so they are copied for the record to outlive
        // the call.
        Shape& s = add(ShapeKind::Polyline, {points.begin(), points.end()}, c);
        s.thickness = thickness;
        s.closed = closed;
    }
    void fill_convex(std::span<const Vec2> points, Colour c) override {
        add(ShapeKind::FillConvex, {points.begin(), points.end()}, c);
    }
    void bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Colour c, float thickness) override {
        add(ShapeKind::Bezier, {p0, p1, p2, p3}, c).thickness = thickness;
    }
    void text(Vec2 at, std::string_view text, float size, Colour c, TextWeight weight, float wrap_width) override {
        Shape& s = add(ShapeKind::Text, {at}, c);
        s.size = size;
        // The wrap width is kept as given; the text itself is stored unbroken.
        s.thickness = wrap_width;
        s.weight = weight;
        s.text = std::string(text);
    }
    // Weight and wrap width are ignored, so the height is one line however long the text is.
    Vec2 text_size(std::string_view text, float size, TextWeight, float) override {
        float n = 0.0f;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, which counts code
        // points instead of bytes. A two-byte letter followed by "n" counts 2, so at size 12 the
        // width is 2 * 0.5 * 12 = 12.
        for (unsigned char ch : text) n += (ch & 0xC0) != 0x80 ? 1.0f : 0.0f;
        return {n * ADVANCE * size, size};
    }
    void image(TextureId texture, Vec2 min, Vec2 max, Vec2 uv_min, Vec2 uv_max, Colour tint) override {
        // Points 2 and 3 are texture coordinates, not positions.
        add(ShapeKind::Image, {min, max, uv_min, uv_max}, tint).texture = texture;
    }
    void push_clip(Vec2 min, Vec2 max) override { add(ShapeKind::PushClip, {min, max}, TRANSPARENT); }
    void pop_clip() override { add(ShapeKind::PopClip, {}, TRANSPARENT); }

private:
    // The returned reference points into shapes and the next add may reallocate it, so callers
    // finish their fields before recording anything else.
    Shape& add(ShapeKind kind, std::vector<Vec2> points, Colour c) {
        Shape& s = shapes.emplace_back();
        s.kind = kind;
        s.points = std::move(points);
        s.colour = c;
        return s;
    }
};

}  // namespace vantorium::editor
