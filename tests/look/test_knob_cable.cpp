// Knob positions and values, pointer and tick directions, cable sag, widths and colours.
#include <gtest/gtest.h>

#include <cmath>

#include "look/knob_cable.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

// With a positive minimum, the Exp curve can work on logarithms: position = ln(v / 20) / ln(1000),
// since 20000 / 20 = 1000.
constexpr ParamInfo FREQ = p("f", "Freq", 20.0f, 20000.0f, 440.0f, "Hz", Curve::Exp);
constexpr ParamInfo BIPOLAR = p("b", "Bipolar", -1.0f, 1.0f, 0.0f, "", Curve::Lin);
constexpr ParamInfo STEPS = p("n", "Steps", 0.0f, 7.0f, 0.0f, "", Curve::Step);
// The Exp curve has no logarithm to start from at a minimum of 0, so this range is expected to
// behave linearly in both directions.
constexpr ParamInfo EXP_FROM_ZERO = p("e", "Exp", 0.0f, 10.0f, 0.0f, "", Curve::Exp);
// The span is zero, so (value - min) / (max - min) would be 0 / 0; the tests expect position 0.
constexpr ParamInfo FLAT = p("z", "Flat", 2.0f, 2.0f, 2.0f, "", Curve::Lin);

constexpr float SQRT_HALF = 0.70710678f;

}  // namespace

TEST(KnobPosition, ValuesToPositions) {
    EXPECT_NEAR(param_position(FREQ, 632.46f), 0.5f, 1e-5f);  // √(20 × 20000)
    EXPECT_EQ(param_position(FREQ, 10.0f), 0.0f);                // below the minimum
    EXPECT_EQ(param_position(FREQ, 30000.0f), 1.0f);
    EXPECT_EQ(param_position(FREQ, 0.0f), 0.0f);                 // ln 0: not finite
    EXPECT_EQ(param_position(FREQ, -5.0f), 0.0f);
    // Linear: (0.5 - (-1)) / (1 - (-1)) = 1.5 / 2 = 0.75.
    EXPECT_EQ(param_position(BIPOLAR, 0.5f), 0.75f);
    EXPECT_EQ(param_position(EXP_FROM_ZERO, 2.5f), 0.25f);       // no positive minimum: linear
    EXPECT_EQ(param_position(FLAT, 2.0f), 0.0f);                 // max equal to min
    // NaN fails every ordered comparison, so a plain range check does not catch it; it has to end
    // at position 0 like the other non-finite case.
    EXPECT_EQ(param_position(BIPOLAR, NAN), 0.0f);
}

TEST(KnobPosition, PositionsToValues) {
    EXPECT_EQ(param_value_at(STEPS, 0.5f), 4.0f);  // 3.5 rounds away from zero
    // 0.49 × 7 = 3.43, which rounds down to 3.
    EXPECT_EQ(param_value_at(STEPS, 0.49f), 3.0f);
    EXPECT_EQ(param_value_at(BIPOLAR, 0.25f), -0.5f);
    EXPECT_NEAR(param_value_at(FREQ, 0.5f), 632.456f, 0.001f);
    // Both ends are compared exactly, so rounding in the exponential must not leave the knob just
    // short of its minimum or maximum.
    EXPECT_EQ(param_value_at(FREQ, 0.0f), 20.0f);
    EXPECT_EQ(param_value_at(FREQ, 1.0f), 20000.0f);
    EXPECT_EQ(param_value_at(FREQ, 3.0f), 20000.0f);  // clamped
    EXPECT_EQ(param_value_at(BIPOLAR, -1.0f), -1.0f);
    EXPECT_EQ(param_value_at(BIPOLAR, NAN), -1.0f);
    EXPECT_EQ(param_value_at(EXP_FROM_ZERO, 0.3f), 3.0f);
    // The error is checked as a ratio because the values span almost three decades: 1e-5 allows
    // 0.00025 at 25 but 0.15 at 15000.
    for (float v : {25.0f, 100.0f, 1000.0f, 15000.0f})
        EXPECT_NEAR(param_value_at(FREQ, param_position(FREQ, v)) / v, 1.0f, 1e-5f) << v;
}

TEST(KnobGeometry, PointerAndTicksShareTheirDirections) {
    const Vec2 up = knob_direction(knob_pointer_angle(0.5f));
    EXPECT_NEAR(up.x, 0.0f, 1e-7f);
    EXPECT_NEAR(up.y, -1.0f, 1e-7f);
    // 135° to either side of straight up, screen y pointing down.
    const Vec2 left = knob_direction(knob_pointer_angle(0.0f));
    const Vec2 right = knob_direction(knob_pointer_angle(1.0f));
    EXPECT_NEAR(left.x, -SQRT_HALF, 1e-6f);
    EXPECT_NEAR(left.y, SQRT_HALF, 1e-6f);
    EXPECT_NEAR(right.x, SQRT_HALF, 1e-6f);
    EXPECT_NEAR(right.y, SQRT_HALF, 1e-6f);

    const Vec2 c{100.0f, 50.0f};
    const float r = 10.0f;
    // Ticks 0, 5 and 10 lie in the pointer's directions at positions 0, 0.5 and 1, which is why
    // left, up and right serve as their expected directions.
    const TickLine first = knob_tick(c, r, 0), middle = knob_tick(c, r, 5), last = knob_tick(c, r, 10);
    const TickLine short_tick = knob_tick(c, r, 1);
    // Long ticks run from 1.43 r to 1.79 r, the others to 1.67 r.
    EXPECT_NEAR(first.from.x, c.x + 14.3f * left.x, 1e-4f);
    EXPECT_NEAR(first.to.y, c.y + 17.9f * left.y, 1e-4f);
    EXPECT_NEAR(last.to.x, c.x + 17.9f * right.x, 1e-4f);
    EXPECT_NEAR(middle.to.y, c.y - 17.9f, 1e-4f);
    // Measuring the distance from the centre checks the length of tick 1 without needing its
    // angle.
    EXPECT_NEAR(std::hypot(short_tick.to.x - c.x, short_tick.to.y - c.y), 16.7f, 1e-4f);
    EXPECT_FLOAT_EQ(first.width, 0.7f);
    EXPECT_FLOAT_EQ(knob_tick(c, 3.0f, 0).width, 0.6f);  // never thinner than 0.6

    // Ticks need both a large enough radius and the flag; a radius of 3 is already enough, 2 is
    // not.
    EXPECT_FALSE(knob_draws_ticks(2.0f, true));
    EXPECT_TRUE(knob_draws_ticks(3.0f, true));
    EXPECT_FALSE(knob_draws_ticks(3.0f, false));
}

TEST(CableGeometry, SagWidthAndControlPoints) {
    // The 10.5 stays the same at both distances, while the other part grows less than
    // proportionally: 100 times the distance takes it from 3.2 to 182, about 57 times.
    EXPECT_NEAR(cable_sag(10.0f, 7.0f), 13.7f, 1e-5f);    // 3.2 + 10.5
    EXPECT_NEAR(cable_sag(1000.0f, 7.0f), 192.5f, 1e-4f); // 182 + 10.5
    // The offsets 6 and 8 give the distance 10, so the sag is the 13.7 from above. Each control
    // point hangs straight below its own end: 20 + 13.7 = 33.7 and 28 + 13.7 = 41.7, with x
    // unchanged.
    const CableCurve c = cable_curve({10, 20}, {16, 28}, 7.0f);  // 10 points apart
    EXPECT_EQ(c.p0, (Vec2{10, 20}));
    EXPECT_EQ(c.p1, (Vec2{16, 28}));
    EXPECT_NEAR(c.c0.x, 10.0f, 0.0f);
    EXPECT_NEAR(c.c0.y, 33.7f, 1e-4f);
    EXPECT_NEAR(c.c1.x, 16.0f, 0.0f);
    EXPECT_NEAR(c.c1.y, 41.7f, 1e-4f);

    // At 10 and at 40 the width is 0.3 times the second argument; at 2 that would give 0.6, and
    // the wider 1.6 is expected instead.
    EXPECT_FLOAT_EQ(cable_style(Colour::rgb(0xff5a1f), 2.0f, false).width, 1.6f);
    EXPECT_FLOAT_EQ(cable_style(Colour::rgb(0xff5a1f), 40.0f, false).width, 12.0f);
    const CableStyle s = cable_style(Colour::rgb(0xff5a1f), 10.0f, false);
    EXPECT_FLOAT_EQ(s.width, 3.0f);
    EXPECT_FLOAT_EQ(s.shadow_width, 5.0f);
    EXPECT_FLOAT_EQ(s.plug_radius, 4.05f);
    EXPECT_FLOAT_EQ(s.plug_core_radius, 1.8f);
    EXPECT_EQ(s.shadow, (Colour{0, 0, 0, 140}));
    // At alpha 229: 255 × 229 / 255 = 229, 90 × 229 / 255 = 80.8 → 81, 31 × 229 / 255 = 27.8 → 28.
    EXPECT_EQ(s.body, (Colour{229, 81, 28, 229}));
    // The plug colours derive from the opaque input colour, not from the translucent body.
    EXPECT_EQ(s.plug, darken(Colour::rgb(0xff5a1f), 0.2f));
    EXPECT_EQ(s.plug_core, darken(Colour::rgb(0xff5a1f), 0.55f));
    EXPECT_EQ(cable_style(Colour::rgb(0xff5a1f), 10.0f, true).body, lighten(Colour::rgb(0xff5a1f), 0.35f));
}
