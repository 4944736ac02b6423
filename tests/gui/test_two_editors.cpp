// Two instances' editors on two GUI threads at once (the framework runs an
// editor on a thread of its own for hosts without timers): ImGui's one
// current-context global must not be switched under a running frame.
#include <thread>

#include "gui/editor_rig.h"

namespace vantorium::test {
namespace {

TEST(TwoEditors, FramesOnTwoThreadsAtOnce) {
    EditorRig a(StudioKind::Instrument);
    EditorRig b(StudioKind::Effect);
    a.state->browser_open = true;
    a.state->search.assign(1, 'e');
    auto run = [](EditorRig& rig) {
        ve::ui::set_text_log(&rig.texts);
        rig.open();
        for (int i = 0; i < 150; ++i) {
            rig.gui.move({static_cast<float>(i * 7 % 1280), static_cast<float>(i * 13 % 800)});
            rig.frame();
        }
        ve::ui::set_text_log(nullptr);
    };
    std::thread other([&] { run(b); });
    run(a);
    other.join();
    EXPECT_TRUE(a.shows("VANTORIUM"));
    EXPECT_TRUE(b.shows("FX"));
    EXPECT_FALSE(a.shows("FX"));
}

}  // namespace
}  // namespace vantorium::test
