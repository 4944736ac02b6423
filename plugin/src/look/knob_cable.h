#pragma once
// The arithmetic of knobs and cables, kept apart from the painter: a
// parameter's value as a knob position and back, the pointer and tick
// directions, and a cable's curve, widths and colours. Lengths are screen
// points; a knob position runs from 0 (left end of the travel) to 1.
#include <array>
#include <cstdint>

#include "core/module.h"
#include "look/colour.h"
#include "look/vec2.h"

namespace vantorium::editor {

// The knob position of a value, as the macros take it (knob_position):
// logarithmic for an Exp parameter with a positive minimum, linear otherwise;
// clamped to 0..1, and 0 when not finite.
float param_position(const ParamInfo& p, float value) noexcept;
// The value at knob position x (clamped to 0..1); a Step parameter's value is
// rounded half away from zero.
float param_value_at(const ParamInfo& p, float x) noexcept;

// The pointer's direction at position n, screen y downwards: 0 points 135°
// left of straight up, 0.5 straight up, 1 135° right.
float knob_pointer_angle(float n) noexcept;
Vec2 knob_direction(float angle) noexcept;

inline constexpr int KNOB_TICKS = 11;
struct TickLine {
    Vec2 from, to;
    float width = 0.0f;
};
// Whether a knob of radius r draws its scale.
bool knob_draws_ticks(float r, bool ticks) noexcept;
// Tick i (0 to 10) of a knob of radius r centred at c; 0, 5 and 10 are long.
TickLine knob_tick(Vec2 c, float r, int i) noexcept;

// A hanging cable: a cubic Bézier curve whose ends leave straight down.
struct CableCurve {
    Vec2 p0, c0, c1, p1;
};
float cable_sag(float distance, float zoom) noexcept;
CableCurve cable_curve(Vec2 from, Vec2 to, float zoom) noexcept;

// A cable's shadow is black at this alpha and this many points wider than the
// cable, which is at CABLE_ALPHA unless highlighted (then opaque).
inline constexpr std::uint8_t CABLE_SHADOW_ALPHA = 140, CABLE_ALPHA = 229;
inline constexpr float CABLE_SHADOW_EXTRA = 2.0f;

// Widths and colours of one cable and its two plugs.
struct CableStyle {
    float width = 0.0f;         // the cable
    float shadow_width = 0.0f;  // its shadow, under it
    Colour shadow, body;
    float plug_radius = 0.0f, plug_core_radius = 0.0f;
    Colour plug, plug_core;
};
CableStyle cable_style(Colour colour, float zoom, bool highlighted) noexcept;

}  // namespace vantorium::editor
