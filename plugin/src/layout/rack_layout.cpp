#include "layout/rack_layout.h"

#include <algorithm>
#include <cmath>

namespace vantorium::editor {

namespace {

// A case's frame: 2.2 HP at each side and a 4.2 HP header above the first row
// (the title band), 1.6 HP between rows and 1.8 HP below the last one.
constexpr Vec2 CASE_INNER_OFFSET{2.2f, 4.2f};
constexpr float CASE_ROW_GAP_HP = 1.6f;
constexpr float CASE_FOOTER_HP = 1.8f;
// A case may reach this little past the widest one and still share its line,
// so that sums equal to that width in decimals are not wrapped by float rounding.
constexpr float WRAP_SLACK_HP = 0.5f;

// Within 2..40; a zoom that is no number goes to the lower limit.
float clamp_zoom(float z) noexcept { return z > MIN_ZOOM ? std::min(z, MAX_ZOOM) : MIN_ZOOM; }

// The zoom after a factor, or none when it does not change (at a limit, or a
// factor that is not a positive number).
std::optional<float> zoom_after(float zoom, float factor) noexcept {
    if (!(factor > 0.0f)) return std::nullopt;
    const float z = clamp_zoom(zoom * factor);
    if (z == zoom) return std::nullopt;
    return z;
}

bool positive(float v) noexcept { return v > 0.0f && std::isfinite(v); }

}  // namespace

ViewTransform view_transform(const ViewState& view, const Rect& view_rect) noexcept {
    return ViewTransform{view_rect.min, view.pan, view.zoom};
}

Vec2 rack_case_size(std::uint16_t hp, std::uint8_t rows) noexcept {
    const float r = static_cast<float>(rows);
    const float w = static_cast<float>(hp) + 2.0f * CASE_INNER_OFFSET.x;
    const float h = FACEPLATE_HEIGHT_HP * r + CASE_INNER_OFFSET.y + CASE_ROW_GAP_HP * (r - 1.0f) + CASE_FOOTER_HP;
    return {w, h};
}

std::vector<RackRect> layout_racks(std::span<const Rack> racks) {
    float widest = 0.0f;
    for (const Rack& r : racks) widest = std::max(widest, rack_case_size(r.hp, r.rows).x);

    std::vector<RackRect> out;
    out.reserve(racks.size());
    float x = 0.0f, y = 0.0f, line_height = 0.0f;
    for (const Rack& r : racks) {
        const Vec2 size = rack_case_size(r.hp, r.rows);
        if (x > 0.0f && x + size.x > widest + WRAP_SLACK_HP) {
            x = 0.0f;
            y = y + line_height + RACK_GAP_HP;
            line_height = 0.0f;
        }
        out.push_back(RackRect{.min = {x, y},
                               .max = {x + size.x, y + size.y},
                               .inner = {x + CASE_INNER_OFFSET.x, y + CASE_INNER_OFFSET.y},
                               .rack_id = r.id,
                               .hp = r.hp,
                               .rows = r.rows});
        x = x + size.x + RACK_GAP_HP;
        line_height = std::max(line_height, size.y);
    }
    return out;
}

std::optional<Rect> bounding_box(std::span<const RackRect> racks) noexcept {
    if (racks.empty()) return std::nullopt;
    Rect box{racks.front().min, racks.front().max};
    for (const RackRect& r : racks) {
        box.min = {std::min(box.min.x, r.min.x), std::min(box.min.y, r.min.y)};
        box.max = {std::max(box.max.x, r.max.x), std::max(box.max.y, r.max.y)};
    }
    return box;
}

std::vector<PlacedModule> placed_modules(const Studio& studio) {
    std::vector<PlacedModule> out;
    for (const std::uint16_t id : studio.module_ids()) {
        const ModuleInfo* info = studio.module_info(id);
        const auto place = studio.module_place(id);
        if (info && place) out.push_back(PlacedModule{id, info, *place});
    }
    return out;
}

StudioScene studio_scene(const Studio& studio) {
    return StudioScene{layout_racks(studio.racks), placed_modules(studio)};
}

std::optional<ViewState> fitted_view(std::span<const RackRect> racks, const Rect& view_rect) noexcept {
    const auto box = bounding_box(racks);
    if (!box) return std::nullopt;
    const float bw = box->max.x - box->min.x, bh = box->max.y - box->min.y;
    const float vw = view_rect.max.x - view_rect.min.x, vh = view_rect.max.y - view_rect.min.y;
    if (!positive(bw) || !positive(bh) || !positive(vw) || !positive(vh)) return std::nullopt;

    const float margins = 2.0f * FIT_MARGIN;
    const float z = std::clamp(std::min((vw - margins) / bw, (vh - margins) / bh), MIN_ZOOM, MAX_FIT_ZOOM);
    ViewState out;
    out.zoom = z;
    out.pan.x = (vw - bw * z) / 2.0f - box->min.x * z;
    // Centred down the view too, but the top never closer than the margin.
    const float t = std::max((vh - bh * z) / 2.0f, FIT_MARGIN);
    out.pan.y = std::min(std::max(t - box->min.y * z, FIT_MARGIN - box->min.y * z), t);
    return out;
}

float wheel_zoom_factor(float dy) noexcept {
    // One frame's scroll zooms by ×2 at most (400 points up) and by ×0.5 at least (200 down).
    constexpr float PER_POINT = 0.0025f, LEAST = 0.5f, MOST = 2.0f;
    return std::clamp(1.0f + PER_POINT * dy, LEAST, MOST);
}

ViewState zoomed_at(const ViewState& view, const Rect& view_rect, Vec2 pointer, float factor) noexcept {
    const auto z = zoom_after(view.zoom, factor);
    if (!z) return view;
    const Vec2 r = pointer - view_rect.min;
    const Vec2 world{(r.x - view.pan.x) / view.zoom, (r.y - view.pan.y) / view.zoom};
    return ViewState{*z, r - *z * world};
}

ViewState zoomed_about_centre(const ViewState& view, const Rect& view_rect, float factor) noexcept {
    const auto z = zoom_after(view.zoom, factor);
    if (!z) return view;
    // A view not laid out yet (an empty rectangle of infinities) zooms about its corner.
    const Vec2 size = view_rect.max - view_rect.min;
    const Vec2 c{std::isfinite(size.x) ? 0.5f * size.x : 0.0f, std::isfinite(size.y) ? 0.5f * size.y : 0.0f};
    return ViewState{*z, {c.x - (c.x - view.pan.x) * *z / view.zoom, c.y - (c.y - view.pan.y) * *z / view.zoom}};
}

}  // namespace vantorium::editor
