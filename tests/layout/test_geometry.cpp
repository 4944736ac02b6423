// Panel, world and screen: control reach and ties, jack positions, module
// rectangles and the hit test over a small rack scene.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layout/fake_type.h"
#include "layout/geometry.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

FaceControl made(ControlKind kind, std::uint64_t index, float x, float y, float size) {
    FaceControl c;
    c.kind = kind;
    c.index = index;
    c.x = x;
    c.y = y;
    c.size = size;
    return c;
}

// A 10 HP type whose layout the test writes itself (W = 0.24, so k = 10 / 0.24 HP per unit).
struct Scene : ::testing::Test {
    FakeType type{"fake", 10, {}, {}, {}};
    FaceplateLayout layout;
    LayoutCache cache;
    // Exact binary figures, so that edges can be hit exactly.
    std::vector<RackRect> racks = {
        {.min = {0.0f, 0.0f}, .max = {130.5f, 31.0f}, .inner = {2.5f, 4.5f}, .rack_id = 0, .hp = 126, .rows = 1},
        {.min = {134.5f, 0.0f}, .max = {200.0f, 57.5f}, .inner = {137.0f, 4.5f}, .rack_id = 7, .hp = 60, .rows = 2},
    };
    std::vector<PlacedModule> modules;
    ViewTransform identity{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f};

    void SetUp() override {
        layout.width = 0.24f;
        layout.hp = 10;
        layout.controls = {made(ControlKind::Knob, 3, 0.1f, 0.2f, 0.018f),
                           made(ControlKind::Switch, 4, 0.15f, 0.3f, 0.012f),
                           made(ControlKind::InputJack, 0, 0.05f, 0.5f, 0.016f),
                           made(ControlKind::OutputJack, 0, 0.2f, 0.5f, 0.016f),
                           made(ControlKind::OutputJack, 1, 0.2f, 0.56f, 0.016f)};
        cache.insert(type.info, std::make_shared<const FaceplateLayout>(layout));
    }
    void place(std::uint16_t slot, std::uint32_t rack, std::uint16_t hp, std::uint8_t row) {
        modules.push_back(PlacedModule{slot, &type.info, RackPlace{rack, hp, row}});
    }
    RackScene scene() const { return RackScene{racks, modules}; }
    // The screen point of a panel point of a module at `origin`.
    Vec2 screen_of(const ViewTransform& v, Vec2 origin, Vec2 panel) const {
        return v.to_screen(origin + (10.0f / 0.24f) * panel);
    }
};

TEST_F(Scene, ReachOfKnobsSwitchesAndJacks) {
    struct Case {
        Vec2 point;
        std::optional<std::size_t> hit;
    };
    const Case cases[] = {
        {{0.1f + 0.0260f, 0.2f}, 0},  // a knob of 0.018 reaches 1.45 × 0.018 = 0.0261
        {{0.1f + 0.0262f, 0.2f}, std::nullopt},
        {{0.15f, 0.3f + 0.0149f}, 1},  // a switch of 0.012 reaches 0.015
        {{0.15f, 0.3f + 0.0151f}, std::nullopt},
        {{0.05f - 0.0199f, 0.5f}, 2},  // a jack reaches 1.25 × 0.016 = 0.02
        {{0.05f - 0.0201f, 0.5f}, std::nullopt},
        {{0.2f, 0.5f + 0.0199f}, 3},
        {{0.2f, 0.56f - 0.0199f}, 4},
        {{0.2f, 0.53f}, std::nullopt},  // 0.03 from both outputs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        EXPECT_EQ(control_at(layout, c.point), c.hit);
    }
}

TEST(ControlAt, EquallyNearKeepsTheFirstStrictlyNearerWins) {
    FaceplateLayout f;
    f.controls = {made(ControlKind::Knob, 0, 0.125f, 0.25f, 0.05f), made(ControlKind::Knob, 1, 0.25f, 0.25f, 0.05f)};
    EXPECT_EQ(control_at(f, {0.1875f, 0.25f}), 0u);  // 0.0625 from both
    EXPECT_EQ(control_at(f, {0.19f, 0.25f}), 1u);
    EXPECT_EQ(control_at(f, {0.185f, 0.25f}), 0u);
    std::swap(f.controls[0], f.controls[1]);
    EXPECT_EQ(control_at(f, {0.1875f, 0.25f}), 0u);  // the first in the list, whichever it is
    EXPECT_EQ(find_control(f, false, 0), nullptr);
}

TEST_F(Scene, HitTestFindsControlsJacksAndPanels) {
    place(3, 0, 20, 0);
    const ViewTransform view{{100.0f, 50.0f}, {20.0f, 20.0f}, 7.0f};
    const Vec2 origin{22.5f, 4.5f};
    EXPECT_EQ(hit_test(view, scene(), cache, screen_of(view, origin, {0.1f, 0.2f})), Hit(HitControl{3, 3}));
    EXPECT_EQ(hit_test(view, scene(), cache, screen_of(view, origin, {0.155f, 0.3f})), Hit(HitControl{3, 4}));
    EXPECT_EQ(hit_test(view, scene(), cache, screen_of(view, origin, {0.05f, 0.5f})), Hit(HitJack{0, 3, false}));
    EXPECT_EQ(hit_test(view, scene(), cache, screen_of(view, origin, {0.2f, 0.56f})), Hit(HitJack{1, 3, true}));
    EXPECT_EQ(hit_test(view, scene(), cache, screen_of(view, origin, {0.2f, 0.05f})), Hit(HitPanel{3}));
    EXPECT_EQ(hit_code(hit_test(view, scene(), cache, screen_of(view, origin, {0.2f, 0.05f}))), 1);

    const auto jack = jack_screen_pos(view, scene(), cache, JackRef{3, 1, true});
    ASSERT_TRUE(jack);
    const Vec2 want = screen_of(view, origin, {0.2f, 0.56f});
    EXPECT_FLOAT_EQ(jack->x, want.x);
    EXPECT_FLOAT_EQ(jack->y, want.y);
    EXPECT_FALSE(jack_screen_pos(view, scene(), cache, JackRef{3, 2, true}));   // no such port
    EXPECT_FALSE(jack_screen_pos(view, scene(), cache, JackRef{3, 1, false}));  // no input 1
    EXPECT_FALSE(jack_screen_pos(view, scene(), cache, JackRef{4, 0, true}));   // no such module
}

TEST_F(Scene, EdgesOverlapsAndRackHeaders) {
    place(5, 0, 8, 0);   // 10.5 .. 20.5 across
    place(2, 0, 12, 0);  // 14.5 .. 24.5, over the right part of slot 5
    place(9, 7, 0, 1);   // second row of rack 7: y from 4.5 + 26.6
    const RackScene s = scene();
    EXPECT_EQ(hit_test(identity, s, cache, {24.5f, 29.5f}), Hit(HitPanel{2}));  // right and bottom edges
    EXPECT_EQ(hit_test(identity, s, cache, {10.5f, 4.5f}), Hit(HitPanel{5}));   // top-left corner
    EXPECT_EQ(hit_test(identity, s, cache, {16.0f, 10.0f}), Hit(HitPanel{2}));  // the lower slot wins
    EXPECT_EQ(hit_test(identity, s, cache, {24.6f, 10.0f}), Hit(HitNothing{}));
    // Above the row origin inside the case is its header; below it, nothing.
    EXPECT_EQ(hit_test(identity, s, cache, {50.0f, 4.4f}), Hit(HitRackHeader{0}));
    EXPECT_EQ(hit_test(identity, s, cache, {130.5f, 0.0f}), Hit(HitRackHeader{0}));
    EXPECT_EQ(hit_test(identity, s, cache, {50.0f, 4.5f}), Hit(HitNothing{}));
    EXPECT_EQ(hit_test(identity, s, cache, {150.0f, 2.0f}), Hit(HitRackHeader{7}));
    EXPECT_EQ(hit_test(identity, s, cache, {132.0f, 2.0f}), Hit(HitNothing{}));  // between the cases
    EXPECT_EQ(hit_code(hit_test(identity, s, cache, {150.0f, 2.0f})), 4);

    const auto rect = module_world_rect(s, 9);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->min, (Vec2{137.0f, 4.5f + 26.6f}));
    EXPECT_EQ(rect->max, (Vec2{147.0f, 4.5f + 26.6f + 25.0f}));
    EXPECT_EQ(hit_test(identity, s, cache, {140.0f, 32.0f}), Hit(HitPanel{9}));
    EXPECT_FALSE(module_world_rect(s, 4));
}

TEST_F(Scene, AModuleInARackThatIsNotLaidOutIsNeverHit) {
    place(1, 42, 0, 0);
    EXPECT_FALSE(module_world_rect(scene(), 1));
    EXPECT_FALSE(jack_screen_pos(identity, scene(), cache, JackRef{1, 0, false}));
    // Where rack 0 would hold it, only the rack's own band is hit.
    EXPECT_EQ(hit_test(identity, scene(), cache, {3.0f, 10.0f}), Hit(HitNothing{}));
    // The first rack entry with the id counts.
    racks.push_back(RackRect{.min = {0, 100}, .max = {50, 131}, .inner = {2.5f, 104.5f}, .rack_id = 42, .hp = 40, .rows = 1});
    racks.push_back(RackRect{.min = {0, 200}, .max = {50, 231}, .inner = {2.5f, 204.5f}, .rack_id = 42, .hp = 40, .rows = 1});
    EXPECT_EQ(hit_test(identity, scene(), cache, {3.0f, 110.0f}), Hit(HitPanel{1}));
    EXPECT_EQ(hit_test(identity, scene(), cache, {3.0f, 210.0f}), Hit(HitNothing{}));
}

TEST(ViewTransform, WorldAndScreen) {
    const ViewTransform v{{100.0f, 50.0f}, {20.0f, -8.0f}, 7.0f};
    const Vec2 s = v.to_screen({10.0f, 2.0f});
    EXPECT_EQ(s, (Vec2{190.0f, 56.0f}));  // 100 + 20 + 70, 50 − 8 + 14
    EXPECT_EQ(v.to_world(s), (Vec2{10.0f, 2.0f}));
}

}  // namespace
