// Faceplates as the painter receives them, from hand-made layouts whose
// figures are easy to follow: the finishes and their scale thresholds, screws,
// LEDs following the lights, controls, macro tags, the moving look, panel
// texts, and the pictures' placement. A real module is drawn through the studio last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/faceplate_draw.h"
#include "gui/recording_painter.h"
#include "studio/studio_rig.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

// Checks paint_faceplate by running it on a RecordingPainter and examining the list of Shape
// records it leaves. Most tests start from bare() and values(), change the fields under test and
// hand both to draw(), whose scale s turns panel units into points. Shapes are then picked out by
// kind, by exact colour or by their place in the list, so a layout needs distinct colours for the
// parts it tells apart, and the order of painting is part of what is checked. At s = 1000 the bare
// panel is 240 × 600 points, the basis of most of the expected figures.
constexpr ParamInfo PARAMS[] = {
    p("gain", "Gain", 0.0f, 10.0f, 5.0f, "", Curve::Lin),
    p("gate", "Gate", 0.0f, 1.0f, 0.0f, "", Curve::Step),
};
// Parameter 0 is continuous over 0 to 10 and parameter 1 is a step between 0 and 1; the controls
// below refer to them by these indices.
constexpr ModuleInfo INFO{.type_id = "fake", .name = "Fake", .category = "", .description = "", .params = PARAMS, .inputs = {}, .outputs = {}, .hp = 10, .lights = 0};

// A 10 HP panel (W = 0.24) with nothing on it.
FaceplateLayout bare() {
    // The width is 0.024 panel units per HP, so a zoom in points per HP becomes s = zoom / 0.024.
    // Screws are switched off here, and a test that counts them has to turn them on.
    FaceplateLayout l;
    l.width = 0.24f;
    l.hp = 10;
    l.screws = false;
    l.look.bg = Colour::rgb(0x202020);
    l.look.ink = Colour::rgb(0xeeeeee);
    l.look.accent = Colour::rgb(0xff0000);
    return l;
}

FaceValues values() {
    FaceValues v;
    // Only the address of INFO is stored. INFO has static storage, so the returned values stay
    // valid after this function ends.
    v.info = &INFO;
    return v;
}

// The panel drawn at s points per panel unit, its top-left corner at the origin.
std::vector<Shape> draw(const FaceplateLayout& l, const FaceValues& v, float s, bool moving = false,
                        FacePictures* pictures = nullptr) {
    // The recorder and the fallback picture store are new for each call, so nothing drawn earlier
    // can leak into a count. The panel is 0.6 units high whatever its width.
    RecordingPainter p;
    FacePictures none;
    paint_faceplate(p, pictures ? *pictures : none, l, v, Rect{{0, 0}, {l.width * s, 0.6f * s}}, moving);
    return p.shapes;
}

// The colour must match exactly, alpha included. A halo and a lens of the same hue are therefore
// counted apart, and so are a faded and an unfaded shape.
std::size_t count(const std::vector<Shape>& shapes, ShapeKind kind, Colour c) {
    return static_cast<std::size_t>(
        std::ranges::count_if(shapes, [&](const Shape& s) { return s.kind == kind && s.colour == c; }));
}

// The pointers lead into the caller's vector, which must outlive the result and not be resized.
// Pass a named vector, not the temporary returned by draw().
std::vector<const Shape*> texts(const std::vector<Shape>& shapes) {
    std::vector<const Shape*> out;
    for (const Shape& s : shapes)
        if (s.kind == ShapeKind::Text) out.push_back(&s);
    return out;
}

// Every control made here has the same centre, which is (120, 300) with a size of 20 points at s =
// 1000. Several in one layout overlap, so tests tell their parts apart by colour and order, not by
// position.
FaceControl control(ControlKind kind, std::uint64_t index, std::string label = "") {
    FaceControl c;
    c.kind = kind;
    c.index = index;
    c.x = 0.12f;
    c.y = 0.3f;
    c.size = 0.02f;
    c.label = std::move(label);
    c.label_y = 0.35f;
    c.label_size = 0.03f;
    c.label_width = 0.1f;
    c.body_colour = Colour::rgb(0x444444);
    c.pointer_colour = Colour::rgb(0xffffff);
    c.light_colour = Colour::rgb(0x00ff00);
    c.nut_colour = Colour::rgb(0xc0c0c0);
    c.label_colour = Colour::rgb(0xdddddd);
    c.style = "classic";
    return c;
}

// These three have to equal the painter's colours to the last channel, since count() compares
// exactly; a changed shade there makes the expected counts fail.
const Colour WOOD_GRAIN = premultiplied(0, 0, 0, 18);
const Colour BRUSHED_STRONG = premultiplied(255, 255, 255, 10);
const Colour SCREW_HEAD = Colour::rgb(0xb8bbbe);

}  // namespace

TEST(FaceplateDrawing, ShadowPanelAndRounding) {
    const auto shapes = draw(bare(), values(), 2000.0f);
    // Stops the test here if too little was drawn, because the next lines index the first two
    // shapes directly: the shadow, then the panel over it.
    ASSERT_GE(shapes.size(), 2u);
    // Offset by (0.002 s, 0.004 s), rounded by clamp(0.0012 s, 0, 3) truncated.
    EXPECT_EQ(shapes[0].colour, premultiplied(0, 0, 0, 110));
    EXPECT_EQ(shapes[0].points[0], (Vec2{4.0f, 8.0f}));
    // 0.0012 × 2000 is 2.4, truncated to 2.
    EXPECT_EQ(shapes[0].size, 2.0f);
    EXPECT_EQ(shapes[1].colour, Colour::rgb(0x202020));
    // 0.0012 × 5000 is 6, which the clamp holds at 3.
    EXPECT_EQ(draw(bare(), values(), 5000.0f)[1].size, 3.0f);
}

TEST(FaceplateDrawing, FinishesAndScrewsFollowTheScale) {
    FaceplateLayout brushed = bare();
    brushed.finish = "brushed";
    brushed.screws = true;
    // Zoom 7 (s = 7 / 0.024 ≈ 292): screws, no brushed lines. Zoom 15 (s = 625): both.
    const auto small = draw(brushed, values(), 7.0f / 0.024f);
    EXPECT_EQ(count(small, ShapeKind::FillCircle, SCREW_HEAD), 2u);
    EXPECT_EQ(count(small, ShapeKind::Line, BRUSHED_STRONG), 0u);
    const auto large = draw(brushed, values(), 625.0f);
    EXPECT_EQ(count(large, ShapeKind::FillCircle, SCREW_HEAD), 2u);
    // 375 points tall: 125 lines, every third one stronger.
    EXPECT_EQ(count(large, ShapeKind::Line, BRUSHED_STRONG), 42u);
    EXPECT_EQ(count(large, ShapeKind::Line, premultiplied(255, 255, 255, 5)), 83u);
    // Here the zoom is 240 × 0.024 = 5.76 and the screws are gone, so their threshold lies between
    // 5.76 and the 7 used above.
    EXPECT_EQ(count(draw(brushed, values(), 240.0f), ShapeKind::FillCircle, SCREW_HEAD), 0u);

    FaceplateLayout wood = bare();
    wood.finish = "wood";
    // 30 points wide: 5 grain lines; 12 points wide: 2.
    EXPECT_EQ(count(draw(wood, values(), 30.0f / 0.24f), ShapeKind::Line, WOOD_GRAIN), 5u);
    EXPECT_EQ(count(draw(wood, values(), 12.0f / 0.24f), ShapeKind::Line, WOOD_GRAIN), 2u);
    const auto grain = draw(wood, values(), 30.0f / 0.24f);
    const auto first = std::ranges::find_if(grain, [](const Shape& s) { return s.kind == ShapeKind::Line; });
    // The grain line is slanted: its two ends differ by 2 points in x.
    EXPECT_NEAR(first->points[0].x, 3.0f, 1e-4f);
    EXPECT_NEAR(first->points[1].x, 5.0f, 1e-4f);

    FaceplateLayout glossy = bare();
    glossy.finish = "glossy";
    const auto shine = draw(glossy, values(), 1000.0f);
    // The shine comes straight after the shadow and the panel, hence index 2. It reaches 22 % of
    // the way down, 132 of 600 points.
    EXPECT_EQ(shine[2].colour, premultiplied(255, 255, 255, 14));
    EXPECT_NEAR(shine[2].points[1].y, 600.0f * 0.22f, 1e-3f);

    // Carbon cells of 6 points on a 240 × 600 point panel: 100 rows of 20 cells.
    FaceplateLayout carbon = bare();
    carbon.finish = "carbon";
    const auto cells = draw(carbon, values(), 1000.0f);
    // 240 / 6 gives 40 columns, so 20 cells a row fill half of them.
    EXPECT_EQ(count(cells, ShapeKind::FillRect, premultiplied(255, 255, 255, 6)), 2000u);
    for (const Shape& s : cells) {
        if (s.colour == premultiplied(255, 255, 255, 6)) {
            // No cell may stick out past the panel's right edge; the small allowance is for float
            // rounding.
            EXPECT_LE(s.points[1].x, 240.0f + 1e-3f);
        }
    }
}

TEST(FaceplateDrawing, LedsFollowTheLights) {
    FaceplateLayout l = bare();
    const Colour red = Colour::rgb(0xff0000);
    l.leds = {FaceLed{.kind = LedKind::LightLed, .index = 1, .x = 0.1f, .y = 0.1f, .colour = red},
              FaceLed{.kind = LedKind::LightLed, .index = 2, .x = 0.1f, .y = 0.2f, .colour = red}};
    for (std::uint64_t i = 0; i <= 8; ++i)
        l.leds.push_back(FaceLed{.kind = LedKind::StepLed, .index = i, .x = 0.2f, .y = 0.05f * i, .colour = red});
    FaceValues v = values();
    // Light 0 carries the step position: 7.6 rounds to 8 and lights the StepLed with index 8. The
    // LightLeds read the light of their own index, where 2.0 is clamped to full on and -1.0 to
    // off.
    v.lights[0] = 7.6f;
    v.lights[1] = 2.0f;
    v.lights[2] = -1.0f;
    const Colour off = lerp_colour(red, BLACK, 0.78f);
    const auto shapes = draw(l, v, 1000.0f);
    // Lenses of radius d = 4.5: the clamped light and the one step LED at index 8 are lit.
    std::vector<Colour> lenses;
    // The lens is recognised by its radius alone, as the surround and the halo of an LED are
    // filled circles too. The list keeps the order of l.leds: two LightLeds first, then step
    // indices 0 to 8.
    for (const Shape& s : shapes)
        if (s.kind == ShapeKind::FillCircle && std::abs(s.size - 4.5f) < 1e-4f) lenses.push_back(s.colour);
    ASSERT_EQ(lenses.size(), 11u);
    EXPECT_EQ(lenses[0], red);
    EXPECT_EQ(lenses[1], off);
    // Entries 2 to 9 are the step LEDs with indices 0 to 7. They stay dark, so the step lights one
    // LED and not a bar up to it.
    for (int i = 2; i < 10; ++i) EXPECT_EQ(lenses[i], off) << i;
    EXPECT_EQ(lenses[10], red);
    EXPECT_EQ(count(shapes, ShapeKind::FillCircle, Colour::rgb(0x111111)), 11u);
    // Halos only for the lit ones (alpha 255 × 0.22 = 56), none when moving.
    EXPECT_EQ(count(shapes, ShapeKind::FillCircle, with_alpha(red, 0.22f)), 2u);
    // Everything drawn while moving is faded, so the search is for the faded halo colour; looking
    // for the plain one would find nothing even if halos were drawn.
    EXPECT_EQ(count(draw(l, v, 1000.0f, true), ShapeKind::FillCircle, faded(with_alpha(red, 0.22f), 0.55f)), 0u);

    // Without an index 8 the rounded step lights none; NaN counts as step 0.
    l.leds.pop_back();
    // The one remaining halo belongs to the LightLed at index 1.
    EXPECT_EQ(count(draw(l, v, 1000.0f), ShapeKind::FillCircle, with_alpha(red, 0.22f)), 1u);
    v.lights[0] = NAN;
    const auto nan_step = draw(l, v, 1000.0f);
    // The second halo is the step LED at index 0, next to the LightLed that was lit already.
    EXPECT_EQ(count(nan_step, ShapeKind::FillCircle, with_alpha(red, 0.22f)), 2u);
}

TEST(FaceplateDrawing, ControlsWithLabelsAndMacroTags) {
    FaceplateLayout l = bare();
    // The knob reads parameter 0 and the switch parameter 1. The switch gets no label, which is
    // why only three texts are expected further down.
    l.controls = {control(ControlKind::Knob, 0, "GAIN"), control(ControlKind::Switch, 1),
                  control(ControlKind::OutputJack, 0, "OUT")};
    l.controls[2].boxed = true;
    l.controls[2].box_colour = Colour::rgb(0x123456);
    l.controls[2].box_width = 0.05f;
    l.controls[2].box_height = 0.06f;
    FaceValues v = values();
    v.params[0] = 7.5f;
    v.params[1] = 1.0f;
    // Macros are numbered from 0 here and from 1 on the panel, so 2 is shown as "3".
    v.macros[0] = 2;
    const auto shapes = draw(l, v, 1000.0f);
    const Vec2 c{120.0f, 300.0f};

    // The knob at 3/4 of its travel: its pointer turned 67.5° right of up.
    const auto pointer = std::ranges::find_if(shapes, [](const Shape& s) {
        return s.kind == ShapeKind::Line && s.colour == Colour::rgb(0xffffff);
    });
    ASSERT_NE(pointer, shapes.end());
    // Passing the sideways offset first and the upward offset second makes atan2 measure clockwise
    // from straight up. 1.5 × π / 4 is 67.5°.
    EXPECT_NEAR(std::atan2(pointer->points[1].x - c.x, c.y - pointer->points[1].y), 1.5f * 3.14159265f / 4.0f, 1e-4f);
    // Macro 3's tag above right of the knob, radius max(0.42 × 20, 4), number centred.
    const auto tag = std::ranges::find_if(shapes, [](const Shape& s) { return s.colour == Colour::rgb(0xff6a2b); });
    ASSERT_NE(tag, shapes.end());
    // The tag's centre is 21 points right of and 21 points above the knob's centre at (120, 300).
    EXPECT_NEAR(tag->points[0].x, 141.0f, 1e-3f);
    EXPECT_NEAR(tag->points[0].y, 279.0f, 1e-3f);
    EXPECT_NEAR(tag->size, 8.4f, 1e-4f);
    const auto labels = texts(shapes);
    ASSERT_EQ(labels.size(), 3u);
    // The tag's number comes before the knob's own label in the painting order, and the jack's
    // label follows because its control is last.
    EXPECT_EQ(labels[0]->text, "3");
    EXPECT_EQ(labels[0]->colour, BLACK);
    EXPECT_FLOAT_EQ(labels[0]->size, 12.0f);
    EXPECT_EQ(labels[1]->text, "GAIN");
    EXPECT_EQ(labels[2]->text, "OUT");

    // The switch is on: its light and its halo at alpha 45.
    EXPECT_EQ(count(shapes, ShapeKind::FillCircle, Colour::rgb(0x00ff00)), 1u);
    EXPECT_EQ(count(shapes, ShapeKind::FillCircle, premultiplied(0, 255, 0, 45)), 1u);

    // The jack: its box 8 panel thousandths higher, a hexagonal nut at the
    // stated corner offsets, ring and hole.
    const auto box = std::ranges::find_if(shapes, [](const Shape& s) { return s.colour == Colour::rgb(0x123456); });
    ASSERT_NE(box, shapes.end());
    // The box is centred on 300 - 8 = 292 and is 60 points high, so its top edge lies 30 above
    // that, at 262.
    EXPECT_NEAR(box->points[0].y, 292.0f - 30.0f, 1e-3f);
    EXPECT_EQ(box->size, 3.0f);
    const auto nut = std::ranges::find_if(shapes, [](const Shape& s) { return s.kind == ShapeKind::FillConvex; });
    ASSERT_NE(nut, shapes.end());
    // These are unit vectors 60° apart, the last three being the first three negated. Multiplied
    // by the nut's radius of 12.5 points they give its corners, in the order in which the painter
    // must emit them.
    const Vec2 offsets[] = {{0.96639f, 0.25708f}, {0.26056f, 0.96546f}, {-0.70583f, 0.70838f},
                            {-0.96639f, -0.25708f}, {-0.26056f, -0.96546f}, {0.70583f, -0.70838f}};
    ASSERT_EQ(nut->points.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(nut->points[i].x, c.x + 12.5f * offsets[i].x, 1e-3f);
        EXPECT_NEAR(nut->points[i].y, c.y + 12.5f * offsets[i].y, 1e-3f);
    }
    EXPECT_EQ(nut->colour, lerp_colour(Colour::rgb(0xc0c0c0), BLACK, 0.35f));
    EXPECT_EQ(count(shapes, ShapeKind::FillCircle, Colour::rgb(0x030303)), 1u);
}

TEST(FaceplateDrawing, MovingIsTranslucentWithoutHalos) {
    FaceplateLayout l = bare();
    l.controls = {control(ControlKind::Switch, 1)};
    FaceValues v = values();
    v.params[1] = 1.0f;
    const auto shapes = draw(l, v, 1000.0f, true);
    // The shadow has its own alpha while moving: 110 × 0.55 would give about 60, not 40.
    EXPECT_EQ(shapes[0].colour, premultiplied(0, 0, 0, 40));
    EXPECT_EQ(shapes[1].colour, faded(Colour::rgb(0x202020), 0.55f));
    // 255 × 0.55 is 140.25, stored as 140.
    EXPECT_EQ(shapes[1].colour.a, 140);
    EXPECT_EQ(count(shapes, ShapeKind::FillCircle, faded(Colour::rgb(0x00ff00), 0.55f)), 1u);
    for (const Shape& s : shapes) EXPECT_NE(s.colour.a, 255) << static_cast<int>(s.kind);
    // Apart from the halo, moving leaves out nothing: it recolours the same shapes.
    EXPECT_EQ(shapes.size(), draw(l, v, 1000.0f).size() - 1);  // the halo
}

TEST(FaceplateDrawing, TitleDecorAndAccent) {
    FaceplateLayout l = bare();
    l.title = "A RATHER LONG MODULE TITLE";  // 26 code points
    l.title_y = 0.03f;
    l.title_size = 0.02f;
    l.accent_line = 0.05f;
    l.decor = {DecorText{.text = "tiny", .x = 0.1f, .y = 0.1f, .size = 0.0044f, .colour = WHITE},
               DecorRect{.x = 0.12f, .y = 0.3f, .w = 0.1f, .h = 0.05f, .colour = WHITE, .filled = false},
               DecorCircle{.x = 0.12f, .y = 0.4f, .r = 0.01f, .colour = WHITE, .filled = false}};
    const auto shapes = draw(l, values(), 1000.0f);
    // A 4.4-point decoration text is left out; the title, 260 points wide at 20
    // points, shrinks toward its 228-point limit but stops at 62 %.
    const auto t = texts(shapes);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->text, *l.title);
    // At half an em per character the 26 characters take 26 × 0.5 × 20 = 260 points. Scaling by
    // 228 / 260 gives about 17.5 points, still above the 62 % floor of 12.4, so here the width
    // limit decides.
    EXPECT_FLOAT_EQ(t[0]->size, 20.0f * 228.0f / 260.0f);
    EXPECT_EQ(t[0]->colour, l.look.ink);
    // Centred on W / 2 and vertically on title_y.
    const float w = 26 * RecordingPainter::ADVANCE * t[0]->size;
    EXPECT_NEAR(t[0]->points[0].x, 120.0f - w / 2, 1e-3f);
    EXPECT_NEAR(t[0]->points[0].y, 30.0f - t[0]->size / 2, 1e-3f);

    // Outlines lie inside their edges.
    const auto rect = std::ranges::find_if(shapes, [](const Shape& s) { return s.kind == ShapeKind::StrokeRect; });
    ASSERT_NE(rect, shapes.end());
    EXPECT_FLOAT_EQ(rect->thickness, 1.2f);
    // The rectangle is placed by its centre: 120 minus half of its 100 points gives the left edge
    // at 70. The stroke's centre line is moved in by half the thickness, 0.6, and the circle's
    // radius is reduced likewise.
    EXPECT_NEAR(rect->points[0].x, 70.0f + 0.6f, 1e-3f);
    const auto ring = std::ranges::find_if(shapes, [](const Shape& s) { return s.kind == ShapeKind::StrokeCircle; });
    ASSERT_NE(ring, shapes.end());
    EXPECT_NEAR(ring->size, 10.0f - 0.6f, 1e-4f);
    // The accent bar: W / 2 long, 1.6 points thick, in the accent colour.
    const auto accent = std::ranges::find_if(shapes, [&](const Shape& s) { return s.colour == l.look.accent; });
    ASSERT_NE(accent, shapes.end());
    EXPECT_NEAR(accent->points[1].x - accent->points[0].x, 120.0f, 1e-3f);
    EXPECT_NEAR(accent->points[1].y - accent->points[0].y, 1.6f, 1e-3f);
}

TEST(PanelText, SizesLimitsAndAlignment) {
    RecordingPainter p;
    // The number after the text is its size and the next one its greatest width, with 0 meaning no
    // limit. Neither this text, at 4.4 points, nor the empty one may record a shape.
    draw_panel_text(p, {100, 50}, TextAlign::Start, "abcd", 4.4f, 0.0f, WHITE);
    draw_panel_text(p, {100, 50}, TextAlign::Start, "", 10.0f, 0.0f, WHITE);
    EXPECT_TRUE(p.shapes.empty());
    draw_panel_text(p, {100, 50}, TextAlign::Start, "abcd", 10.0f, 0.0f, WHITE);
    draw_panel_text(p, {100, 50}, TextAlign::End, "abcd", 10.0f, 0.0f, WHITE);
    draw_panel_text(p, {100, 50}, TextAlign::Centre, "abcd", 10.0f, 15.0f, WHITE);  // 20 wide, shrinks to 15
    draw_panel_text(p, {100, 50}, TextAlign::Centre, "abcd", 10.0f, 1.0f, WHITE);   // stops at 6.2
    ASSERT_EQ(p.shapes.size(), 4u);
    // The given point is the vertical middle of the text, so the top lies half the size higher: 50
    // - 5 = 45. Without a limit "abcd" is 20 points wide, which puts the End-aligned text at 100 -
    // 20 = 80.
    EXPECT_EQ(p.shapes[0].points[0], (Vec2{100.0f, 45.0f}));
    EXPECT_EQ(p.shapes[1].points[0], (Vec2{80.0f, 45.0f}));
    EXPECT_FLOAT_EQ(p.shapes[2].size, 7.5f);
    EXPECT_NEAR(p.shapes[2].points[0].x, 92.5f, 1e-4f);
    // Fitting into 1 point would need a size of 0.5; the floor of 62 % wins and the text overruns
    // its limit.
    EXPECT_FLOAT_EQ(p.shapes[3].size, 6.2f);
    EXPECT_NEAR(p.shapes[3].points[0].y, 50.0f - 3.1f, 1e-4f);
}

TEST(FaceplateDrawing, AModuleOfTheStudio) {
    test::StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto id = s.add_module("vca", RackPlace{0, 0, 0}).value();
    LayoutCache layouts;
    FacePictures pictures;
    RecordingPainter empty, drawn;
    // An id that names no module must draw nothing at all. The cast is needed because id + 1 is
    // computed as an int.
    draw_faceplate({layouts, pictures}, s, empty, static_cast<std::uint16_t>(id + 1), Rect{{0, 0}, {50, 175}}, false);
    EXPECT_TRUE(empty.shapes.empty());
    s.assign_macro(id, s.module_info(id)->params[0].id, KnobMacro{.macro = 4, .from = 0.0f, .to = 1.0f});
    // 20 points per HP and a height of 500 keep the panel's proportions: 20 / 0.024 is about 833
    // points per unit, and 0.6 of that is 500.
    draw_faceplate({layouts, pictures}, s, drawn, id, Rect{{0, 0}, {s.module_info(id)->hp * 20.0f, 500}}, false);
    EXPECT_GT(drawn.shapes.size(), 10u);
    // The assigned knob gets one tag disc, and macro 4, counted from 0, is written on it as "5".
    EXPECT_EQ(count(drawn.shapes, ShapeKind::FillCircle, Colour::rgb(0xff6a2b)), 1u);
    const auto t = texts(drawn.shapes);
    EXPECT_TRUE(std::ranges::any_of(t, [](const Shape* x) { return x->text == "5"; }));
}
