#include "look/knob_cable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "studio/macro_snapshot.h"

namespace vantorium::editor {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// The knob's travel: three quarters of a turn, centred on straight up.
constexpr float KNOB_TRAVEL = 1.5f * PI;
constexpr float FIRST_TICK_DEGREES = -135.0f;
constexpr float TICK_STEP_DEGREES = 27.0f;
// Ticks start just outside the knob's 1.18 r rim.
constexpr float TICK_INNER = 1.18f + 0.25f;
constexpr float TICK_LONG = 0.36f, TICK_SHORT = 0.24f;
constexpr float TICK_WIDTH = 0.07f, TICK_MIN_WIDTH = 0.6f;
// Below this radius a scale would be a blur.
constexpr float TICK_MIN_RADIUS = 2.5f;

// A short cable sags by a third of its span, a long one by at most 26 HP; the
// extra 1.5 HP keeps even touching ends from a straight line.
constexpr float SAG_SPAN = 0.32f, SAG_MAX_HP = 26.0f, SAG_BASE_HP = 1.5f;
constexpr float CABLE_WIDTH_HP = 0.3f, CABLE_MIN_WIDTH = 1.6f, CABLE_MAX_WIDTH = 12.0f;

// 0..1, with NaN as 0.
float clamp01(float x) noexcept { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; }

}  // namespace

float param_position(const ParamInfo& p, float value) noexcept { return knob_position(p.min, p.max, p.curve, value); }

// The macros' mapping, so that a knob set by hand and one driven by a macro agree to the bit.
float param_value_at(const ParamInfo& p, float x) noexcept { return knob_value_at(p.min, p.max, p.curve, clamp01(x)); }

float knob_pointer_angle(float n) noexcept { return (n - 0.5f) * KNOB_TRAVEL; }

Vec2 knob_direction(float angle) noexcept { return {std::sin(angle), -std::cos(angle)}; }

bool knob_draws_ticks(float r, bool ticks) noexcept { return ticks && r > TICK_MIN_RADIUS; }

TickLine knob_tick(Vec2 c, float r, int i) noexcept {
    const float degrees = FIRST_TICK_DEGREES + TICK_STEP_DEGREES * static_cast<float>(i);
    const Vec2 d = knob_direction(degrees * (PI / 180.0f));
    const bool long_tick = i == 0 || i == 5 || i == 10;
    const float inner = TICK_INNER * r;
    const float outer = inner + (long_tick ? TICK_LONG : TICK_SHORT) * r;
    return TickLine{c + inner * d, c + outer * d, std::max(TICK_WIDTH * r, TICK_MIN_WIDTH)};
}

float cable_sag(float distance, float zoom) noexcept {
    return std::min(SAG_SPAN * distance, SAG_MAX_HP * zoom) + SAG_BASE_HP * zoom;
}

CableCurve cable_curve(Vec2 from, Vec2 to, float zoom) noexcept {
    const float sag = cable_sag(std::hypot(to.x - from.x, to.y - from.y), zoom);
    return CableCurve{from, {from.x, from.y + sag}, {to.x, to.y + sag}, to};
}

CableStyle cable_style(Colour colour, float zoom, bool highlighted) noexcept {
    const float t = std::clamp(CABLE_WIDTH_HP * zoom, CABLE_MIN_WIDTH, CABLE_MAX_WIDTH);
    return CableStyle{
        .width = t,
        .shadow_width = t + CABLE_SHADOW_EXTRA,
        .shadow = premultiplied(0, 0, 0, CABLE_SHADOW_ALPHA),
        .body = highlighted ? lighten(colour, 0.35f) : premultiplied(colour.r, colour.g, colour.b, CABLE_ALPHA),
        .plug_radius = 1.35f * t,
        .plug_core_radius = 0.6f * t,
        .plug = darken(colour, 0.2f),
        .plug_core = darken(colour, 0.55f),
    };
}

}  // namespace vantorium::editor
