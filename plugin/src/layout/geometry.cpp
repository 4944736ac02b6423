/*
 * Carries points between a faceplate's panel units, the world in HP and the screen, and finds what
 * lies under a screen point. The hit test undoes the view transform, picks a module by its world
 * rectangle, divides by the panel scale and asks for the nearest control of its layout. A jack's
 * position runs the same chain the other way. Both get layouts through the caller's cache, which
 * computes and stores a missing one.
 */
#include "layout/geometry.h"

#include <cmath>

namespace vantorium::editor {

namespace {

// How far from its centre a control still takes the pointer, in sizes: knobs
// a little beyond their rim so small ones stay easy to grab.
constexpr float KNOB_REACH = 1.45f, OTHER_REACH = 1.25f;

// An entry without a description counts as absent, so callers may dereference `info` of a module
// found here.
const PlacedModule* find_module(const RackScene& scene, std::uint16_t slot) {
    for (const PlacedModule& m : scene.modules)
        if (m.slot == slot && m.info) return &m;
    return nullptr;
}

// HP per panel unit of a layout: the type's width over the layout's W.
float panel_scale(const ModuleInfo& info, const FaceplateLayout& layout) {
    // For 10 HP, W is 0.24 and the scale about 41.67; the panel's height of 0.6 then spans 25 HP,
    // so one factor serves both axes.
    return static_cast<float>(info.hp) / layout.width;
}

bool inside(Vec2 p, Vec2 lo, Vec2 hi) { return lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y; }

Vec2 module_extent(const ModuleInfo& info) { return {static_cast<float>(info.hp), FACEPLATE_HEIGHT_HP}; }

}  // namespace

// With view_min (100, 50), pan (20, 20) and zoom 7, world (10, 5) lands on screen (190, 105).
Vec2 ViewTransform::to_screen(Vec2 world) const noexcept { return view_min + pan + zoom * world; }

// Inverts to_screen by dividing, so zoom must not be zero.
Vec2 ViewTransform::to_world(Vec2 screen) const noexcept {
    const Vec2 r = screen - view_min - pan;
    return {r.x / zoom, r.y / zoom};
}

std::optional<std::size_t> control_at(const FaceplateLayout& layout, Vec2 panel) {
    std::optional<std::size_t> best;
    float best_distance = 0.0f;
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const FaceControl& c = layout.controls[i];
        const float d = std::hypot(panel.x - c.x, panel.y - c.y);
        const float reach = c.size * (c.kind == ControlKind::Knob ? KNOB_REACH : OTHER_REACH);
        // The negated test also skips a control whose distance or reach is NaN, which `d > reach`
        // would let through.
        if (!(d <= reach)) continue;
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

const FaceControl* find_control(const FaceplateLayout& layout, bool is_output, std::uint64_t port) {
    const ControlKind kind = is_output ? ControlKind::OutputJack : ControlKind::InputJack;
    // Inputs and outputs each count from 0, so the index identifies a jack only together with its
    // kind.
    for (const FaceControl& c : layout.controls)
        if (c.kind == kind && c.index == port) return &c;
    return nullptr;
}

// With an inner origin of (2.2, 4.2), a module at HP 10 in row 1 starts at (12.2, 30.8).
std::optional<Vec2> module_origin(std::span<const RackRect> racks, const PlacedModule& module) {
    for (const RackRect& r : racks)
        if (r.rack_id == module.place.rack)
            return r.inner +
                   Vec2{static_cast<float>(module.place.hp), RACK_ROW_PITCH_HP * static_cast<float>(module.place.row)};
    return std::nullopt;
}

std::optional<Rect> module_world_rect(const RackScene& scene, std::uint16_t slot) {
    const PlacedModule* m = find_module(scene, slot);
    if (!m) return std::nullopt;
    const auto origin = module_origin(scene.racks, *m);
    if (!origin) return std::nullopt;
    return Rect{*origin, *origin + module_extent(*m->info)};
}

std::optional<Vec2> jack_screen_pos(const ViewTransform& view, const RackScene& scene, LayoutCache& cache,
                                    const JackRef& jack) {
    const PlacedModule* m = find_module(scene, jack.slot);
    if (!m) return std::nullopt;
    const auto origin = module_origin(scene.racks, *m);
    if (!origin) return std::nullopt;
    const auto layout = layout_for(cache, *m->info);
    const FaceControl* c = find_control(*layout, jack.is_output, jack.port);
    if (!c) return std::nullopt;
    return view.to_screen(*origin + panel_scale(*m->info, *layout) * Vec2{c->x, c->y});
}

Hit hit_test(const ViewTransform& view, const RackScene& scene, LayoutCache& cache, Vec2 point) {
    const Vec2 w = view.to_world(point);

    // The lowest slot wins where faceplates overlap.
    const PlacedModule* hit = nullptr;
    Vec2 hit_origin;
    for (const PlacedModule& m : scene.modules) {
        // The scene's order does not matter here: once a hit is held, only a lower slot can
        // replace it.
        if (!m.info || (hit && hit->slot <= m.slot)) continue;
        const auto origin = module_origin(scene.racks, m);
        if (!origin || !inside(w, *origin, *origin + module_extent(*m.info))) continue;
        hit = &m;
        hit_origin = *origin;
    }
    // A module under the point settles the answer, if only as its bare panel; rack headers are not
    // tried after that.
    if (hit) {
        const auto layout = layout_for(cache, *hit->info);
        const float k = panel_scale(*hit->info, *layout);
        const Vec2 offset = w - hit_origin;
        const auto i = control_at(*layout, Vec2{offset.x / k, offset.y / k});
        if (!i) return HitPanel{hit->slot};
        const FaceControl& c = layout->controls[*i];
        if (is_jack(c.kind)) return HitJack{c.index, hit->slot, c.kind == ControlKind::OutputJack};
        return HitControl{hit->slot, c.index};
    }

    // The band runs from the case's top down to, but not including, the first row's top. The frame
    // beside and below the rows gives no hit.
    for (const RackRect& r : scene.racks)
        if (inside(w, r.min, r.max) && w.y < r.inner.y) return HitRackHeader{r.rack_id};
    return HitNothing{};
}

}  // namespace vantorium::editor
