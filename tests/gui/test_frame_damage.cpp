// What changed from one frame to the next, on the harness's draw data: a
// still studio changes nothing frame after frame; a status message (a list
// more), a meter, a knob set from outside (the same lists), a longer name
// (more vertices in one list) and a dragged knob change a few rectangles
// around themselves; another display size, changed textures, nothing known
// before or a zoom of the whole view change the whole picture.
#include <algorithm>

#include "gui/editor_frame.h"
#include "gui/frame_damage.h"
#include "gui/rack_rig.h"

namespace vantorium::test {
namespace {

// The rig's last frame against the one before.
const ve::FrameDamage& update(RackRig& rig, ve::FrameDamage& damage, std::uint64_t textures = 0) {
    damage.update(*rig.gui.draw_data(), textures);
    return damage;
}

// Whether every region lies within `within` (points; the harness draws at scale 1).
bool inside(const ve::FrameDamage& d, ve::Vec2 min, ve::Vec2 max) {
    return std::all_of(d.regions().begin(), d.regions().end(), [&](const ve::PixelBox& r) {
        return r.x0 >= min.x && r.y0 >= min.y && r.x1 <= max.x && r.y1 <= max.y;
    });
}

bool disjoint(const ve::FrameDamage& d) {
    const auto r = d.regions();
    for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t j = i + 1; j < r.size(); ++j)
            if (!ve::intersection(r[i], r[j]).empty()) return false;
    return true;
}

}  // namespace

TEST(FrameDamage, AStillStudioChangesNothingAndEachChangeOnlyItsPlace) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}});
    const auto id = rig.ids[0];
    rig.gui.leave();
    rig.frames(3);
    ve::FrameDamage damage;
    EXPECT_TRUE(update(rig, damage).whole()) << "nothing was known before";
    for (int i = 0; i < 3; ++i) {
        rig.frame();
        EXPECT_FALSE(update(rig, damage).any()) << "still frame " << i;
    }
    EXPECT_TRUE(update(rig, damage, 1).whole()) << "a texture changed";
    damage.forget();
    EXPECT_TRUE(update(rig, damage, 1).whole()) << "forgotten";
    EXPECT_FALSE(update(rig, damage, 1).any());

    const ve::Vec2 knob = rig.at(id, "param", "level");
    const ve::Vec2 display = rig.gui.display();
    struct Case {
        const char* what;
        std::function<void()> change;
        ve::Vec2 min, max;  // where every changed rectangle lies
    };
    const Case cases[] = {
        {"a status message", [&] { rig.state->set_status("Saved.", false); },
         {rig.state->view_rect.min.x, rig.state->view_rect.min.y},
         {rig.state->view_rect.max.x, rig.state->view_rect.min.y + 80.0f}},
        {"a meter moving", [&] { rig.shared->peak_left.store(0.5f); }, {display.x / 2, 0.0f},
         {display.x, ve::TOP_BAR_HEIGHT}},
        {"a knob set from outside", [&] { rig.studio()->set_param(id, 0, 0.25f); }, knob - ve::Vec2{48.0f, 48.0f},
         knob + ve::Vec2{48.0f, 48.0f}},
        // More glyphs in the top bar's list: its triangles move on, compared by tile hashes.
        {"a longer patch name", [&] { rig.studio()->name = "A patch with a much longer name"; }, {0.0f, 0.0f},
         {display.x / 2, ve::TOP_BAR_HEIGHT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        rig.frame();
        const ve::FrameDamage& d = update(rig, damage, 1);
        EXPECT_TRUE(d.any());
        EXPECT_FALSE(d.whole());
        EXPECT_TRUE(inside(d, c.min, c.max));
        EXPECT_TRUE(disjoint(d));
        EXPECT_LE(d.regions().size(), ve::FrameDamage::MAX_REGIONS);
    }
    rig.state->status.reset();
    rig.frame();
    (void)update(rig, damage, 1);
    rig.frame();
    EXPECT_FALSE(update(rig, damage, 1).any()) << "settled again";

    rig.press(knob);
    (void)update(rig, damage, 1);
    rig.gui.move({knob.x, knob.y - 20.0f});
    rig.frame();
    EXPECT_TRUE(update(rig, damage, 1).any()) << "a knob dragged";
    EXPECT_FALSE(damage.whole());
    rig.release();

    rig.gui.leave();
    rig.frames(2);
    (void)update(rig, damage, 1);
    rig.state->zoom *= 1.25f;
    rig.frame();
    EXPECT_TRUE(update(rig, damage, 1).whole()) << "the whole view zoomed";
    rig.gui.set_display({1100.0f, 700.0f});
    rig.frame();
    EXPECT_TRUE(update(rig, damage, 1).whole()) << "another display size";
}

// Changes all over the picture come as at most MAX_REGIONS rectangles (in
// bands), disjoint, covering every changed tile.
TEST(FrameDamage, ScatteredChangesAreMergedIntoFewRectangles) {
    RackRig rig;
    {
        auto s = rig.studio();
        s->clear();
        for (std::uint16_t k = 0; k < 12; ++k)
            rig.ids.push_back(s->add_module("vca", RackPlace{0, static_cast<std::uint16_t>(10 * k), 0}).value());
        for (std::uint16_t k = 0; k < 12; ++k)
            rig.ids.push_back(s->add_module("vca", RackPlace{0, static_cast<std::uint16_t>(10 * k), 1}).value());
    }
    rig.state->fit = true;
    rig.open();
    rig.gui.leave();
    rig.frames(3);
    ve::FrameDamage damage;
    (void)update(rig, damage);
    for (const std::uint16_t id : rig.ids) rig.studio()->set_param(id, 0, 0.3f);
    rig.frame();
    const ve::FrameDamage& d = update(rig, damage);
    ASSERT_TRUE(d.any());
    ASSERT_FALSE(d.whole());
    EXPECT_GT(d.changed_tiles(), ve::FrameDamage::MAX_REGIONS);
    EXPECT_LE(d.regions().size(), ve::FrameDamage::MAX_REGIONS);
    EXPECT_TRUE(disjoint(d));
    for (const std::uint16_t id : rig.ids) {
        const ve::Vec2 k = rig.at(id, "param", "level");
        const bool covered = std::any_of(d.regions().begin(), d.regions().end(), [&](const ve::PixelBox& r) {
            return r.x0 <= k.x && k.x < r.x1 && r.y0 <= k.y && k.y < r.y1;
        });
        EXPECT_TRUE(covered) << "the knob of module " << id;
    }
}

}  // namespace vantorium::test
