#pragma once
// The three planes of the rack view and the questions asked across them:
// panel units of a faceplate layout, the world in HP (a faceplate is 25 tall,
// rack rows repeat every 26.6) and screen points. Where a jack's centre lies on
// screen, a module's world rectangle, and what lies under a screen point.
//
// Everything here works on plain data that the rack view gathers each frame:
// the racks as laid out (`RackRect`) and the placed modules with their slot,
// description and `RackPlace`, so nothing here reads the studio itself.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/module.h"
#include "layout/faceplate.h"
#include "layout/layout_cache.h"
#include "look/vec2.h"
#include "studio/studio.h"

namespace vantorium::editor {

inline constexpr float FACEPLATE_HEIGHT_HP = 25.0f;
inline constexpr float RACK_ROW_PITCH_HP = 26.6f;  // 25 of faceplate and 1.6 between rows

struct Rect {
    Vec2 min, max;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// screen = view_rect min + pan + zoom × world.
struct ViewTransform {
    Vec2 view_min;      // the rack view's top-left corner on screen
    Vec2 pan;           // screen offset of the world origin from that corner
    float zoom = 7.0f;  // screen points per HP

    Vec2 to_screen(Vec2 world) const noexcept;
    Vec2 to_world(Vec2 screen) const noexcept;
};

// One rack case as the rack view laid it out, in world units.
struct RackRect {
    Vec2 min, max;  // the case
    Vec2 inner;     // HP 0 of the top row: min + (2.2, 4.2)
    std::uint32_t rack_id = 0;
    std::uint16_t hp = 0;
    std::uint8_t rows = 0;
    friend bool operator==(const RackRect&, const RackRect&) = default;
};

// One occupied slot with its description and its place in a rack.
struct PlacedModule {
    std::uint16_t slot = 0;
    const ModuleInfo* info = nullptr;
    RackPlace place;
};

struct RackScene {
    std::span<const RackRect> racks;
    std::span<const PlacedModule> modules;
};

// What lies under a point; the alternatives in the order of their codes 0 to 4.
struct HitNothing {
    friend bool operator==(const HitNothing&, const HitNothing&) = default;
};
struct HitPanel {
    std::uint16_t slot = 0;
    friend bool operator==(const HitPanel&, const HitPanel&) = default;
};
struct HitControl {  // a knob or a switch
    std::uint16_t slot = 0;
    std::uint64_t param = 0;
    friend bool operator==(const HitControl&, const HitControl&) = default;
};
struct HitJack {
    std::uint64_t port = 0;
    std::uint16_t slot = 0;
    bool is_output = false;
    friend bool operator==(const HitJack&, const HitJack&) = default;
};
struct HitRackHeader {
    std::uint32_t rack_id = 0;
    friend bool operator==(const HitRackHeader&, const HitRackHeader&) = default;
};
using Hit = std::variant<HitNothing, HitPanel, HitControl, HitJack, HitRackHeader>;

constexpr int hit_code(const Hit& h) noexcept { return static_cast<int>(h.index()); }

struct JackRef {
    std::uint16_t slot = 0;
    std::uint64_t port = 0;
    bool is_output = false;
    friend bool operator==(const JackRef&, const JackRef&) = default;
};

// The control under a panel point: the nearest within its reach (1.45 × size
// for knobs, 1.25 × size otherwise); of equally near ones the first in the list.
std::optional<std::size_t> control_at(const FaceplateLayout& layout, Vec2 panel);
// The jack control of an input or output port.
const FaceControl* find_control(const FaceplateLayout& layout, bool is_output, std::uint64_t port);

// The world point of HP 0 of the module's row: its rack's inner origin plus
// (hp, 26.6 × row); nothing when its rack is not laid out.
std::optional<Vec2> module_origin(std::span<const RackRect> racks, const PlacedModule& module);
std::optional<Rect> module_world_rect(const RackScene& scene, std::uint16_t slot);

std::optional<Vec2> jack_screen_pos(const ViewTransform& view, const RackScene& scene, LayoutCache& cache,
                                    const JackRef& jack);

// Modules first (the lowest slot whose rectangle holds the point, edges
// included), then rack header bands, else nothing.
Hit hit_test(const ViewTransform& view, const RackScene& scene, LayoutCache& cache, Vec2 point);

}  // namespace vantorium::editor
