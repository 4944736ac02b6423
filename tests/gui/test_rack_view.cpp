// The rack view end to end on the headless harness: real pointer and key
// input, frame by frame, aimed at what the widget dump says lies where.
// Knob drags, resets and their host gestures; patching and unplugging;
// moving, removing and adding modules; the empty studio's dump; every entry
// of every right-click menu.
#include <cmath>

#include "gui/rack_rig.h"
#include "gui/rack_view.h"
#include "layout/rack_layout.h"
#include "modules/registry.h"
#include "studio/platform.h"

namespace vantorium::test {
namespace {

constexpr std::size_t LEVEL = 0;  // the VCA's "level", linear 0..1, default 1

std::vector<std::string> macro_calls(const RecordingHost& host) {
    std::vector<std::string> out;
    for (const auto& c : host.calls)
        if (c.find("macro") != std::string::npos) out.push_back(c);
    return out;
}

}  // namespace

TEST(RackViewDump, EmptyStudioIsExact) {
    RackRig rig;
    rig.start({});
    EXPECT_EQ(rig.dump_text(), R"({"cables":0,"controls":[],"modules":0,"name":"","racks":1})");
    EXPECT_TRUE(rig.shows("An empty rack. Open + Module, or Patch › Demo instruments."));
}

// The same document again leaves the file alone; a new one replaces it, and
// so does the same one when the file is gone or another file took its name.
TEST(RackViewDump, WrittenWhenItsDocumentOrTheFileChanged) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    rig.gui.leave();
    rig.frames(2);
    const auto written = platform::file_id(rig.dump_path());
    ASSERT_TRUE(written);
    const std::string text = rig.dump_text();
    rig.frames(3);
    EXPECT_EQ(platform::file_id(rig.dump_path()), written) << "the same document was written again";

    rig.studio()->set_param(rig.ids[0], 0, 0.25f);
    rig.frame();
    EXPECT_NE(platform::file_id(rig.dump_path()), written);
    EXPECT_NE(rig.dump_text(), text);
    EXPECT_EQ(rig.record(rig.ids[0], "param", "level").value()["value"], 0.25f);

    const std::string changed = rig.dump_text();
    std::filesystem::remove(rig.dump_path());
    rig.frame();
    EXPECT_EQ(rig.dump_text(), changed) << "a removed dump was not written again";
    ASSERT_TRUE(platform::replace_file(rig.dump_path(), "{}"));
    rig.frame();
    EXPECT_EQ(rig.dump_text(), changed) << "a dump another file replaced was not written again";
}

TEST(RackViewKnobs, DragMovesByTheSweep) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}});
    const auto id = rig.ids[0];
    rig.studio()->set_param(id, LEVEL, 0.0f);
    rig.frame();
    const ve::Vec2 knob = rig.at(id, "param", "level");
    // 90 points up: half of the 180-point sweep.
    rig.drag(knob, {knob.x, knob.y - 90.0f}, 9);
    EXPECT_NEAR(rig.param(id, LEVEL), 0.5f, 1e-5f);
    EXPECT_NEAR(rig.record(id, "param", "level")->at("value").get<float>(), 0.5f, 1e-5f);
    // With Shift, 90 points is a twentieth.
    rig.pause();
    rig.drag(knob, {knob.x, knob.y - 90.0f}, 9, fw::MOD_SHIFT);
    EXPECT_NEAR(rig.param(id, LEVEL), 0.55f, 1e-5f);
    // Down past the end holds at the minimum.
    rig.pause();
    rig.drag(knob, {knob.x, knob.y + 400.0f}, 8);
    EXPECT_EQ(rig.param(id, LEVEL), 0.0f);
    EXPECT_TRUE(std::holds_alternative<ve::DragIdle>(rig.state->drag));
}

TEST(RackViewKnobs, DoubleClickResetsToDefault) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}});
    const auto id = rig.ids[0];
    rig.studio()->set_param(id, LEVEL, 0.25f);
    rig.frame();
    const ve::Vec2 knob = rig.at(id, "param", "level");
    rig.press(knob);
    rig.release();
    rig.gui.button(fw::PointerButton::Left, true);
    rig.frame();
    rig.release();
    EXPECT_EQ(rig.param(id, LEVEL), 1.0f);
}

TEST(RackViewKnobs, MacroDrivenDragSendsOneBeginSetsAndOneEnd) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}});
    const auto id = rig.ids[0];
    {
        auto s = rig.studio();
        s->set_param(id, LEVEL, 0.0f);
        s->assign_macro(id, "level", KnobMacro{.macro = 2, .from = 0.0f, .to = 1.0f});
    }
    // Where the host's Macro 3 stands, the knob stands.
    rig.macros->values[2] = 0.0f;
    rig.frames(2);
    ASSERT_EQ(rig.param(id, LEVEL), 0.0f);
    const ve::Vec2 knob = rig.at(id, "param", "level");
    rig.host->calls.clear();
    rig.drag(knob, {knob.x, knob.y - 90.0f}, 3);
    const auto calls = macro_calls(*rig.host);
    ASSERT_EQ(calls.size(), 5u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls.front(), "begin macro3");
    EXPECT_EQ(calls[1].substr(0, 11), "set macro3 ");
    EXPECT_EQ(calls[3], "set macro3 " + std::to_string(0.5f));
    EXPECT_EQ(calls.back(), "end macro3");

    // Cancelled with Escape: the gesture is still closed, once.
    rig.host->calls.clear();
    rig.pause();
    rig.press(knob);
    rig.gui.move({knob.x, knob.y - 30.0f});
    rig.frame();
    rig.key(fw::Key::Escape);
    EXPECT_TRUE(std::holds_alternative<ve::DragIdle>(rig.state->drag));
    rig.release();
    const auto cancelled = macro_calls(*rig.host);
    ASSERT_EQ(cancelled.size(), 3u) << ::testing::PrintToString(cancelled);
    EXPECT_EQ(cancelled.front(), "begin macro3");
    EXPECT_EQ(cancelled.back(), "end macro3");
}

TEST(RackViewCables, PatchUnplugAndRefuse) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}, {"vca", MAIN_TOP_RIGHT}});
    const auto a = rig.ids[0], b = rig.ids[1];
    // Output to input: one cable more.
    rig.drag(rig.at(a, "out", "out"), rig.at(b, "in", "in"));
    ASSERT_EQ(rig.cable_count(), 1u);
    EXPECT_EQ(rig.dump()["cables"], 1);
    rig.pause();
    // The plugged input dropped on empty space: unplugged.
    const ve::Vec2 empty{rig.state->view_rect.min.x + 5.0f, rig.state->view_rect.max.y - 5.0f};
    rig.drag(rig.at(b, "in", "in"), empty);
    EXPECT_EQ(rig.cable_count(), 0u);
    rig.pause();
    // Output onto output: nothing.
    rig.drag(rig.at(a, "out", "out"), rig.at(b, "out", "out"));
    EXPECT_EQ(rig.cable_count(), 0u);
    rig.pause();
    // Input onto an output of its own module connects.
    rig.drag(rig.at(a, "in", "in"), rig.at(a, "out", "out"));
    EXPECT_EQ(rig.cable_count(), 1u);
}

TEST(RackViewModules, MoveByTenHpAndNoRoom) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}, {"vca", MAIN_TOP_RIGHT}});
    const auto a = rig.ids[0];
    const float zoom = rig.state->zoom;
    const ve::Vec2 panel = rig.at(a, "panel");
    rig.drag(panel, {panel.x + 10.0f * zoom, panel.y});
    EXPECT_EQ(rig.studio()->module_place(a), (RackPlace{0, 20, 0}));

    rig.pause();
    // Onto the other module: refused, and the drag says so.
    const ve::Vec2 moved = rig.at(a, "panel");
    rig.press(moved);
    rig.gui.move({moved.x + 20.0f * zoom, moved.y});
    rig.frame();
    EXPECT_EQ(rig.state->hover_text, "No room here");
    rig.release();
    EXPECT_EQ(rig.studio()->module_place(a), (RackPlace{0, 20, 0}));
}

TEST(RackViewModules, DeleteOverAFaceplate) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}, {"vca", MAIN_TOP_RIGHT}});
    rig.gui.move(rig.at(rig.ids[0], "panel"));
    rig.frame();
    rig.key(fw::Key::Delete);
    EXPECT_EQ(rig.studio()->module_ids(), (std::vector<std::uint16_t>{rig.ids[1]}));
    EXPECT_EQ(rig.dump()["modules"], 1);
    EXPECT_TRUE(rig.state->status && rig.state->status->text.ends_with(" removed."));
    // Over a knob it removes the whole module too.
    rig.gui.move(rig.at(rig.ids[1], "param", "level"));
    rig.frame();
    rig.key(fw::Key::Backspace);
    EXPECT_TRUE(rig.studio()->module_ids().empty());
}

// Typing goes to the field that has the keyboard, wherever the pointer rests:
// Delete and Backspace edit its text and the module under the pointer stays.
TEST(RackViewModules, DeleteAndBackspaceWhileTypingEditTheFieldAndKeepTheModule) {
    struct Field {
        const char* name;
        void (*focus)(RackRig&);
        std::string (*text)(RackRig&);
        bool modal;  // the rack view behind it sees no pointer at all
    };
    const Field fields[] = {
        {"patch name", [](RackRig& rig) { rig.click("Untitled patch"); },
         [](RackRig& rig) { return rig.state->name_edit.value_or("<not editing>"); }, false},
        {"browser search",
         [](RackRig& rig) {
             // The field lies between the browser's heading and its help line.
             const auto heading = rig.find("Modules"), help = rig.find("Click to add it, or drag it into a rack.");
             ASSERT_TRUE(heading && help);
             rig.click_at({EditorRig::centre(*heading).x, (heading->max.y + help->min.y) * 0.5f});
         },
         [](RackRig& rig) { return rig.state->search; }, false},
        {"save dialog",
         [](RackRig& rig) {
             rig.click("Patch");
             rig.click("Save to Rack Library…");
             rig.frames(2);
         },
         [](RackRig& rig) {
             const auto* d = std::get_if<ve::SaveRackDialog>(&rig.state->dialog);
             return d ? d->name : std::string("<no dialog>");
         },
         true},
    };
    for (const Field& field : fields) {
        for (const fw::Key key : {fw::Key::Delete, fw::Key::Backspace}) {
            SCOPED_TRACE(std::string(field.name) + (key == fw::Key::Delete ? " Delete" : " Backspace"));
            RackRig rig;
            rig.state->browser_open = true;
            rig.start({{"vca", MAIN_TOP}});
            field.focus(rig);
            rig.gui.type("abc");
            rig.frame();
            ASSERT_EQ(field.text(rig), "abc");
            rig.gui.move(rig.at(rig.ids[0], "panel"));
            rig.frame();
            if (!field.modal) {
                EXPECT_TRUE(rig.state->hover_text.ends_with("(drag to move, Delete to remove)"));
            }
            if (key == fw::Key::Delete) rig.key(fw::Key::Left);  // Delete takes the letter after the cursor
            rig.key(key);
            EXPECT_EQ(field.text(rig), "ab");
            EXPECT_EQ(rig.studio()->module_ids(), rig.ids);
        }
    }
}

}  // namespace vantorium::test

namespace vantorium::test {

TEST(RackViewModules, ABrowserTileLandsWhereItsPreviewWas) {
    RackRig rig;
    rig.state->browser_open = true;
    rig.start({});
    rig.state->search = "vca";
    rig.frames(2);
    const auto tile = rig.find(std::string(modules::find_info("vca")->name));
    ASSERT_TRUE(tile);
    // The ghost is centred on the pointer: to put its left edge at HP 30 of
    // the main rack's second row, point at 30 + 2 (half the VCA's 4 HP).
    const ve::RackRect main = rig.state->rack_layout.front();
    const ve::Vec2 world{main.inner.x + 32.0f, main.inner.y + 26.6f + 12.5f};
    const ve::Vec2 target = rig.state->view_rect.min + rig.state->pan + rig.state->zoom * world;
    rig.drag(EditorRig::centre(*tile), target, 8);
    const auto ids = rig.studio()->module_ids();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(rig.studio()->module_place(ids[0]), (RackPlace{0, 30, 1}));
    EXPECT_EQ(rig.state->status->text, std::string(modules::find_info("vca")->name) + " added.");
}

TEST(RackViewHover, TextsForWhatIsUnderThePointer) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}, {"vca", MAIN_TOP_RIGHT}});
    const auto a = rig.ids[0], b = rig.ids[1];
    ASSERT_TRUE(rig.studio()->connect(a, 0, b, 0));
    rig.studio()->assign_macro(a, "level", KnobMacro{.macro = 6, .from = 0.0f, .to = 1.0f});
    rig.frame();
    const auto hover = [&](ve::Vec2 at) {
        rig.gui.move(at);
        rig.frame();
        return rig.state->hover_text;
    };
    EXPECT_TRUE(hover(rig.at(a, "panel")).ends_with("   (drag to move, Delete to remove)"));
    EXPECT_TRUE(hover(rig.at(a, "param", "level")).ends_with("  ·  on Macro 7   (double-click: reset, right-click: macro)"));
    EXPECT_TRUE(hover(rig.at(b, "in", "in")).ends_with(" input (audio)   drag to patch, drag to unplug"))
        << rig.state->hover_text;
    EXPECT_TRUE(hover(rig.at(a, "out", "out")).ends_with(" output (audio)   drag to patch")) << rig.state->hover_text;
    EXPECT_EQ(hover({rig.state->view_rect.min.x + 4.0f, rig.state->view_rect.max.y - 4.0f}), "");
}

}  // namespace vantorium::test

namespace vantorium::test {

TEST(RackViewWheel, TurnsKnobsZoomsAboutThePointerAndPans) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}});
    const auto id = rig.ids[0];
    rig.studio()->set_param(id, LEVEL, 0.5f);
    rig.frame();
    // One notch is 60 points of scrolling: a tenth of a linear knob's range.
    rig.gui.move(rig.at(id, "param", "level"));
    rig.frame();
    rig.gui.wheel(0.0f, 1.0f);
    rig.frame();
    EXPECT_NEAR(rig.param(id, LEVEL), 0.6f, 1e-6f);

    // With Ctrl: zoom by 1 + 0.0025 × 60, the world point under the pointer kept.
    const ve::Vec2 pointer = rig.at(id, "panel");
    rig.gui.move(pointer);
    rig.frame();
    const float zoom = rig.state->zoom;
    const ve::Vec2 pan = rig.state->pan;
    rig.gui.wheel(0.0f, 1.0f, fw::MOD_CTRL);
    rig.frame();
    EXPECT_NEAR(rig.state->zoom, zoom * 1.15f, 1e-4f);
    // The toolkit takes the pointer to whole points.
    const ve::Vec2 r = ve::Vec2{std::floor(pointer.x), std::floor(pointer.y)} - rig.state->view_rect.min;
    EXPECT_NEAR((r.x - rig.state->pan.x) / rig.state->zoom, (r.x - pan.x) / zoom, 1e-3f);
    EXPECT_NEAR((r.y - rig.state->pan.y) / rig.state->zoom, (r.y - pan.y) / zoom, 1e-3f);

    // Without, beside the racks: the view pans, sideways with Shift.
    rig.gui.move(beside_the_racks(rig));
    rig.frame();
    const ve::Vec2 before = rig.state->pan;
    rig.gui.wheel(0.0f, -1.0f, 0);
    rig.frame();
    EXPECT_EQ(rig.state->pan, (ve::Vec2{before.x, before.y - 60.0f}));
    rig.gui.wheel(0.0f, 1.0f, fw::MOD_SHIFT);
    rig.frame();
    EXPECT_EQ(rig.state->pan, (ve::Vec2{before.x + 60.0f, before.y - 60.0f}));
}

}  // namespace vantorium::test
