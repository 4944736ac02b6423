#pragma once
// The Painter on ImGui's draw lists: every shape goes to one draw list (a
// window's, or the foreground list for overlays), text in the embedded fonts.
#include <array>

#include "gui/painter.h"

struct ImDrawList;
struct ImFontAtlasCustomRect;
struct ImVec2;

namespace vantorium::editor {

// The straight-alpha bytes ImGui blends with (R, G, B, A from the low byte
// up), from a premultiplied colour: each colour byte divided by the alpha,
// rounded, at most 255; a transparent colour stays 0.
std::uint32_t straight_alpha(Colour c) noexcept;

class ImGuiPainter final : public Painter {
public:
    explicit ImGuiPainter(ImDrawList& list) noexcept : list_(list) {}
    // Pops the clip rectangles left pushed, so the list's own stack stays balanced.
    ~ImGuiPainter() override;
    ImGuiPainter(const ImGuiPainter&) = delete;
    ImGuiPainter& operator=(const ImGuiPainter&) = delete;

    void fill_rect(Vec2 min, Vec2 max, Colour c, float rounding) override;
    void stroke_rect(Vec2 min, Vec2 max, Colour c, float rounding, float thickness) override;
    void fill_circle(Vec2 centre, float radius, Colour c) override;
    void stroke_circle(Vec2 centre, float radius, Colour c, float thickness) override;
    void line(Vec2 a, Vec2 b, Colour c, float thickness) override;
    void polyline(std::span<const Vec2> points, Colour c, float thickness, bool closed) override;
    void fill_convex(std::span<const Vec2> points, Colour c) override;
    void bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Colour c, float thickness) override;
    void text(Vec2 at, std::string_view text, float size, Colour c, TextWeight weight, float wrap_width) override;
    Vec2 text_size(std::string_view text, float size, TextWeight weight, float wrap_width) override;
    void image(TextureId texture, Vec2 min, Vec2 max, Vec2 uv_min, Vec2 uv_max, Colour tint) override;
    void push_clip(Vec2 min, Vec2 max) override;
    void pop_clip() override;

private:
    // Whether a shape of that many points or bytes still fits the list.
    bool room_for(std::size_t items) const noexcept;
    // A circle up to 12 pixels in radius as one triangle round a baked disc; false when it
    // is larger or the atlas has no discs.
    bool small_disc(Vec2 centre, float radius, std::uint32_t colour);
    // Where the list stood before and after one shape, so that the shape can
    // be taken off again while it is still the last thing on the list.
    struct Shape {
        int vertices_before = 0, indices_before = 0, vertices_after = 0, indices_after = 0, commands = 0;
        unsigned current_index_before = 0, vertex_offset = 0;
    };
    Shape shape_begins() const noexcept;
    void shape_ends(Shape& shape) const noexcept;
    // Nothing has reached the list since, nor did the shape start a command.
    bool still_last(const Shape& shape) const noexcept;
    void take_off(const Shape& shape);

    // An open line or curve up to 16 pixels wide as one strip across the
    // atlas's stroke profile nearest in width (two triangles a segment, where
    // ImGui's anti-aliased thick stroke takes six); false when it is wider or
    // the atlas has no profiles.
    bool stroke_strip(std::span<const ImVec2> points, std::uint32_t colour, float thickness);
    // The atlas's baked rectangle `rect` if it is there at that size; null
    // when not, or when the list does not draw with the atlas.
    const ImFontAtlasCustomRect* baked(int rect, int width, int height) const noexcept;
    // Two vertices a point, half the profile's width each side of the path, across the profile.
    void strip(std::span<const ImVec2> points, std::uint32_t colour, const ImFontAtlasCustomRect& profile);
    // A cable drawn over the same curve as the shadow just before it: both
    // as one strip across a cable profile. False when the two are not a
    // cable's shadow and body as the look draws them.
    bool cable_over_shadow(const std::array<Vec2, 4>& curve, std::span<const ImVec2> points, Colour c,
                           float thickness);
    // When an opaque closed outline at least the fringe wide follows a convex
    // fill over the same points, it covers the fill's anti-aliased edge: the
    // fill, still the last thing on the list, is drawn again without its
    // fringe (a quarter of the triangles, half the vertices).
    bool covers_last_fill(std::span<const Vec2> points, Colour c, float thickness, bool closed) const noexcept;
    void fill_without_fringe();
    // A covered fill and its outline, all within a pixel and a half of their
    // centre, as one disc; false when the polygon is larger.
    bool tiny_outline(std::span<const Vec2> points, std::uint32_t colour, float thickness);

    // The last convex fill of a few points.
    struct LastFill {
        static constexpr std::size_t MAX_POINTS = 8;
        std::array<Vec2, MAX_POINTS> points{};
        std::size_t count = 0;
        std::uint32_t colour = 0;
        Shape shape;
    };
    // The last Bézier curve drawn as a strip.
    struct LastStroke {
        bool valid = false;
        std::array<Vec2, 4> curve{};
        float pixels = 0.0f;
        std::uint32_t colour = 0;
        Shape shape;
    };

    ImDrawList& list_;
    int clip_depth_ = 0;
    LastFill last_fill_;
    LastStroke last_stroke_;
};

}  // namespace vantorium::editor
