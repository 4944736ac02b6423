// The rack view's plane: case sizes, the lines the cases wrap into, fitting
// every rack into view, zooming about a point and the toolbar's steps, and
// the scene built from a studio.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "layout/rack_layout.h"
#include "studio/studio_rig.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

Rack rack(std::uint32_t id, std::uint16_t hp, std::uint8_t rows) {
    Rack r;
    r.id = id;
    r.hp = hp;
    r.rows = rows;
    return r;
}

Rack of_style(std::string_view style, std::uint32_t id) {
    return Rack::of_style(*RackStyle::by_id(style), id, 0.0, 0.0, 0.0);
}

void expect_near(Vec2 got, Vec2 want, float tolerance = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
}

Rect rect(float x0, float y0, float x1, float y1) { return Rect{{x0, y0}, {x1, y1}}; }

// A case with only its corners, as the fit reads it.
RackRect case_at(Rect r) {
    RackRect out;
    out.min = r.min;
    out.max = r.max;
    return out;
}

}  // namespace

TEST(RackLayout, CaseSizes) {
    struct Case {
        std::uint16_t hp;
        std::uint8_t rows;
        float w, h;  // hp + 4.4; 25 rows + 4.2 + 1.6 (rows − 1) + 1.8
    };
    const Case cases[] = {
        {126, 2, 130.4f, 57.6f}, {42, 1, 46.4f, 31.0f}, {60, 1, 64.4f, 31.0f}, {104, 3, 108.4f, 84.2f},
        {144, 3, 148.4f, 84.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hp << " HP, " << int{c.rows} << " rows");
        const Vec2 size = rack_case_size(c.hp, c.rows);
        EXPECT_FLOAT_EQ(size.x, c.w);
        EXPECT_FLOAT_EQ(size.y, c.h);
    }
}

TEST(RackLayout, OneRackSitsAtTheOrigin) {
    const std::vector<Rack> racks = {main_rack()};
    const auto layout = layout_racks(racks);
    ASSERT_EQ(layout.size(), 1u);
    const RackRect& r = layout[0];
    expect_near(r.min, {0.0f, 0.0f});
    expect_near(r.max, {130.4f, 57.6f});
    expect_near(r.inner, {2.2f, 4.2f});
    EXPECT_EQ(r.rack_id, 0u);
    EXPECT_EQ(r.hp, 126);
    EXPECT_EQ(r.rows, 2);
    EXPECT_TRUE(layout_racks({}).empty());
    EXPECT_FALSE(bounding_box({}));
}

TEST(RackLayout, CasesWrapAtTheWidestCase) {
    struct Placed {
        std::uint32_t id;
        Vec2 min;
    };
    struct Case {
        const char* what;
        std::vector<Rack> racks;
        std::vector<Placed> want;
    };
    const Case cases[] = {
        // The main rack is 130.4 wide, so a line may reach 130.9. The 42 HP case
        // would end at 134.4 + 46.4: it starts the next line at 57.6 + 4; the
        // 60 HP case follows it (46.4 + 4 + 64.4 = 114.8 ≤ 130.9).
        {"main, bento, pod",
         {main_rack(), of_style("bento42", 1), of_style("pod60", 2)},
         {{0, {0.0f, 0.0f}}, {1, {0.0f, 61.6f}}, {2, {50.4f, 61.6f}}}},
        // The 144 HP case (148.4 × 84.2) is the widest; the line after it is
        // below its height, not the first line's: 61.6 + 84.2 + 4 = 149.8.
        {"main, monolith, bento",
         {main_rack(), of_style("monolith144", 3), of_style("bento42", 4)},
         {{0, {0.0f, 0.0f}}, {3, {0.0f, 61.6f}}, {4, {0.0f, 149.8f}}}},
        // Under a 148.4 wide case two of 68 HP share a line (72.4 + 4 + 72.4 =
        // 148.8 ≤ 148.9); 68 and 69 HP do not (149.8). Lines of one row are 31 tall.
        {"68 + 68 under 144", {rack(0, 144, 1), rack(1, 68, 1), rack(2, 68, 1)},
         {{0, {0.0f, 0.0f}}, {1, {0.0f, 35.0f}}, {2, {76.4f, 35.0f}}}},
        {"68 + 69 under 144", {rack(0, 144, 1), rack(1, 68, 1), rack(2, 69, 1)},
         {{0, {0.0f, 0.0f}}, {1, {0.0f, 35.0f}}, {2, {0.0f, 70.0f}}}},
        // Small cases first still wrap at the widest, which comes later:
        // 50.4 + 46.4 = 96.8 fits, the main rack from 100.4 does not.
        {"bentos before the main rack", {of_style("bento42", 1), of_style("bento42", 2), main_rack()},
         {{1, {0.0f, 0.0f}}, {2, {50.4f, 0.0f}}, {0, {0.0f, 35.0f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto layout = layout_racks(c.racks);
        ASSERT_EQ(layout.size(), c.want.size());
        for (std::size_t i = 0; i < layout.size(); ++i) {
            SCOPED_TRACE(i);
            const RackRect& r = layout[i];
            const Vec2 size = rack_case_size(c.racks[i].hp, c.racks[i].rows);
            EXPECT_EQ(r.rack_id, c.want[i].id);
            expect_near(r.min, c.want[i].min);
            expect_near(r.max, r.min + size, 1e-5f);
            expect_near(r.inner, r.min + Vec2{2.2f, 4.2f}, 1e-5f);
        }
    }
}

TEST(RackLayout, AFreshStudioFitsItsMainRack) {
    test::StudioRig rig;
    const StudioScene scene = studio_scene(rig.studio);
    ASSERT_EQ(scene.racks.size(), 1u);

    struct Case {
        Rect view;
        float zoom;
        Vec2 pan;
    };
    const Case cases[] = {
        // A 1000 × 600 view: zoom = min(952 / 130.4, 552 / 57.6) = min(7.30061, 9.58333);
        // across (1000 − 952) / 2 = 24; down (600 − 57.6 × 7.30061) / 2 = 89.7423.
        {rect(0.0f, 52.0f, 1000.0f, 652.0f), 7.30061f, {24.0f, 89.7423f}},
        // Wide and low: zoom 252 / 57.6 = 4.375; across (2000 − 570.5) / 2 = 714.75;
        // down (300 − 252) / 2 = 24.
        {rect(10.0f, 10.0f, 2010.0f, 310.0f), 4.375f, {714.75f, 24.0f}},
        // Too small: zoom 52 / 130.4 is raised to 2; across (100 − 260.8) / 2 = −80.4;
        // down (100 − 115.2) / 2 is below the margin, so 24.
        {rect(0.0f, 0.0f, 100.0f, 100.0f), 2.0f, {-80.4f, 24.0f}},
        // Huge: zoom 9952 / 130.4 = 76.3 is lowered to 26; (10000 − 3390.4) / 2 = 3304.8;
        // (10000 − 1497.6) / 2 = 4251.2.
        {rect(0.0f, 0.0f, 10000.0f, 10000.0f), 26.0f, {3304.8f, 4251.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.max.x - c.view.min.x << " × " << c.view.max.y - c.view.min.y);
        const auto fit = fitted_view(scene.racks, c.view);
        ASSERT_TRUE(fit);
        EXPECT_NEAR(fit->zoom, c.zoom, 1e-4f);
        expect_near(fit->pan, c.pan);
    }
}

TEST(RackLayout, FitPlacesABoxAwayFromTheOrigin) {
    // A 20 × 20 box at (10, 20) in a 448 × 448 view: zoom 400 / 20 = 20; across
    // (448 − 400) / 2 − 10 × 20 = −176; the top at 24: 24 − 20 × 20 = −376.
    const std::vector<RackRect> racks = {case_at(rect(10.0f, 20.0f, 30.0f, 40.0f))};
    const auto fit = fitted_view(racks, rect(0.0f, 0.0f, 448.0f, 448.0f));
    ASSERT_TRUE(fit);
    EXPECT_FLOAT_EQ(fit->zoom, 20.0f);
    expect_near(fit->pan, {-176.0f, -376.0f});
}

TEST(RackLayout, NothingToFit) {
    const std::vector<Rack> one = {main_rack()};
    const auto racks = layout_racks(one);
    const float inf = INFINITY;
    EXPECT_FALSE(fitted_view({}, rect(0.0f, 0.0f, 800.0f, 600.0f)));            // no racks
    EXPECT_FALSE(fitted_view(racks, rect(inf, inf, -inf, -inf)));               // the view before its first frame
    EXPECT_FALSE(fitted_view(racks, rect(0.0f, 0.0f, 0.0f, 600.0f)));           // no width
    EXPECT_FALSE(fitted_view(racks, rect(0.0f, 0.0f, 800.0f, -1.0f)));          // no height
    const std::vector<RackRect> flat = {case_at(rect(0.0f, 0.0f, 10.0f, 0.0f))};
    EXPECT_FALSE(fitted_view(flat, rect(0.0f, 0.0f, 800.0f, 600.0f)));          // a box without area
}

TEST(Zoom, WheelFactor) {
    struct Case {
        float dy, factor;  // clamp(1 + 0.0025 dy, 0.5, 2)
    };
    const Case cases[] = {{0.0f, 1.0f},     {100.0f, 1.25f}, {400.0f, 2.0f}, {1000.0f, 2.0f},
                          {-100.0f, 0.75f}, {-200.0f, 0.5f}, {-1000.0f, 0.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(wheel_zoom_factor(c.dy), c.factor) << c.dy;
}

TEST(Zoom, AboutThePointerKeepsTheWorldPointUnderIt) {
    const Rect view_rect = rect(100.0f, 50.0f, 900.0f, 650.0f);
    const Vec2 pointer{400.0f, 300.0f};
    // r = (300, 250); under it the world point ((300 − 20) / 7, (250 − 20) / 7) = (40, 32.857);
    // at 10.5 the pan is r − 10.5 × that = (−120, −95).
    const ViewState z = zoomed_at(ViewState{7.0f, {20.0f, 20.0f}}, view_rect, pointer, 1.5f);
    EXPECT_FLOAT_EQ(z.zoom, 10.5f);
    expect_near(z.pan, {-120.0f, -95.0f});

    struct Case {
        ViewState from;
        float factor;
        float zoom;
    };
    const Case cases[] = {
        {{30.0f, {5.0f, -7.0f}}, 2.0f, 40.0f},  // limited to 40
        {{3.0f, {5.0f, -7.0f}}, 0.5f, 2.0f},    // limited to 2
        {{7.0f, {5.0f, -7.0f}}, 0.8f, 5.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.zoom * c.factor);
        const ViewState after = zoomed_at(c.from, view_rect, pointer, c.factor);
        EXPECT_FLOAT_EQ(after.zoom, c.zoom);
        expect_near(view_transform(after, view_rect).to_world(pointer),
                    view_transform(c.from, view_rect).to_world(pointer), 1e-4f);
    }

    // At a limit, and for factors that are no zoom, nothing moves at all.
    const ViewState top{40.0f, {12.3f, -4.56f}}, bottom{2.0f, {12.3f, -4.56f}};
    EXPECT_EQ(zoomed_at(top, view_rect, pointer, 1.5f), top);
    EXPECT_EQ(zoomed_at(bottom, view_rect, pointer, 0.5f), bottom);
    for (const float bad : {0.0f, -2.0f, NAN}) EXPECT_EQ(zoomed_at(bottom, view_rect, pointer, bad), bottom);
    EXPECT_EQ(zoomed_at(bottom, view_rect, pointer, wheel_zoom_factor(NAN)), bottom);
}

TEST(Zoom, ToolbarStepsAboutTheViewCentre) {
    const Rect view_rect = rect(0.0f, 52.0f, 1000.0f, 652.0f);  // centre (500, 300) from its corner
    const ViewState start{7.0f, {20.0f, 20.0f}};
    const Vec2 centre{500.0f, 352.0f};

    // "+": 7 × 1.25 = 8.75; pan = c − (c − pan) × 1.25 = (500 − 600, 300 − 350).
    const ViewState in = zoomed_about_centre(start, view_rect, ZOOM_IN_STEP);
    EXPECT_FLOAT_EQ(in.zoom, 8.75f);
    expect_near(in.pan, {-100.0f, -50.0f});
    // "−": 7 × 0.8 = 5.6; pan = (500 − 384, 300 − 224).
    const ViewState out = zoomed_about_centre(start, view_rect, ZOOM_OUT_STEP);
    EXPECT_FLOAT_EQ(out.zoom, 5.6f);
    expect_near(out.pan, {116.0f, 76.0f});
    // The world point at the centre, (480 / 7, 280 / 7), stays there.
    for (const ViewState& v : {in, out})
        expect_near(view_transform(v, view_rect).to_world(centre), {480.0f / 7.0f, 40.0f}, 1e-4f);

    // "+" at 35 stops at 40, still about the centre; at the limits nothing changes.
    const ViewState near_top = zoomed_about_centre(ViewState{35.0f, {20.0f, 20.0f}}, view_rect, ZOOM_IN_STEP);
    EXPECT_FLOAT_EQ(near_top.zoom, 40.0f);
    expect_near(view_transform(near_top, view_rect).to_world(centre), {480.0f / 35.0f, 280.0f / 35.0f}, 1e-4f);
    const ViewState top{40.0f, {0.1f, 0.3f}}, bottom{2.0f, {0.1f, 0.3f}};
    EXPECT_EQ(zoomed_about_centre(top, view_rect, ZOOM_IN_STEP), top);
    EXPECT_EQ(zoomed_about_centre(bottom, view_rect, ZOOM_OUT_STEP), bottom);

    // Before the view is laid out its rectangle is empty (infinities): the step zooms about its corner.
    constexpr float INF = std::numeric_limits<float>::infinity();
    const ViewState unset = zoomed_about_centre(start, Rect{{INF, INF}, {-INF, -INF}}, ZOOM_IN_STEP);
    EXPECT_FLOAT_EQ(unset.zoom, 8.75f);
    expect_near(unset.pan, {25.0f, 25.0f});
}

TEST(StudioScene, PlacedModulesInSlotOrder) {
    test::StudioRig rig;
    Studio& s = rig.emptied().studio;
    const auto a = s.add_module("vca", RackPlace{0, 30, 1}).value();
    const auto b = s.add_module("vca", RackPlace{0, 4, 0}).value();
    const auto unplaced = rig.module_with_meta("vca", "{}");
    const auto elsewhere = rig.module_with_meta("vca", R"({"rack": 5, "row": 0, "hp": 0})");
    ASSERT_LT(a, b);

    const StudioScene scene = studio_scene(s);
    ASSERT_EQ(scene.racks.size(), 1u);
    ASSERT_EQ(scene.modules.size(), 3u);  // the one without a place is left out
    EXPECT_EQ(scene.modules[0].slot, a);
    EXPECT_EQ(scene.modules[0].place, (RackPlace{0, 30, 1}));
    EXPECT_EQ(scene.modules[1].slot, b);
    EXPECT_EQ(scene.modules[2].slot, elsewhere);
    EXPECT_EQ(scene.modules[2].place.rack, 5u);
    for (const PlacedModule& m : scene.modules) EXPECT_EQ(m.info, s.module_info(m.slot));
    EXPECT_NE(unplaced, elsewhere);

    // The scene serves the geometry: a module in an unknown rack has no rectangle.
    const auto ra = module_world_rect(scene.scene(), a);
    ASSERT_TRUE(ra);
    expect_near(ra->min, {2.2f + 30.0f, 4.2f + 26.6f});
    EXPECT_FALSE(module_world_rect(scene.scene(), elsewhere));
}
