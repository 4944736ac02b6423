// Every path of the shell's menus and overlays, run through real input: on
// an ASan and UBSan build this is where an ImGui assertion or a bad access
// would show. Also the dialog's hosting: Escape and a click outside close it.
#include "gui/editor_rig.h"
#include "playable/demo_racks.h"

namespace vantorium::test {
namespace {

TEST(MenuPaths, EveryEntryOfEveryMenu) {
    for (StudioKind kind : {StudioKind::Instrument, StudioKind::Effect}) {
        EditorRig rig(kind);
        DataFolderRig::write(rig.data.racks() / "one.json", R"({"modules": []})");
        DataFolderRig::write(rig.data.racks() / "two.json", "not json");
        rig.state->browser_open = true;
        rig.open();
        rig.frame();
        for (std::size_t i = 1; i < RACK_STYLES.size(); ++i) {
            rig.click("+ Rack");
            const std::string label = std::string(RACK_STYLES[i].name) + "  (" + std::to_string(RACK_STYLES[i].hp) +
                                      " HP × " + std::to_string(RACK_STYLES[i].rows) + ")";
            rig.click(label);
            ASSERT_TRUE(rig.state->status) << label;
        }
        const char* demos = kind == StudioKind::Effect ? "Demo effects" : "Demo instruments";
        for (const DemoRack& d : DEMO_RACKS) {
            if (d.is_effect != (kind == StudioKind::Effect)) continue;
            rig.click("Patch");
            rig.hover(demos);
            rig.click(std::string(d.name) + "  ·  " + std::string(d.category));
            ASSERT_TRUE(rig.state->status);
            EXPECT_FALSE(rig.state->status->is_error) << rig.state->status->text;
        }
        for (const char* rack : {"one   (0 modules)", "two   (0 modules)"}) {
            rig.click("Patch");
            rig.hover("Rack Library (the game's)");
            rig.settle_library();
            rig.click(rack);
            ASSERT_TRUE(rig.state->status) << rack;
        }
        // A menu opened and left with Escape, and with a click elsewhere.
        rig.click("Patch");
        rig.key(fw::Key::Escape);
        rig.click("+ Rack");
        rig.click_at({640.0f, 500.0f});
        rig.frame();
        EXPECT_FALSE(rig.shows("Pod 60  (60 HP × 1)"));
        for (const char* button : {"Fit", "+", "\u2212", "Hide modules", "+ Module"}) rig.click(button);
        // The browser's every section opened, a tile clicked.
        rig.state->search.clear();
        rig.frame();
        std::vector<std::string> sections;
        for (const auto& t : rig.texts)
            if (t.text.ends_with(")") && t.text.find("  (") != std::string::npos && t.min.x > 900.0f)
                sections.push_back(t.text);
        ASSERT_FALSE(sections.empty());
        for (const std::string& s : sections) rig.click(s);
        rig.frames(2);
    }
}

TEST(DialogHosting, EscapeOrAClickOutsideCloses) {
    EditorRig rig;
    rig.open();
    rig.frame();
    rig.state->dialog = ve::SaveRackDialog{.name = "x", .focus_given = false};
    rig.frames(3);
    ASSERT_TRUE(std::holds_alternative<ve::SaveRackDialog>(rig.state->dialog));
    rig.key(fw::Key::Escape);
    EXPECT_TRUE(std::holds_alternative<ve::NoDialog>(rig.state->dialog));

    rig.state->dialog = ve::RemoveRackDialog{.rack = 1, .modules = 2};
    rig.frames(3);
    ASSERT_TRUE(std::holds_alternative<ve::RemoveRackDialog>(rig.state->dialog));
    // Inside the modal: stays.
    rig.click_at({640.0f, 400.0f});
    EXPECT_TRUE(std::holds_alternative<ve::RemoveRackDialog>(rig.state->dialog));
    rig.click_at({5.0f, 700.0f});
    EXPECT_TRUE(std::holds_alternative<ve::NoDialog>(rig.state->dialog));
    rig.frames(2);
    // Nothing modal is left blocking the editor.
    rig.click("+ Module");
    EXPECT_TRUE(rig.state->browser_open);
}

}  // namespace
}  // namespace vantorium::test
