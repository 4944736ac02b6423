// The Patch menu's own entries and the Rack Library dialogs, on the harness.
#include <filesystem>

#include "gui/rack_rig.h"
#include "modules/registry.h"
#include "playable/demo_racks.h"

namespace vantorium::test {
namespace {

void open_patch_menu(RackRig& rig) {
    rig.click("Patch");
    ASSERT_TRUE(rig.shows("Empty rack"));
}

// The dialog opens on the patch name; with none, the field holds what is typed.
void save_as(RackRig& rig, std::string_view typed) {
    rig.studio()->name.clear();
    open_patch_menu(rig);
    rig.click("Save to Rack Library…");
    rig.frames(2);
    rig.gui.type(typed);
    rig.frames(2);
    // The name is checked against the listing the dialog asked for.
    rig.settle_library();
}

}  // namespace

TEST(PatchMenu, EntriesByKindAndWhatTheyDo) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    open_patch_menu(rig);
    EXPECT_TRUE(rig.shows("New voice"));
    EXPECT_TRUE(rig.shows("Demo instruments"));
    EXPECT_TRUE(rig.shows("Vantorium plugin 1.0.2"));
    rig.click("Empty rack");
    EXPECT_TRUE(rig.studio()->module_ids().empty());
    EXPECT_EQ(rig.state->status->text, "Empty rack: add modules with + Module.");
    open_patch_menu(rig);
    rig.click("New voice");
    EXPECT_FALSE(rig.studio()->module_ids().empty());
    EXPECT_EQ(rig.state->status->text, "New patch.");
    open_patch_menu(rig);
    rig.click("Reload custom modules");
    rig.settle_library();
    EXPECT_EQ(rig.state->status->text, "0 custom modules from the game.");
    EXPECT_FALSE(rig.state->status->is_error);

    RackRig effect(StudioKind::Effect);
    effect.start({});
    open_patch_menu(effect);
    EXPECT_TRUE(effect.shows("New effect rack"));
    EXPECT_TRUE(effect.shows("Demo effects"));
}

// A press and its release that arrive before one frame (a scripted click, a
// quick tap) are handed to two frames, so the menu item and the key still act.
TEST(PatchMenu, APressAndItsReleaseBackToBackStillAct) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    open_patch_menu(rig);
    const auto entry = rig.find("Empty rack");
    ASSERT_TRUE(entry);
    rig.gui.move(EditorRig::centre(*entry));
    rig.gui.button(fw::PointerButton::Left, true);
    rig.gui.button(fw::PointerButton::Left, false);
    rig.frames(3);
    EXPECT_TRUE(rig.studio()->module_ids().empty()) << "the click on the menu item was lost";

    save_as(rig, "Quick");
    rig.gui.key(fw::Key::Enter, true);
    rig.gui.key(fw::Key::Enter, false);
    rig.frames(3);
    EXPECT_EQ(DataFolderRig::names_in(rig.data.racks()), (std::vector<std::string>{"Quick.json"})) << "Enter was lost";
}

TEST(RackLibraryDialog, ThePrefilledNameIsSelectedSoTypingReplacesIt) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    rig.studio()->name = "My Saw Drone";
    open_patch_menu(rig);
    rig.click("Save to Rack Library…");
    rig.frames(2);
    rig.gui.type("My Saw Drone");
    rig.frames(2);
    rig.key(fw::Key::Enter);
    rig.frame();
    EXPECT_EQ(rig.state->status->text, "\"My Saw Drone\" saved in the Rack Library.");
    EXPECT_EQ(DataFolderRig::names_in(rig.data.racks()), (std::vector<std::string>{"My Saw Drone.json"}));
}

// "Reload custom modules" loads them on the library thread; when it is done
// the count is stored and reported, and the layouts are laid out again.
TEST(PatchMenu, ReloadedCustomModulesAreCountedWhenLoaded) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    DataFolderRig::write(rig.data.modules() / "f.json",
                         R"({"format":"cordalith-module","version":1,"id":"pm.f","name":"F","hp":4,)"
                         R"("kind":"formule","code":"out = 1","outputs":[{"id":"out","name":"Out"}]})");
    const ModuleInfo* vca = modules::find_info("vca");
    ASSERT_TRUE(vca);
    const auto laid_out = rig.state->layout_cache.find(*vca);
    ASSERT_TRUE(laid_out);
    open_patch_menu(rig);
    rig.click("Reload custom modules");
    rig.settle_library();
    ASSERT_TRUE(rig.state->status);
    EXPECT_EQ(rig.state->status->text, "1 custom module from the game.");
    EXPECT_EQ(rig.shared->custom_module_count.load(), 1u);
    EXPECT_TRUE(modules::find_info("pm.f"));
    // Emptied when the count came: the rack's VCA is laid out anew.
    const auto again = rig.state->layout_cache.find(*vca);
    ASSERT_TRUE(again);
    EXPECT_NE(again, laid_out);
    modules::unregister_user_type("pm.f");
}

// The Patch menu's loads replace the whole patch with the macro table
// withdrawn, so the audio thread writes no old target into the new modules,
// and publish the studio's own table afterwards, a failed load's too.
TEST(PatchMenu, ALoadRunsWithTheMacroTableWithdrawnAndRepublishesIt) {
    const DataFolderRig data;
    const auto shared = StudioShared::create(StudioKind::Instrument);
    editor::EditorState state(shared, std::make_shared<TestMacros>());
    const auto held = shared->lock_studio();
    ASSERT_TRUE(load_demo(*held, *DemoRack::by_id("acid")).has_value());
    held.publish_macros();
    MacroTargets copied{};
    std::uint64_t seen = 0;
    const StudioResult<void> loaded = editor::replace_patch(state, *held, [&]() -> StudioResult<void> {
        EXPECT_TRUE(shared->snapshot.try_copy(copied, seen));
        EXPECT_EQ(copied, MacroTargets{});
        EXPECT_TRUE(load_demo(*held, *DemoRack::by_id("kit")).has_value());
        return std::unexpected(std::string("stopped half way"));
    });
    EXPECT_FALSE(loaded.has_value());
    ASSERT_TRUE(shared->snapshot.try_copy(copied, seen));
    const std::vector<MacroAssignment> assigned = held->macro_assignments();
    ASSERT_FALSE(assigned.empty());
    for (std::size_t i = 0; i < assigned.size(); ++i) EXPECT_EQ(copied[i], assigned[i].target) << i;
}

TEST(RackLibraryDialog, SavesTheTrimmedNameAndWarnsOfTheSameName) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    save_as(rig, "  Night drive ");
    ASSERT_TRUE(std::holds_alternative<ve::SaveRackDialog>(rig.state->dialog));
    EXPECT_TRUE(rig.shows("Save to the Rack Library"));
    EXPECT_FALSE(rig.shows("A rack has this name: saving replaces it."));
    rig.key(fw::Key::Enter);
    rig.frame();
    EXPECT_TRUE(std::holds_alternative<ve::NoDialog>(rig.state->dialog));
    EXPECT_EQ(rig.state->status->text, "\"Night drive\" saved in the Rack Library.");
    EXPECT_TRUE(std::filesystem::exists(rig.data.racks() / "Night drive.json"));

    // The same name again: the warning; a name differing in case is another file here.
    save_as(rig, "Night drive");
    EXPECT_TRUE(rig.shows("A rack has this name: saving replaces it."));
    rig.click("Cancel");
    EXPECT_TRUE(std::holds_alternative<ve::NoDialog>(rig.state->dialog));
    save_as(rig, "night DRIVE");
    EXPECT_FALSE(rig.shows("A rack has this name: saving replaces it."));

    // White space alone saves nothing and keeps the dialog.
    rig.key(fw::Key::Escape);
    rig.frame();
    save_as(rig, "   ");
    rig.click("Save");
    EXPECT_TRUE(std::holds_alternative<ve::SaveRackDialog>(rig.state->dialog));
    EXPECT_EQ(DataFolderRig::names_in(rig.data.racks()), (std::vector<std::string>{"Night drive.json"}));
}

// Names through the dialog: up to what the file system takes for the file
// (250 bytes and ".json") they are saved; past it, and a name that is not
// UTF-8, the save is refused in red, nothing is written, the dialog closes.
TEST(RackLibraryDialog, SavesLongNamesAndRefusesTooLongOrNotUtf8) {
    RackRig rig;
    rig.start({{"vca", RackPlace{0, 10, 0}}});
    const std::string longest(250, 'n');
    save_as(rig, longest);
    rig.key(fw::Key::Enter);
    rig.frame();
    ASSERT_TRUE(rig.state->status);
    EXPECT_FALSE(rig.state->status->is_error) << rig.state->status->text;
    EXPECT_EQ(rig.state->status->text, "\"" + longest + "\" saved in the Rack Library.");
    EXPECT_EQ(DataFolderRig::names_in(rig.data.racks()), (std::vector<std::string>{longest + ".json"}));

    save_as(rig, longest + "n");
    rig.key(fw::Key::Enter);
    rig.frame();
    EXPECT_TRUE(rig.state->status->is_error);
    EXPECT_EQ(rig.state->status->text, "File name too long");
    EXPECT_TRUE(std::holds_alternative<ve::NoDialog>(rig.state->dialog));

    // A name that is not UTF-8, as the dialog opens on the patch name.
    rig.studio()->name = "\xFF\xFE";
    open_patch_menu(rig);
    rig.click("Save to Rack Library…");
    rig.frames(2);
    rig.key(fw::Key::Enter);
    rig.frame();
    EXPECT_TRUE(rig.state->status->is_error);
    EXPECT_EQ(rig.state->status->text, "The name is not valid UTF-8 text.");
    EXPECT_TRUE(std::holds_alternative<ve::NoDialog>(rig.state->dialog));
    EXPECT_EQ(rig.studio()->name, "\xFF\xFE");  // refused before it was named
    EXPECT_EQ(DataFolderRig::names_in(rig.data.racks()), (std::vector<std::string>{longest + ".json"}));
}

}  // namespace vantorium::test
