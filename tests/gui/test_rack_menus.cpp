// Every entry of every right-click menu of the rack view, chosen with the
// pointer on the harness (ASan and UBSan builds run these too, and ImGui's
// assertions would end the run), with what each entry does.
#include "gui/rack_rig.h"

namespace vantorium::test {
namespace {

// The screen point of a world point in the last frame.
ve::Vec2 screen(const RackRig& rig, ve::Vec2 world) {
    // The world point is scaled first and shifted afterwards: at zoom 2 and pan (10, 0), world x
    // 30 lands 70 pixels right of the view's left edge. The result holds only until the view pans,
    // zooms or refits.
    return rig.state->view_rect.min + rig.state->pan + rig.state->zoom * world;
}

// Searches the layout of the last frame, so a rack just added needs a frame before its header can
// be found. The point lies 8 right and 1 down from the rack's corner in world units, so the zoom
// scales that inset too.
ve::Vec2 header_of(const RackRig& rig, std::uint32_t rack) {
    for (const auto& rr : rig.state->rack_layout)
        if (rr.rack_id == rack) return screen(rig, {rr.min.x + 8.0f, rr.min.y + 1.0f});
    // ADD_FAILURE marks the test failed without leaving it, so the caller goes on with the point
    // (0, 0).
    ADD_FAILURE() << "rack " << rack << " not laid out";
    return {};
}

// Four screen pixels in from the view's lower left corner, whatever the pan and zoom. The callers
// need a layout that leaves that corner free of racks.
ve::Vec2 empty_space(const RackRig& rig) { return {rig.state->view_rect.min.x + 4.0f, rig.state->view_rect.max.y - 4.0f}; }

void right_click(RackRig& rig, ve::Vec2 at) { right_click_at(rig, at); }

}  // namespace

TEST(RackMenus, EmptySpaceAndRackHeaders) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}});
    right_click(rig, empty_space(rig));
    EXPECT_TRUE(rig.shows("Fit the view"));
    rig.click("+ Module…");
    EXPECT_TRUE(rig.state->browser_open);
    right_click(rig, empty_space(rig));
    rig.click("Fit the view");
    EXPECT_FALSE(rig.shows("Fit the view"));

    // Rack 0 is the main rack: its menu explains why it stays where other racks offer removal.
    right_click(rig, header_of(rig, 0));
    EXPECT_TRUE(rig.shows("Main rack"));
    EXPECT_TRUE(rig.shows("The main rack always stays."));
    EXPECT_FALSE(rig.shows("Remove this rack"));
    rig.close_menu();

    std::uint32_t empty_rack = 0, full_rack = 0;
    {
        // The studio handle ends with this block, before the frames below run.
        auto s = rig.studio();
        empty_rack = s->add_rack("pod60").value();
        full_rack = s->add_rack("bento42").value();
        for (std::uint16_t hp : {0, 10, 20}) ASSERT_TRUE(s->add_module("vca", RackPlace{full_rack, hp, 0}));
    }
    // The new racks must be laid out before header_of can find them, and fitted into view before
    // the pointer can reach them.
    rig.state->fit = true;
    rig.frames(2);
    // An empty rack goes at once, while one with modules asks first and stays until the dialog is
    // confirmed.
    right_click(rig, header_of(rig, empty_rack));
    rig.click("Remove this rack");
    EXPECT_EQ(rig.studio()->rack(empty_rack), nullptr);
    right_click(rig, header_of(rig, full_rack));
    rig.click("Remove this rack");
    ASSERT_TRUE(std::holds_alternative<ve::RemoveRackDialog>(rig.state->dialog));
    EXPECT_EQ(std::get<ve::RemoveRackDialog>(rig.state->dialog).modules, 3u);
    rig.frames(2);  // the modal window settles where it stays
    EXPECT_TRUE(rig.shows("It holds 3 modules."));
    rig.click("Remove them too");
    EXPECT_EQ(rig.studio()->rack(full_rack), nullptr);
    // One module from the start plus three added, less the three removed with their rack, leaves
    // the main rack's VCA.
    EXPECT_EQ(rig.studio()->module_ids().size(), 1u);
}

TEST(RackMenus, ModuleEntries) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}, {"vca", MAIN_TOP_RIGHT}});
    const auto a = rig.ids[0], b = rig.ids[1];
    {
        auto s = rig.studio();
        ASSERT_TRUE(s->connect(a, 0, b, 0));
        ASSERT_TRUE(s->connect(a, 0, a, 0));  // patched to itself: counted once
        // Away from the default of 1.0, so the reset below has something to change.
        s->set_param(a, 0, 0.3f);
    }
    rig.frame();
    right_click(rig, rig.at(a, "panel"));
    EXPECT_TRUE(rig.shows("Duplicate"));
    rig.click("Duplicate");
    EXPECT_EQ(rig.studio()->module_ids().size(), 3u);
    right_click(rig, rig.at(a, "panel"));
    rig.click("Reset its knobs");
    EXPECT_EQ(rig.param(a, 0), 1.0f);
    right_click(rig, rig.at(a, "panel"));
    // Both cables start at this module, one of them also ending there, so unplugging it leaves
    // none in the rack.
    rig.click("Unplug all its cables");
    EXPECT_EQ(rig.cable_count(), 0u);
    right_click(rig, rig.at(a, "panel"));
    rig.click("Remove");
    EXPECT_EQ(rig.studio()->module_info(a), nullptr);
}

TEST(RackMenus, KnobEntriesAndTheMacroSubmenu) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}});
    const auto id = rig.ids[0];
    // This value comes back three times: as the level sent to the macro, as the knob's position
    // under it, and as the lower end of the later range.
    rig.studio()->set_param(id, 0, 0.25f);
    rig.frame();
    const ve::Vec2 knob = rig.at(id, "param", "level");

    right_click(rig, knob);
    EXPECT_TRUE(rig.shows("Reset to default"));
    EXPECT_FALSE(rig.shows("Remove from its macro"));
    // The macro entries sit in a submenu that opens on hover, so it has to be hovered again each
    // time the menu is reopened.
    rig.hover("Assign to a macro");
    EXPECT_TRUE(rig.shows("Macro 2"));
    EXPECT_FALSE(rig.shows("✓ Macro 2"));
    // The exact comparison below must see only the calls made by this one click.
    rig.host->calls.clear();
    rig.click("Macro 2");
    // Macros count from 0 here, so Macro 2 is values[1] and .macro = 1. Over the full range, 0 +
    // 0.25 × (1 - 0) keeps the knob at 0.25.
    rig.macros->values[1] = 0.25f;  // the host took the gestures
    rig.frame();
    // Macro 2 drove nothing: it moves to where the knob stands first.
    EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"begin macro2", "set macro2 " + std::to_string(0.25f),
                                                          "end macro2"}));
    EXPECT_EQ(rig.studio()->knob_macro(id, "level"), (KnobMacro{.macro = 1, .from = 0.0f, .to = 1.0f}));
    EXPECT_EQ(rig.state->status->text, "Level follows Macro 2 (its full range). Automate it in your DAW.");

    right_click(rig, knob);
    rig.hover("Assign to a macro");
    EXPECT_TRUE(rig.shows("✓ Macro 2"));
    rig.click("Macro from the current position up");
    // The macro stays the same and only its range changes: it now starts at the knob's 0.25
    // instead of 0.
    const auto from_here = rig.studio()->knob_macro(id, "level");
    ASSERT_TRUE(from_here);
    EXPECT_EQ(from_here->macro, 1);
    EXPECT_NEAR(from_here->from, 0.25f, 1e-6f);

    right_click(rig, knob);
    rig.click("Remove from its macro");
    EXPECT_FALSE(rig.studio()->knob_macro(id, "level"));
    right_click(rig, knob);
    rig.click("Reset to default");
    EXPECT_EQ(rig.param(id, 0), 1.0f);
}

TEST(RackMenus, JackEntries) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}, {"vca", MAIN_TOP_RIGHT}});
    const auto a = rig.ids[0], b = rig.ids[1];
    ASSERT_TRUE(rig.studio()->connect(a, 0, b, 0));
    rig.frame();
    // The only cable ends at this module's input, so its output has nothing to unplug.
    right_click(rig, rig.at(b, "out", "out"));
    EXPECT_TRUE(rig.shows("Unplug 0 cables"));
    rig.click("Unplug 0 cables");  // disabled: nothing happens
    EXPECT_EQ(rig.cable_count(), 1u);
    // Choosing a disabled entry leaves the menu open, so it is closed here before the next jack is
    // clicked.
    rig.close_menu();
    right_click(rig, rig.at(b, "in", "in"));
    rig.click("Unplug 1 cable");
    EXPECT_EQ(rig.cable_count(), 0u);
}

}  // namespace vantorium::test

namespace vantorium::test {

// An open pop-up menu gives way: Escape closes it, and a right-click on
// another control closes it and opens that control's menu with the one click.
TEST(RackMenus, EscapeClosesAndARightClickElsewhereOpensThatMenu) {
    RackRig rig;
    rig.start({{"vca", MAIN_TOP}, {"vca", MAIN_TOP_RIGHT}});
    // The menus open to the right of the pointer: the other knob is on the left.
    const ve::Vec2 module = rig.at(rig.ids[1], "panel"), other_knob = rig.at(rig.ids[0], "param", "level");
    right_click(rig, module);
    ASSERT_TRUE(rig.shows("Duplicate"));
    rig.key(fw::Key::Escape);
    rig.frame();
    EXPECT_FALSE(rig.shows("Duplicate")) << "Escape left the menu open";
    rig.click("Patch");
    ASSERT_TRUE(rig.shows("Empty rack"));
    rig.key(fw::Key::Escape);
    rig.frame();
    EXPECT_FALSE(rig.shows("Empty rack")) << "Escape left the Patch menu open";

    // From here on nothing closes a menu explicitly: each right-click has to dismiss the open one
    // and bring up its own, which is why both the new entry and the absence of the old one are
    // checked.
    right_click(rig, module);
    ASSERT_TRUE(rig.shows("Duplicate"));
    right_click(rig, other_knob);
    EXPECT_TRUE(rig.shows("Reset to default")) << "the knob's menu did not open";
    EXPECT_FALSE(rig.shows("Duplicate"));
    right_click(rig, empty_space(rig));
    EXPECT_TRUE(rig.shows("Fit the view"));
    EXPECT_FALSE(rig.shows("Reset to default"));
    right_click(rig, module);
    EXPECT_TRUE(rig.shows("Duplicate"));
    const auto macro = rig.find("M1");
    ASSERT_TRUE(macro);
    right_click(rig, EditorRig::centre(*macro));
    EXPECT_TRUE(rig.shows("Clear its knobs")) << "the macro knob's menu did not open";
    EXPECT_FALSE(rig.shows("Duplicate"));
    // The reverse direction, from a control outside the rack back to a module.
    right_click(rig, module);
    EXPECT_TRUE(rig.shows("Duplicate")) << "from the macro knob's menu to the module's";
    EXPECT_FALSE(rig.shows("Clear its knobs"));
}

}  // namespace vantorium::test
