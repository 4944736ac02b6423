/*
 * Paints knobs and hanging cables through a Painter as stacked discs, lines and one wedge, keeping
 * nothing between calls. For a knob, the position becomes an angle and a direction, which travel
 * with the centre and radius in a KnobFrame to one body function. The body functions measure in
 * knob radii, so a knob scales as a whole. Later shapes cover earlier ones, so the order of calls
 * is the layering.
 */
#include "gui/knob_draw.h"

#include <array>
#include <cmath>

#include "look/knob_cable.h"

namespace vantorium::editor {

namespace {

constexpr Colour KNOB_RIM = Colour::rgb(0x111111);
constexpr Colour SLIM_RIM = Colour::rgb(0x1a1a1a);
constexpr Colour METAL_TINT = Colour::rgb(0xc8ccd0);
constexpr Colour METAL_CAP_TINT = Colour::rgb(0xe6e8ea);
constexpr Colour METAL_POINTER = Colour::rgb(0x101010);
constexpr std::uint8_t KNOB_SHADOW_ALPHA = 90;

// Offsets and lengths given to the helpers are in radii and scaled here: at r = 9 a pointer width
// of 0.16 is 1.44 points. The painter is held by reference, so a frame must not outlive the draw
// call.
struct KnobFrame {
    Painter& p;
    Vec2 c;
    float r;
    Vec2 d;  // pointer direction

    void disc(float radius, Colour colour) const { p.fill_circle(c, radius * r, colour); }
    void disc_at(Vec2 offset, float radius, Colour colour) const { p.fill_circle(c + r * offset, radius * r, colour); }
    void pointer_line(float from, float to, float width, Colour colour) const {
        p.line(c + (from * r) * d, c + (to * r) * d, colour, width * r);
    }
};

// The lighter disc sits up and left by 0.256 radii and so reaches 0.976, inside the body's edge.
// The 0.86 disc then covers its middle and leaves a lit crescent.
void classic(const KnobFrame& k, Colour body, Colour pointer) {
    k.disc(1.18f, KNOB_RIM);
    k.disc(1.0f, body);
    k.disc_at({-0.16f, -0.2f}, 0.72f, lighten(body, 0.08f));
    k.disc(0.86f, darken(body, 0.12f));
    k.pointer_line(0.22f, 0.9f, 0.16f, pointer);
}

void soft(const KnobFrame& k, Colour body, Colour pointer) {
    k.disc(1.25f, darken(body, 0.35f));
    k.disc(1.02f, body);
    k.disc(0.75f, lighten(body, 0.06f));
    k.p.fill_circle(k.c + (0.55f * k.r) * k.d, 0.13f * k.r, pointer);
}

void slim(const KnobFrame& k, Colour body, Colour pointer) {
    k.disc(0.9f, SLIM_RIM);
    k.disc(0.6f, body);
    k.pointer_line(0.0f, 0.62f, 0.14f, pointer);
}

void metal(const KnobFrame& k, Colour body) {
    const Colour m = lerp_colour(body, METAL_TINT, 0.6f);
    k.disc(1.15f, KNOB_RIM);
    k.disc(1.0f, m);
    k.disc_at({-0.18f, -0.22f}, 0.7f, lighten(m, 0.18f));
    k.disc(0.8f, lerp_colour(body, METAL_CAP_TINT, 0.5f));
    k.pointer_line(0.05f, 0.9f, 0.13f, METAL_POINTER);
}

// The wedge must come before the 0.72 disc: with `across` at right angles to k.d, its rear corners
// lie 0.716 radii from the centre, so the disc just hides them and only the nose shows.
void pointer_knob(const KnobFrame& k, float angle, Colour body, Colour pointer) {
    k.disc(1.18f, KNOB_RIM);
    const Vec2 across{std::cos(angle), std::sin(angle)};
    const Vec2 base = k.c - (0.65f * k.r) * k.d;
    const std::array<Vec2, 3> wedge{k.c + (1.3f * k.r) * k.d, base + (0.3f * k.r) * across,
                                    base - (0.3f * k.r) * across};
    k.p.fill_convex(wedge, body);
    k.disc(0.72f, body);
    k.pointer_line(0.35f, 1.2f, 0.12f, pointer);
}

}  // namespace

void draw_knob(Painter& painter, Vec2 c, float r, float n, std::string_view style, Colour body, Colour pointer,
               bool ticks, Colour tick_colour) {
    const float angle = knob_pointer_angle(n);
    const KnobFrame k{painter, c, r, knob_direction(angle)};
    if (knob_draws_ticks(r, ticks)) {
        for (int i = 0; i < KNOB_TICKS; ++i) {
            const TickLine t = knob_tick(c, r, i);
            painter.line(t.from, t.to, tick_colour, t.width);
        }
    }
    // Painted before the body, which hides all but the lower right edge: the offset of 0.161 radii
    // takes the shadow out to 1.281, past even the soft knob's 1.25.
    k.disc_at({0.08f, 0.14f}, 1.12f, premultiplied(0, 0, 0, KNOB_SHADOW_ALPHA));
    if (style == "soft") {
        soft(k, body, pointer);
    } else if (style == "slim") {
        slim(k, body, pointer);
    } else if (style == "metal") {
        metal(k, body);
    } else if (style == "pointer") {
        pointer_knob(k, angle, body, pointer);
    } else {
        classic(k, body, pointer);
    }
}

void draw_cable(Painter& painter, Vec2 from, Vec2 to, Colour colour, float zoom, bool highlighted) {
    const CableCurve curve = cable_curve(from, to, zoom);
    const CableStyle style = cable_style(colour, zoom, highlighted);
    // Keep these two strokes adjacent and on identical points: ImGuiPainter can merge them into
    // one strip only while the shadow is the last shape on its list.
    painter.bezier(curve.p0, curve.c0, curve.c1, curve.p1, style.shadow, style.shadow_width);
    painter.bezier(curve.p0, curve.c0, curve.c1, curve.p1, style.body, style.width);
    for (Vec2 end : {from, to}) {
        painter.fill_circle(end, style.plug_radius, style.plug);
        painter.fill_circle(end, style.plug_core_radius, style.plug_core);
    }
}

}  // namespace vantorium::editor
