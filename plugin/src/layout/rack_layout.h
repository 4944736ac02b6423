#pragma once
// Where the rack cases of a studio lie in the world plane, and how the rack
// view's zoom and pan change: fitting every rack into view, zooming about the
// pointer (wheel, pinch) and the toolbar's steps about the view's centre.
//
// All of it is plain arithmetic on plain data, in 32-bit floats in the order
// written, so the editor can call it every frame and the tests can check the
// figures without a window.
//
// Sections: the view · rack cases · the studio's scene · fit · zoom
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "layout/geometry.h"
#include "look/vec2.h"
#include "studio/studio.h"

namespace vantorium::editor {

// ---- the view ----------------------------------------------------------------

// Screen points per HP: what the wheel and gestures allow, and the most a fit
// chooses (a single small rack would otherwise fill the screen).
inline constexpr float MIN_ZOOM = 2.0f;
inline constexpr float MAX_ZOOM = 40.0f;
inline constexpr float MAX_FIT_ZOOM = 26.0f;
// A fitted view leaves this many points free around the racks, and never puts
// their top closer than this to the view's top edge.
inline constexpr float FIT_MARGIN = 24.0f;
// The toolbar's "+" and "−".
inline constexpr float ZOOM_IN_STEP = 1.25f;
inline constexpr float ZOOM_OUT_STEP = 0.8f;

// The rack view's zoom and pan as the editor keeps them between frames (and
// saves them as its "view"); a new editor starts here and fits on its first frame.
struct ViewState {
    float zoom = 7.0f;           // screen points per HP, within 2..40
    Vec2 pan{20.0f, 20.0f};      // screen offset of the world origin from the view's top-left corner
    friend bool operator==(const ViewState&, const ViewState&) = default;
};

// screen = view_rect min + pan + zoom × world.
ViewTransform view_transform(const ViewState& view, const Rect& view_rect) noexcept;

// ---- rack cases ----------------------------------------------------------------

// Racks and lines of racks stand this far apart, in HP.
inline constexpr float RACK_GAP_HP = 4.0f;

// A case's width and height in HP: the rack's HP plus 2.2 of frame each side;
// its rows with 1.6 between them, a 4.2 header above and 1.8 of frame below.
Vec2 rack_case_size(std::uint16_t hp, std::uint8_t rows) noexcept;

// The cases in the racks' order, left to right from the origin; a line wraps
// before a case that would reach past the widest case's width (plus 0.5).
std::vector<RackRect> layout_racks(std::span<const Rack> racks);

// The smallest rectangle around every case; none for no racks.
std::optional<Rect> bounding_box(std::span<const RackRect> racks) noexcept;

// ---- the studio's scene -------------------------------------------------------

// One frame's racks and placed modules, owned; `scene()` lends them to the
// hit test, the jack positions and the dump.
struct StudioScene {
    std::vector<RackRect> racks;
    std::vector<PlacedModule> modules;  // ascending slot
    RackScene scene() const noexcept { return RackScene{racks, modules}; }
};

// Every occupied slot that has a place, in ascending slot order. A place
// naming a rack that is not laid out stays in: the geometry skips it.
std::vector<PlacedModule> placed_modules(const Studio& studio);
// The studio's racks laid out and its placed modules. It only reads the
// studio; the caller holds the studio lock.
StudioScene studio_scene(const Studio& studio);

// ---- fit ---------------------------------------------------------------------

// The view that shows every case, centred across and at least 24 points below
// the top, at a zoom within 2..26. None when there is nothing to fit or no
// room: no racks, or a box or view without area.
std::optional<ViewState> fitted_view(std::span<const RackRect> racks, const Rect& view_rect) noexcept;

// ---- zoom --------------------------------------------------------------------

// The wheel's zoom factor for a smooth scroll of dy with Ctrl or Command held.
float wheel_zoom_factor(float dy) noexcept;

// Zoomed by the factor (zoom kept within 2..40) so that the world point under
// `pointer` (a screen point) stays under it. At a limit, or for a factor that
// is not a positive number, nothing changes.
ViewState zoomed_at(const ViewState& view, const Rect& view_rect, Vec2 pointer, float factor) noexcept;

// The toolbar's step: zoomed by the factor about the view's centre, so the
// world point there stays; at a limit nothing changes.
ViewState zoomed_about_centre(const ViewState& view, const Rect& view_rect, float factor) noexcept;

}  // namespace vantorium::editor
