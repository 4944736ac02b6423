// Whether a frame draws the picture the window already shows, on the
// harness's draw data: a still studio draws the same picture frame after
// frame; a status message, a meter that moves, a knob being dragged, another
// display size or changed textures do not.
#include "gui/rack_rig.h"
#include "gui/shown_picture.h"

namespace vantorium::test {
namespace {

constexpr RackPlace MAIN_TOP{0, 10, 0};

// The rig's last frame against what `shown` keeps; then that frame is shown.
bool same_then_keep(RackRig& rig, ve::ShownPicture& shown, std::uint64_t textures = 0) {
    const bool same = shown.same(*rig.gui.draw_data(), textures);
    shown.keep(*rig.gui.draw_data(), textures);
    return same;
}

}  // namespace

TEST(ShownPicture, AStillStudioDrawsTheSamePictureAndEveryChangeAnother) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}});
    const auto id = rig.ids[0];
    rig.gui.leave();
    rig.frames(3);
    ve::ShownPicture shown;
    EXPECT_FALSE(same_then_keep(rig, shown)) << "nothing was shown yet";
    for (int i = 0; i < 3; ++i) {
        rig.frame();
        EXPECT_TRUE(same_then_keep(rig, shown)) << "still frame " << i;
    }
    EXPECT_FALSE(shown.same(*rig.gui.draw_data(), 1)) << "a texture changed";
    shown.forget();
    EXPECT_FALSE(same_then_keep(rig, shown)) << "forgotten";

    const auto changed = [&](const char* what, const std::function<void()>& change) {
        change();
        rig.frame();
        EXPECT_FALSE(same_then_keep(rig, shown)) << what;
    };
    changed("a status message", [&] { rig.state->set_status("Saved.", false); });
    changed("a meter moving", [&] { rig.shared->peak_left.store(0.5f); });
    changed("a knob set from outside", [&] { rig.studio()->set_param(id, 0, 0.25f); });
    rig.frame();
    EXPECT_TRUE(same_then_keep(rig, shown)) << "settled again";

    const ve::Vec2 knob = rig.at(id, "param", "level");
    rig.press(knob);
    (void)same_then_keep(rig, shown);
    rig.gui.move({knob.x, knob.y - 20.0f});
    rig.frame();
    EXPECT_FALSE(same_then_keep(rig, shown)) << "a knob dragged";
    rig.release();

    rig.gui.leave();
    rig.frames(2);
    (void)same_then_keep(rig, shown);
    rig.gui.set_display({1000.0f, 700.0f});
    rig.frame();
    EXPECT_FALSE(same_then_keep(rig, shown)) << "another display size";
}

}  // namespace vantorium::test
