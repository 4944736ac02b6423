// Knob bodies and cables as the painter receives them: shape order, sizes and
// colours per style, the ticks' threshold, and a cable's curve and plugs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/knob_draw.h"
#include "gui/recording_painter.h"

using namespace vantorium::editor;

namespace {

constexpr Vec2 C{100.0f, 50.0f};
constexpr Colour BODY = Colour::rgb(0x336699);
constexpr Colour POINTER = Colour::rgb(0xffeedd);
constexpr Colour TICK = Colour::rgb(0x808080);

std::vector<Shape> knob(std::string_view style, float n = 0.5f, float r = 10.0f, bool ticks = false) {
    RecordingPainter p;
    draw_knob(p, C, r, n, style, BODY, POINTER, ticks, TICK);
    return p.shapes;
}

// "D" for a disc of that radius, "L" for a line, "T" for a triangle.
std::string outline(const std::vector<Shape>& shapes) {
    std::string out;
    for (const Shape& s : shapes) {
        if (s.kind == ShapeKind::FillCircle) out += "D" + std::to_string(std::lround(s.size * 100.0f)) + " ";
        if (s.kind == ShapeKind::Line) out += "L ";
        if (s.kind == ShapeKind::FillConvex) out += "T" + std::to_string(s.points.size()) + " ";
    }
    return out;
}

}  // namespace

TEST(KnobDrawing, EachStyleDrawsItsShapes) {
    // Radii in hundredths of a point for r = 10; the first disc is the shadow (1.12 r).
    struct Case {
        std::string_view style, shapes;
    } cases[] = {
        {"classic", "D1120 D1180 D1000 D720 D860 L "},
        {"soft", "D1120 D1250 D1020 D750 D130 "},
        {"slim", "D1120 D900 D600 L "},
        {"metal", "D1120 D1150 D1000 D700 D800 L "},
        {"pointer", "D1120 D1180 T3 D720 L "},
        {"Soft", "D1120 D1180 D1000 D720 D860 L "},  // names match exactly
        {"", "D1120 D1180 D1000 D720 D860 L "},
    };
    for (const Case& c : cases) EXPECT_EQ(outline(knob(c.style)), c.shapes) << c.style;
}

TEST(KnobDrawing, ColoursAndPointer) {
    const auto classic = knob("classic");
    EXPECT_EQ(classic[0].colour, premultiplied(0, 0, 0, 90));
    EXPECT_EQ(classic[0].points[0], (Vec2{100.8f, 51.4f}));  // shadow at c + (0.08 r, 0.14 r)
    EXPECT_EQ(classic[1].colour, Colour::rgb(0x111111));
    EXPECT_EQ(classic[2].colour, BODY);
    EXPECT_EQ(classic[3].colour, lighten(BODY, 0.08f));
    EXPECT_EQ(classic[3].points[0], (Vec2{98.4f, 48.0f}));
    EXPECT_EQ(classic[4].colour, darken(BODY, 0.12f));
    // Position 0.5 points straight up: from 0.22 r to 0.9 r above the centre, 0.16 r wide.
    const Shape& line = classic[5];
    EXPECT_NEAR(line.points[0].x, 100.0f, 1e-4f);
    EXPECT_NEAR(line.points[0].y, 47.8f, 1e-4f);
    EXPECT_NEAR(line.points[1].y, 41.0f, 1e-4f);
    EXPECT_FLOAT_EQ(line.thickness, 1.6f);
    EXPECT_EQ(line.colour, POINTER);

    const auto metal = knob("metal");
    EXPECT_EQ(metal[2].colour, lerp_colour(BODY, Colour::rgb(0xc8ccd0), 0.6f));
    EXPECT_EQ(metal[5].colour, Colour::rgb(0x101010));  // the pointer colour is not used

    // The pointer knob's wedge: tip 1.3 r out, base 0.65 r behind, 0.3 r to each side.
    const auto pointer = knob("pointer", 1.0f);
    const Shape& wedge = pointer[2];
    const float k = std::sqrt(0.5f);
    EXPECT_NEAR(wedge.points[0].x, 100.0f + 13.0f * k, 1e-3f);
    EXPECT_NEAR(wedge.points[0].y, 50.0f + 13.0f * k, 1e-3f);
    const Vec2 base{(wedge.points[1].x + wedge.points[2].x) / 2, (wedge.points[1].y + wedge.points[2].y) / 2};
    EXPECT_NEAR(base.x, 100.0f - 6.5f * k, 1e-3f);
    EXPECT_NEAR(std::hypot(wedge.points[1].x - base.x, wedge.points[1].y - base.y), 3.0f, 1e-3f);
    EXPECT_EQ(wedge.colour, BODY);
}

TEST(KnobDrawing, TicksFromRadiusThree) {
    EXPECT_EQ(knob("classic", 0.5f, 2.0f, true).size(), 6u);
    const auto ticked = knob("classic", 0.0f, 3.0f, true);
    ASSERT_EQ(ticked.size(), 17u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(ticked[i].colour, TICK) << i;
    // Tick 0 lies on the direction of position 0, like the pointer drawn last.
    const Shape& tick = ticked[0];
    const Shape& pointer = ticked.back();
    const float tick_angle = std::atan2(tick.points[1].x - C.x, -(tick.points[1].y - C.y));
    const float pointer_angle = std::atan2(pointer.points[1].x - C.x, -(pointer.points[1].y - C.y));
    EXPECT_NEAR(tick_angle, pointer_angle, 1e-5f);
}

TEST(CableDrawing, CurveShadowAndPlugs) {
    RecordingPainter p;
    const Colour red = Colour::rgb(0xff5a1f);
    draw_cable(p, {0.0f, 0.0f}, {6.0f, 8.0f}, red, 7.0f, false);
    ASSERT_EQ(p.shapes.size(), 6u);
    const Shape& shadow = p.shapes[0];
    const Shape& cable = p.shapes[1];
    ASSERT_EQ(shadow.kind, ShapeKind::Bezier);
    // Ends 10 apart at zoom 7: sag 3.2 + 10.5.
    EXPECT_NEAR(cable.points[1].y, 13.7f, 1e-4f);
    EXPECT_NEAR(cable.points[2].y, 8.0f + 13.7f, 1e-4f);
    EXPECT_EQ(cable.points[1].x, 0.0f);
    EXPECT_EQ(cable.points[2].x, 6.0f);
    EXPECT_FLOAT_EQ(cable.thickness, 2.1f);
    EXPECT_FLOAT_EQ(shadow.thickness, 4.1f);
    EXPECT_EQ(shadow.colour, premultiplied(0, 0, 0, 140));
    EXPECT_EQ(cable.colour, premultiplied(0xff, 0x5a, 0x1f, 229));
    const Vec2 ends[] = {{0.0f, 0.0f}, {0.0f, 0.0f}, {6.0f, 8.0f}, {6.0f, 8.0f}};
    for (int i = 0; i < 4; ++i) {
        const Shape& plug = p.shapes[2 + i];
        EXPECT_EQ(plug.points[0], ends[i]);
        EXPECT_FLOAT_EQ(plug.size, i % 2 == 0 ? 1.35f * 2.1f : 0.6f * 2.1f);
        EXPECT_EQ(plug.colour, i % 2 == 0 ? darken(red, 0.2f) : darken(red, 0.55f));
    }

    RecordingPainter lit;
    draw_cable(lit, {0.0f, 0.0f}, {1000.0f, 0.0f}, red, 40.0f, true);
    EXPECT_EQ(lit.shapes[1].colour, lighten(red, 0.35f));
    EXPECT_FLOAT_EQ(lit.shapes[1].thickness, 12.0f);
    EXPECT_NEAR(lit.shapes[1].points[1].y, 320.0f + 60.0f, 1e-3f);
}
