// Shapes onto an ImGui draw list. ImGui blends straight alpha, the editor
// hands over premultiplied colours: the conversion happens here, once.
#include "gui/imgui_painter.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "gui/fonts.h"
#include "gui/ui.h"
#include "look/knob_cable.h"

namespace vantorium::editor {

namespace {

ImVec2 im(Vec2 v) noexcept { return {v.x, v.y}; }

std::uint8_t unpremultiply(std::uint8_t byte, std::uint8_t alpha) noexcept {
    const unsigned v = (unsigned{byte} * 255u + alpha / 2u) / alpha;
    return static_cast<std::uint8_t>(std::min(v, 255u));
}

// ImDrawList takes a mutable array; the points are few.
std::vector<ImVec2> im_points(std::span<const Vec2> points) {
    std::vector<ImVec2> out;
    out.reserve(points.size());
    for (Vec2 p : points) out.push_back(im(p));
    return out;
}

// With 16-bit indices a draw list holds at most 65536 vertices unless the
// renderer can offset them (OpenGL 3.2 and later); past that ImGui asserts,
// which would end the host. Without the offset, shapes that might not fit are
// left out: a very full rack loses detail instead of the host.
constexpr unsigned MAX_VERTICES = 1u << 16;
// More than one ordinary shape adds (a large anti-aliased circle: about 1100).
constexpr unsigned SHAPE_HEADROOM = 4096;
// Anti-aliased thick strokes and glyph quads, per point or byte.
constexpr unsigned VERTICES_PER_ITEM = 8;
// A filled polygon with its outline, no corner further than this many pixels
// from its centre, is a blob a few pixels across: one baked disc out to the
// outline's outer edge draws it.
constexpr float TINY_OUTLINE_REACH = 1.5f;

}  // namespace

bool ImGuiPainter::room_for(std::size_t items) const noexcept {
    if (ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) return true;
    const std::size_t needed = SHAPE_HEADROOM + items * VERTICES_PER_ITEM;
    return list_._VtxCurrentIdx + needed < MAX_VERTICES;
}

std::uint32_t straight_alpha(Colour c) noexcept {
    if (c.a == 0) return 0;
    const Colour s{unpremultiply(c.r, c.a), unpremultiply(c.g, c.a), unpremultiply(c.b, c.a), c.a};
    // ImGui's IM_COL32 packs R in the low byte, as Colour::packed does.
    return s.packed();
}

void ImGuiPainter::fill_rect(Vec2 min, Vec2 max, Colour c, float rounding) {
    if (!room_for(0)) return;
    list_.AddRectFilled(im(min), im(max), straight_alpha(c), rounding);
}

void ImGuiPainter::stroke_rect(Vec2 min, Vec2 max, Colour c, float rounding, float thickness) {
    if (!room_for(0)) return;
    list_.AddRect(im(min), im(max), straight_alpha(c), rounding, 0, thickness);
}

bool ImGuiPainter::small_disc(Vec2 centre, float radius, std::uint32_t colour) {
    const ImGuiIO& io = ImGui::GetIO();
    const float pixels_per_point = io.DisplayFramebufferScale.x;
    const float pixels = radius * pixels_per_point;
    if (!(pixels > 0.0f) || pixels > SMALL_DISC_MAX_RADIUS + 0.5f * SMALL_DISC_STEP) return false;
    const int index = std::clamp(round_cast<int>(pixels / SMALL_DISC_STEP) - 1, 0, SMALL_DISC_COUNT - 1);
    const int side = small_disc_side(index);
    const ImFontAtlasCustomRect* rect = baked(index, side, side);
    if (!rect) return false;
    if ((colour & IM_COL32_A_MASK) == 0) return true;
    ImVec2 uv_min, uv_max;
    io.Fonts->CalcCustomRectUV(rect, &uv_min, &uv_max);
    // Texels one to one with pixels; a radius between two discs' is drawn at the nearest.
    const float inset = small_disc_inset(index) / pixels_per_point;
    const float far = static_cast<float>(side) / pixels_per_point - inset;
    // Read after reserving: reserving may start a new vertex offset.
    list_.PrimReserve(3, 3);
    const auto first = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
    for (int i = 0; i < 3; ++i) list_.PrimWriteIdx(static_cast<ImDrawIdx>(first + i));
    list_.PrimWriteVtx({centre.x - inset, centre.y - inset}, uv_min, colour);
    list_.PrimWriteVtx({centre.x + far, centre.y - inset}, {uv_max.x, uv_min.y}, colour);
    list_.PrimWriteVtx({centre.x - inset, centre.y + far}, {uv_min.x, uv_max.y}, colour);
    return true;
}

void ImGuiPainter::fill_circle(Vec2 centre, float radius, Colour c) {
    if (!room_for(0)) return;
    if (small_disc(centre, radius, straight_alpha(c))) return;
    list_.AddCircleFilled(im(centre), radius, straight_alpha(c));
}

void ImGuiPainter::stroke_circle(Vec2 centre, float radius, Colour c, float thickness) {
    if (!room_for(0)) return;
    list_.AddCircle(im(centre), radius, straight_alpha(c), 0, thickness);
}

const ImFontAtlasCustomRect* ImGuiPainter::baked(int rect, int width, int height) const noexcept {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The baked shapes are in the atlas only while the list draws with it.
    if (!atlas.IsBuilt() || list_._CmdHeader.TextureId != atlas.TexID) return nullptr;
    return baked_rect(atlas, rect, width, height);
}

bool ImGuiPainter::stroke_strip(std::span<const ImVec2> points, std::uint32_t colour, float thickness) {
    const float pixels_per_point = ImGui::GetIO().DisplayFramebufferScale.x;
    // Like ImGui, no anti-aliased stroke thinner than a pixel.
    const int index = stroke_profile_index(std::max(thickness * pixels_per_point, 1.0f));
    if (index < 0 || points.size() < 2 || !(list_.Flags & ImDrawListFlags_AntiAliasedLines)) return false;
    const ImFontAtlasCustomRect* rect = baked(stroke_profile_rect(index), stroke_profile_length(index), 1);
    if (!rect) return false;
    if ((colour & IM_COL32_A_MASK) == 0) return true;
    strip(points, colour, *rect);
    return true;
}

void ImGuiPainter::strip(std::span<const ImVec2> points, std::uint32_t colour, const ImFontAtlasCustomRect& profile) {
    const ImGuiIO& io = ImGui::GetIO();
    ImVec2 uv_min, uv_max;
    io.Fonts->CalcCustomRectUV(&profile, &uv_min, &uv_max);
    // The profile's pixels one to one with the screen's across the strip.
    const float half = 0.5f * static_cast<float>(profile.Width / STROKE_PROFILE_TEXELS) / io.DisplayFramebufferScale.x;
    const float v = 0.5f * (uv_min.y + uv_max.y);
    const std::size_t n = points.size();
    // Read after reserving: reserving may start a new vertex offset.
    list_.PrimReserve(static_cast<int>(6 * (n - 1)), static_cast<int>(2 * n));
    const unsigned first = list_._VtxCurrentIdx;
    ImVec2 before{0.0f, 0.0f};  // the unit normal of the segment before a point
    for (std::size_t i = 0; i < n; ++i) {
        ImVec2 after = before;
        if (i + 1 < n) {
            const float dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
            const float length = std::sqrt(dx * dx + dy * dy);
            after = length > 0.0f ? ImVec2(dy / length, -dx / length) : ImVec2(0.0f, 0.0f);
        }
        if (i == 0) before = after;
        // The mitred normal: the two segments' mean over its length squared,
        // its length at most ten (as ImGui limits sharp joins).
        ImVec2 m{0.5f * (before.x + after.x), 0.5f * (before.y + after.y)};
        if (const float d2 = m.x * m.x + m.y * m.y; d2 > 1e-6f) {
            const float scale = std::min(1.0f / d2, 100.0f);
            m = {m.x * scale, m.y * scale};
        }
        list_.PrimWriteVtx({points[i].x + half * m.x, points[i].y + half * m.y}, {uv_min.x, v}, colour);
        list_.PrimWriteVtx({points[i].x - half * m.x, points[i].y - half * m.y}, {uv_max.x, v}, colour);
        before = after;
    }
    for (std::size_t s = 0; s + 1 < n; ++s) {
        const auto a = static_cast<ImDrawIdx>(first + 2 * s);
        for (const unsigned k : {0u, 2u, 3u, 0u, 3u, 1u}) list_.PrimWriteIdx(static_cast<ImDrawIdx>(a + k));
    }
}

bool ImGuiPainter::cable_over_shadow(const std::array<Vec2, 4>& curve, std::span<const ImVec2> points, Colour c,
                                     float thickness) {
    const LastStroke& shadow = last_stroke_;
    if (!shadow.valid || !still_last(shadow.shape) || ImGui::GetIO().DisplayFramebufferScale.x != 1.0f) return false;
    if (curve != shadow.curve) return false;
    if (shadow.colour != IM_COL32(0, 0, 0, CABLE_SHADOW_ALPHA)) return false;
    const float pixels = std::max(thickness, 1.0f);
    if (!(std::fabs(shadow.pixels - pixels - CABLE_SHADOW_EXTRA) < 0.01f)) return false;
    const int variant = c.a == CABLE_ALPHA ? 0 : c.a == 255 ? 1 : -1;
    const int index = stroke_profile_index(pixels);
    if (variant < 0 || index < 0) return false;
    const ImFontAtlasCustomRect* rect = baked(cable_profile_rect(variant, index), cable_profile_length(index), 1);
    if (!rect) return false;
    take_off(shadow.shape);
    last_stroke_.valid = false;
    // The profile carries both layers' coverage: the cable's colour goes opaque.
    strip(points, straight_alpha(c) | IM_COL32_A_MASK, *rect);
    return true;
}

void ImGuiPainter::line(Vec2 a, Vec2 b, Colour c, float thickness) {
    if (!room_for(0)) return;
    // ImGui's own line moves both ends half a pixel, so that a line along
    // whole coordinates covers one row of pixels.
    const ImVec2 ends[] = {{a.x + 0.5f, a.y + 0.5f}, {b.x + 0.5f, b.y + 0.5f}};
    if (stroke_strip(ends, straight_alpha(c), thickness)) return;
    list_.AddLine(im(a), im(b), straight_alpha(c), thickness);
}

void ImGuiPainter::polyline(std::span<const Vec2> points, Colour c, float thickness, bool closed) {
    if (!room_for(points.size())) return;
    if (points.size() < 2) return;
    if (covers_last_fill(points, c, thickness, closed)) {
        take_off(last_fill_.shape);
        if (tiny_outline(points, straight_alpha(c), thickness)) {
            last_fill_.count = 0;
            return;
        }
        fill_without_fringe();
    }
    const std::vector<ImVec2> p = im_points(points);
    list_.AddPolyline(p.data(), static_cast<int>(p.size()), straight_alpha(c), closed ? ImDrawFlags_Closed : 0,
                      thickness);
}

void ImGuiPainter::fill_convex(std::span<const Vec2> points, Colour c) {
    if (!room_for(points.size())) return;
    if (points.size() < 3) return;
    const std::vector<ImVec2> p = im_points(points);
    LastFill& f = last_fill_;
    f.count = 0;
    const bool fringe = (list_.Flags & ImDrawListFlags_AntiAliasedFill) != 0;
    if (fringe && points.size() <= f.points.size()) {
        std::copy(points.begin(), points.end(), f.points.begin());
        f.count = points.size();
    }
    f.shape = shape_begins();
    f.colour = straight_alpha(c);
    list_.AddConvexPolyFilled(p.data(), static_cast<int>(p.size()), f.colour);
    shape_ends(f.shape);
}

ImGuiPainter::Shape ImGuiPainter::shape_begins() const noexcept {
    return {.vertices_before = list_.VtxBuffer.Size,
            .indices_before = list_.IdxBuffer.Size,
            .commands = list_.CmdBuffer.Size,
            .current_index_before = list_._VtxCurrentIdx,
            .vertex_offset = list_._CmdHeader.VtxOffset};
}

void ImGuiPainter::shape_ends(Shape& shape) const noexcept {
    shape.vertices_after = list_.VtxBuffer.Size;
    shape.indices_after = list_.IdxBuffer.Size;
}

bool ImGuiPainter::still_last(const Shape& f) const noexcept {
    return list_.VtxBuffer.Size == f.vertices_after && list_.IdxBuffer.Size == f.indices_after &&
           list_.CmdBuffer.Size == f.commands && list_._CmdHeader.VtxOffset == f.vertex_offset &&
           f.indices_after != f.indices_before &&
           list_.CmdBuffer.back().ElemCount >= static_cast<unsigned>(f.indices_after - f.indices_before);
}

void ImGuiPainter::take_off(const Shape& f) {
    list_.CmdBuffer.back().ElemCount -= static_cast<unsigned>(f.indices_after - f.indices_before);
    list_.VtxBuffer.shrink(f.vertices_before);
    list_.IdxBuffer.shrink(f.indices_before);
    list_._VtxWritePtr = list_.VtxBuffer.Data + f.vertices_before;
    list_._IdxWritePtr = list_.IdxBuffer.Data + f.indices_before;
    list_._VtxCurrentIdx = f.current_index_before;
}

bool ImGuiPainter::covers_last_fill(std::span<const Vec2> points, Colour c, float thickness,
                                    bool closed) const noexcept {
    const LastFill& f = last_fill_;
    if (f.count == 0 || !closed || c.a != 255 || !(thickness >= list_._FringeScale)) return false;
    if (!still_last(f.shape)) return false;
    return std::ranges::equal(points, std::span(f.points.data(), f.count));
}

bool ImGuiPainter::tiny_outline(std::span<const Vec2> points, std::uint32_t colour, float thickness) {
    Vec2 centre{0.0f, 0.0f};
    for (Vec2 p : points) centre = centre + p;
    centre = (1.0f / static_cast<float>(points.size())) * centre;
    float reach = 0.0f;
    for (Vec2 p : points) reach = std::max(reach, std::hypot(p.x - centre.x, p.y - centre.y));
    if (reach * ImGui::GetIO().DisplayFramebufferScale.x > TINY_OUTLINE_REACH) return false;
    return small_disc(centre, reach + 0.5f * thickness, colour);
}

void ImGuiPainter::fill_without_fringe() {
    LastFill& f = last_fill_;
    std::array<ImVec2, LastFill::MAX_POINTS> p;
    for (std::size_t i = 0; i < f.count; ++i) p[i] = im(f.points[i]);
    const ImDrawListFlags flags = list_.Flags;
    list_.Flags &= ~ImDrawListFlags_AntiAliasedFill;
    list_.AddConvexPolyFilled(p.data(), static_cast<int>(f.count), f.colour);
    list_.Flags = flags;
    f.count = 0;
}

void ImGuiPainter::bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Colour c, float thickness) {
    if (!room_for(0)) return;
    // ImGui flattens the curve onto its path, as its own Bézier stroke does.
    list_.PathLineTo(im(p0));
    list_.PathBezierCubicCurveTo(im(p1), im(p2), im(p3));
    const ImVector<ImVec2>& path = list_._Path;
    const std::span<const ImVec2> points(path.Data, static_cast<std::size_t>(path.Size));
    const std::array<Vec2, 4> curve{p0, p1, p2, p3};
    if (cable_over_shadow(curve, points, c, thickness)) {
        list_.PathClear();
        return;
    }
    LastStroke stroke{.valid = false, .curve = curve, .pixels = thickness * ImGui::GetIO().DisplayFramebufferScale.x,
                      .colour = straight_alpha(c), .shape = shape_begins()};
    stroke.valid = stroke_strip(points, stroke.colour, thickness);
    if (!stroke.valid) list_.AddPolyline(path.Data, path.Size, stroke.colour, 0, thickness);
    list_.PathClear();
    shape_ends(stroke.shape);
    last_stroke_ = stroke;
}

void ImGuiPainter::text(Vec2 at, std::string_view text, float size, Colour c, TextWeight weight, float wrap_width) {
    if (!room_for(text.size())) return;
    if (text.empty()) return;
    list_.AddText(editor_font(size, weight), size, im(at), straight_alpha(c), text.data(), text.data() + text.size(),
                  std::max(wrap_width, 0.0f));
    ui::log_text(text, at, at + text_size(text, size, weight, wrap_width));
}

Vec2 ImGuiPainter::text_size(std::string_view text, float size, TextWeight weight, float wrap_width) {
    const ImVec2 s = editor_font(size, weight)->CalcTextSizeA(size, FLT_MAX, std::max(wrap_width, 0.0f), text.data(),
                                                              text.data() + text.size());
    return {s.x, s.y};
}

void ImGuiPainter::image(TextureId texture, Vec2 min, Vec2 max, Vec2 uv_min, Vec2 uv_max, Colour tint) {
    if (!room_for(0)) return;
    if (texture == 0) return;
    list_.AddImage(reinterpret_cast<ImTextureID>(texture), im(min), im(max), im(uv_min), im(uv_max),
                   straight_alpha(tint));
}

ImGuiPainter::~ImGuiPainter() {
    while (clip_depth_ > 0) pop_clip();
}

void ImGuiPainter::push_clip(Vec2 min, Vec2 max) {
    list_.PushClipRect(im(min), im(max), true);
    ++clip_depth_;
}

// A pop without its push would pop the window's own clip rectangle.
void ImGuiPainter::pop_clip() {
    if (clip_depth_ == 0) return;
    list_.PopClipRect();
    --clip_depth_;
}

}  // namespace vantorium::editor
