// The top bar and its menus, driven through real pointer and key input: the
// title and badge, the browser button, the name field, "+ Rack", the demo
// submenus and the Rack Library submenu.
#include "gui/editor_rig.h"
#include "gui/window_editor.h"
#include "playable/demo_racks.h"
#include "support/hostile_documents.h"

namespace vantorium::test {
namespace {

constexpr std::uint32_t NO_MODS = 0;

TEST(TopBar, TitleAndBadgeByKind) {
    for (StudioKind kind : {StudioKind::Instrument, StudioKind::Effect}) {
        EditorRig rig(kind);
        rig.open();
        rig.frame();
        ASSERT_TRUE(rig.find("VANTORIUM"));
        const auto fx = rig.find("FX");
        EXPECT_EQ(fx.has_value(), kind == StudioKind::Effect);
        // The badge follows the title, in the top bar.
        if (fx) {
            EXPECT_GT(fx->min.x, rig.find("VANTORIUM")->max.x);
            EXPECT_LT(fx->max.y, ve::TOP_BAR_HEIGHT);
        }
    }
}

// At the editor's smallest size the widest top bar (the effect's badge,
// "Hide modules") ends before the macro strip begins: every text right of the
// name field starts after it.
TEST(TopBar, EverythingFitsAtTheSmallestSize) {
    for (const StudioKind kind : {StudioKind::Instrument, StudioKind::Effect}) {
        for (const bool browser : {false, true}) {
            EditorRig rig(kind);
            rig.gui.set_display({static_cast<float>(ve::EDITOR_MIN_WIDTH), static_cast<float>(ve::EDITOR_MIN_HEIGHT)});
            rig.state->browser_open = browser;
            rig.open();
            rig.frames(2);
            const std::string name = rig.shared->lock_studio()->name;
            const auto field = rig.find(name.empty() ? "Untitled patch" : name);
            ASSERT_TRUE(field) << name;
            int right_of_it = 0;
            for (const auto& t : rig.texts) {
                if (t.max.y > ve::TOP_BAR_HEIGHT || t.min.x <= field->min.x || t.text == field->text) continue;
                ++right_of_it;
                EXPECT_GE(t.min.x, field->max.x) << "\"" << t.text << "\" runs into the name field";
            }
            EXPECT_GE(right_of_it, 8) << "the macro strip's labels, at least";
        }
    }
}

TEST(TopBar, ModuleButtonFlipsTheBrowserAndRefits) {
    EditorRig rig;
    rig.open();
    rig.frame();
    rig.state->fit = false;
    rig.state->zoom = UNFITTED_ZOOM;  // a fit replaces it
    rig.click("+ Module");
    EXPECT_TRUE(rig.state->browser_open);
    EXPECT_NE(rig.state->zoom, UNFITTED_ZOOM);  // refitted
    EXPECT_TRUE(rig.shows("Hide modules"));
    EXPECT_TRUE(rig.shows("Modules"));  // the browser's heading
    rig.state->fit = false;
    rig.state->zoom = UNFITTED_ZOOM;  // a fit replaces it
    rig.click("Hide modules");
    EXPECT_FALSE(rig.state->browser_open);
    EXPECT_NE(rig.state->zoom, UNFITTED_ZOOM);  // refitted
    EXPECT_TRUE(rig.shows("+ Module"));
    EXPECT_FALSE(rig.shows("Modules"));
}

TEST(TopBar, NameFieldCommitsTrimmedOnEnterAndOnLeaving) {
    EditorRig rig;
    rig.open();
    rig.frame();
    std::uint64_t revision;
    {
        auto studio = rig.shared->lock_studio();
        studio->name.clear();
        revision = studio->revision();
    }
    rig.frame();
    ASSERT_TRUE(rig.shows("Untitled patch"));
    rig.click("Untitled patch");
    rig.gui.type("  Night drive  ");
    rig.frame();
    EXPECT_EQ(rig.state->name_edit, std::optional<std::string>("  Night drive  "));
    rig.key(fw::Key::Enter, NO_MODS);
    rig.frames(2);
    {
        auto studio = rig.shared->lock_studio();
        EXPECT_EQ(studio->name, "Night drive");
        EXPECT_EQ(studio->revision(), revision + 1);
    }
    EXPECT_FALSE(rig.state->name_edit);
    EXPECT_TRUE(rig.shows("Night drive"));

    // Cleared, then a click elsewhere: an empty name, and the hint again.
    rig.click("Night drive");
    for (int i = 0; i < 11; ++i) rig.key(fw::Key::Backspace, NO_MODS);
    rig.click_at(beside_the_racks(rig));
    rig.frame();
    {
        auto studio = rig.shared->lock_studio();
        EXPECT_EQ(studio->name, "");
        EXPECT_EQ(studio->revision(), revision + 2);
    }
    EXPECT_TRUE(rig.shows("Untitled patch"));

    // Focus taken and given back without an edit changes nothing.
    rig.click("Untitled patch");
    rig.click_at(beside_the_racks(rig));
    auto studio = rig.shared->lock_studio();
    EXPECT_EQ(studio->revision(), revision + 2);
}

TEST(AddRackMenu, ListsTheEightStylesAndAddsOne) {
    EditorRig rig;
    rig.open();
    rig.frame();
    rig.click("+ Rack");
    const std::vector<std::string> labels = rig.starting_with("");
    for (const char* label : {"Studio Case 126  (126 HP × 2)", "Pod 60  (60 HP × 1)", "Bento 42  (42 HP × 1)",
                              "Skiff 104  (104 HP × 1)", "Palette 7U  (104 HP × 2)", "Travel Case 6U  (84 HP × 2)",
                              "Walnut Cabinet  (104 HP × 3)", "Monolith 144  (144 HP × 3)"})
        EXPECT_TRUE(rig.shows(label)) << label;
    rig.hover("Pod 60  (60 HP × 1)");
    EXPECT_TRUE(rig.shows("Compact powered pod"));
    rig.state->fit = false;
    rig.state->zoom = UNFITTED_ZOOM;  // a fit replaces it
    rig.click("Pod 60  (60 HP × 1)");
    EXPECT_NE(rig.state->zoom, UNFITTED_ZOOM);  // refitted
    ASSERT_TRUE(rig.state->status);
    EXPECT_EQ(rig.state->status->text, "Pod 60 added.");
    EXPECT_FALSE(rig.state->status->is_error);
    EXPECT_FALSE(rig.shows("Bento 42  (42 HP × 1)"));  // the menu closed
    auto studio = rig.shared->lock_studio();
    ASSERT_EQ(studio->racks.size(), 2u);
    EXPECT_EQ(studio->racks[1].style, "pod60");
}

TEST(AddRackMenu, TheTenthRackIsRefused) {
    EditorRig rig;
    {
        auto studio = rig.shared->lock_studio();
        while (studio->racks.size() < MAX_RACKS) ASSERT_TRUE(studio->add_rack("bento42"));
    }
    rig.open();
    rig.frame();
    rig.state->fit = false;
    rig.state->zoom = UNFITTED_ZOOM;  // a fit replaces it
    rig.click("+ Rack");
    rig.click("Pod 60  (60 HP × 1)");
    ASSERT_TRUE(rig.state->status);
    EXPECT_EQ(rig.state->status->text, "9 racks at most.");
    EXPECT_TRUE(rig.state->status->is_error);
    EXPECT_EQ(rig.state->zoom, UNFITTED_ZOOM);  // not refitted
}

// The entries of the demo submenu that the Patch menu shows.
std::vector<std::string> demo_entries(EditorRig& rig, std::string_view submenu) {
    rig.click("Patch");
    rig.hover(submenu);
    std::vector<std::string> out;
    for (const auto& t : rig.texts)
        if (t.text.find("  ·  ") != std::string::npos) out.push_back(t.text);
    return out;
}

TEST(DemoMenu, EachKindListsItsOwnDemos) {
    struct Case {
        StudioKind kind;
        const char* submenu;
    };
    for (const Case c : {Case{StudioKind::Instrument, "Demo instruments"}, Case{StudioKind::Effect, "Demo effects"}}) {
        EditorRig rig(c.kind);
        rig.open();
        rig.frame();
        const std::vector<std::string> entries = demo_entries(rig, c.submenu);
        std::vector<std::string> expected;
        for (const DemoRack& d : DEMO_RACKS)
            if (d.is_effect == (c.kind == StudioKind::Effect))
                expected.push_back(std::string(d.name) + "  ·  " + std::string(d.category));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(entries, expected);
    }
}

// The status text a demo's load gives, built the way a user reads it.
std::string loaded_text(const DemoRack& demo, std::string_view hint, const std::array<std::string, MACRO_COUNT>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        if (!list.empty()) list += " · ";
        list += "M" + std::to_string(i + 1) + " " + names[i];
    }
    return std::string(demo.name) + ": " + std::string(hint) + ". Macros: " + list + ".";
}

TEST(DemoMenu, LoadingADemoReportsItsHintAndMacros) {
    struct Case {
        StudioKind kind;
        const char* submenu;
        const char* id;
        const char* hint;
    };
    const Case cases[] = {
        {StudioKind::Instrument, "Demo instruments", "arp", "press play in your DAW, then hold keys"},
        {StudioKind::Instrument, "Demo instruments", nullptr, "play it from your MIDI keyboard"},
        {StudioKind::Effect, "Demo effects", nullptr, "on the track"},
    };
    for (const Case& c : cases) {
        EditorRig rig(c.kind);
        rig.open();
        rig.frame();
        const DemoRack* demo = nullptr;
        for (const DemoRack& d : DEMO_RACKS)
            if (d.is_effect == (c.kind == StudioKind::Effect) && (c.id ? d.id == c.id : d.id != "arp")) {
                demo = &d;
                break;
            }
        ASSERT_TRUE(demo);
        SCOPED_TRACE(demo->id);
        demo_entries(rig, c.submenu);
        rig.state->fit = false;
        rig.state->zoom = UNFITTED_ZOOM;  // a fit replaces it
        rig.click(std::string(demo->name) + "  ·  " + std::string(demo->category));
        ASSERT_TRUE(rig.state->status);
        std::array<std::string, MACRO_COUNT> names;
        {
            auto studio = rig.shared->lock_studio();
            names = studio->macro_names();
            EXPECT_EQ(studio->name, demo->name);
        }
        EXPECT_EQ(rig.state->status->text, loaded_text(*demo, c.hint, names));
        EXPECT_FALSE(rig.state->status->is_error);
        EXPECT_NE(rig.state->zoom, UNFITTED_ZOOM);  // refitted
        // Every named macro got its gesture triple to the host.
        std::size_t begins = 0;
        for (const std::string& call : rig.host->calls) begins += call.starts_with("begin macro");
        EXPECT_GT(begins, 0u);
    }
}

// Every demo from its menu, the host taking the macro values the load sends
// it: once the frames after have synced the macros, every knob of every
// module holds the value the demo's recipe gave it (the studio that loading
// the demo alone builds), knobs that share a macro at different values among them.
TEST(DemoMenu, EveryKnobKeepsItsRecipeValueThroughTheMacroSync) {
    for (const DemoRack& demo : DEMO_RACKS) {
        SCOPED_TRACE(std::string(demo.id));
        const StudioKind kind = demo.is_effect ? StudioKind::Effect : StudioKind::Instrument;
        EditorRig rig(kind);
        rig.host->takes = rig.macros.get();
        rig.open();
        rig.frame();
        demo_entries(rig, demo.is_effect ? "Demo effects" : "Demo instruments");
        rig.click(std::string(demo.name) + "  \u00b7  " + std::string(demo.category));
        rig.frames(2);
        Studio recipe = std::move(Studio::create(INITIAL_SAMPLE_RATE, kind).first);
        ASSERT_TRUE(load_demo(recipe, demo));
        auto studio = rig.shared->lock_studio();
        ASSERT_EQ(studio->name, demo.name);
        EXPECT_TRUE(std::any_of(rig.host->calls.begin(), rig.host->calls.end(),
                                [](const std::string& call) { return call.starts_with("set macro"); }))
            << "the load sent the host no macro value";
        EXPECT_EQ(rig.state->last_macros, rig.macros->values) << "the frames did not sync the macros";
        const auto ids = studio->module_ids(), recipe_ids = recipe.module_ids();
        ASSERT_EQ(ids.size(), recipe_ids.size());
        for (std::size_t m = 0; m < ids.size(); ++m) {
            const ModuleInfo& info = *recipe.module_info(recipe_ids[m]);
            ASSERT_EQ(studio->module_info(ids[m]), &info);
            for (std::size_t p = 0; p < info.params.size(); ++p)
                EXPECT_EQ(studio->param_value(ids[m], p), recipe.param_value(recipe_ids[m], p))
                    << info.type_id << "." << info.params[p].id;
        }
    }
}

TEST(AfterPatchChange, MacrosFollowTheFirstAssignedKnob) {
    EditorRig rig;
    rig.open();
    rig.frame();
    std::uint16_t first, second;
    {
        auto studio = rig.shared->lock_studio();
        studio->clear();
        first = *studio->add_module("vca", std::nullopt);
        second = *studio->add_module("vca", std::nullopt);
        const std::size_t level = *studio->module_info(first)->param_index("level");
        studio->set_param(first, level, 0.3f);
        studio->set_param(second, level, 0.8f);
        // Macro 3 on both knobs (the lower id decides), macro 5 with an empty range.
        studio->assign_macro(first, "level", KnobMacro{.macro = 2, .from = 0.2f, .to = 0.6f});
        studio->assign_macro(second, "level", KnobMacro{.macro = 2, .from = 0.0f, .to = 1.0f});
        studio->assign_macro(second, "response", KnobMacro{.macro = 4, .from = 0.5f, .to = 0.5f});
    }
    rig.gui.frame([&] {
        auto studio = rig.shared->lock_studio();
        ve::after_patch_change(*rig.state, *studio, "Done.");
    });
    using G = ve::MacroGesture;
    EXPECT_EQ(rig.state->gestures, (std::vector<G>{{ve::GestureKind::Begin, 0.0f, 2},
                                                   {ve::GestureKind::Set, (0.3f - 0.2f) / (0.6f - 0.2f), 2},
                                                   {ve::GestureKind::End, 0.0f, 2},
                                                   {ve::GestureKind::Begin, 0.0f, 4},
                                                   {ve::GestureKind::Set, 0.0f, 4},
                                                   {ve::GestureKind::End, 0.0f, 4}}));
    EXPECT_FLOAT_EQ(rig.state->last_macros[2], 0.25f);
    EXPECT_EQ(rig.state->last_macros[4], 0.0f);
    EXPECT_TRUE(std::isnan(rig.state->last_macros[0]) || rig.state->last_macros[0] == 0.5f);
    EXPECT_EQ(rig.state->status->text, "Done.");
    EXPECT_TRUE(rig.state->fit);
    EXPECT_EQ(rig.state->layout_cache.size(), 0u);
}

// ---- Rack Library submenu

void write_racks(EditorRig& rig, int count) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "rack %03d.json", i);
        DataFolderRig::write(rig.data.racks() / name, R"({"modules": [{}, {}], "cables": []})");
    }
}

std::vector<std::string> library_entries(EditorRig& rig) {
    rig.click("Patch");
    rig.hover("Rack Library (the game's)");
    // Listed on the library thread; shown from the frame after.
    rig.settle_library();
    return rig.starting_with("rack ");
}

TEST(RackLibraryMenu, EmptyShowsOnlyTheHint) {
    EditorRig rig;
    rig.open();
    rig.frame();
    EXPECT_TRUE(library_entries(rig).empty());
    EXPECT_TRUE(rig.shows("Nothing yet: racks saved here or in the game appear in this list."));
}

TEST(RackLibraryMenu, ARackOfOneModuleSaysModule) {
    EditorRig rig;
    DataFolderRig::write(rig.data.racks() / "rack one.json", R"({"modules": [{}], "cables": []})");
    rig.open();
    rig.frame();
    EXPECT_EQ(library_entries(rig), std::vector<std::string>{"rack one   (1 module)"});
}

TEST(RackLibraryMenu, ShowsTheFirstTwoHundred) {
    EditorRig rig;
    write_racks(rig, 250);
    rig.open();
    rig.frame();
    const std::vector<std::string> entries = library_entries(rig);
    // The scroll area draws what is in view; the listing behind it is capped.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().substr(8), "   (2 modules)");
    EXPECT_FALSE(rig.shows("Nothing yet: racks saved here or in the game appear in this list."));
    ASSERT_TRUE(rig.state->rack_library.listed);
    EXPECT_EQ(rig.state->rack_library.listed->entries.size(), 250u);
    // Scrolled to the end, the last entry shown is the 200th.
    auto first = rig.find(entries.front());
    rig.gui.move(EditorRig::centre(*first));
    for (int i = 0; i < 200; ++i) {
        rig.gui.wheel(0.0f, -5.0f);
        rig.frame();
    }
    // The lowest entry on screen is the 200th of the listing (newest first).
    std::optional<ve::ui::DrawnText> lowest;
    for (const auto& t : rig.texts)
        if (t.text.starts_with("rack ") && (!lowest || t.min.y > lowest->min.y)) lowest = t;
    ASSERT_TRUE(lowest);
    EXPECT_EQ(lowest->text.substr(0, 8), rig.state->rack_library.listed->entries[199].name);
}

TEST(RackLibraryMenu, ListedOnceWhenOpenedNotEveryFrame) {
    EditorRig rig;
    write_racks(rig, 1);
    rig.open();
    rig.frame();
    library_entries(rig);
    ASSERT_TRUE(rig.state->rack_library.listed);
    const std::uint64_t listed = rig.state->rack_library.listed->number;
    rig.frames(10);  // a sixth of a second open
    rig.settle_library();
    EXPECT_EQ(rig.state->rack_library.listed->number, listed);
    rig.gui.run(*rig.state, 1.1);
    rig.settle_library();
    EXPECT_GT(rig.state->rack_library.listed->number, listed);
}

TEST(RackLibraryMenu, LoadingARackReportsItsName) {
    EditorRig rig;
    std::string document;
    {
        auto studio = rig.shared->lock_studio();
        document = studio->write_json().dump();
    }
    DataFolderRig::write(rig.data.racks() / "rack one.json", document);
    rig.open();
    rig.frame();
    library_entries(rig);
    rig.click("rack one   (" + std::to_string(nlohmann::json::parse(document)["modules"].size()) + " modules)");
    ASSERT_TRUE(rig.state->status);
    EXPECT_EQ(rig.state->status->text, "\"rack one\" loaded.");
    EXPECT_FALSE(rig.shows("Nothing yet: racks saved here or in the game appear in this list."));
}

TEST(RackLibraryMenu, AnUnreadableRackIsAnError) {
    EditorRig rig;
    DataFolderRig::write(rig.data.racks() / "rack bad.json", "{ not json");
    rig.open();
    rig.frame();
    library_entries(rig);
    rig.click("rack bad   (0 modules)");
    ASSERT_TRUE(rig.state->status);
    EXPECT_TRUE(rig.state->status->is_error);
    EXPECT_TRUE(rig.state->status->text.starts_with("unreadable file: ")) << rig.state->status->text;
}

// A rack too big for a studio is refused with its reason in red, and the
// studio stays as it was, down to the bytes of its save.
TEST(RackLibraryMenu, ARackTooBigForTheStudioIsRefusedAndTheStudioStays) {
    EditorRig rig;
    DataFolderRig::write(rig.data.racks() / "rack big.json", vca_document(300, 0, "Big"));
    rig.open();
    rig.frame();
    const std::string before = rig.shared->save_document(rig.shared->macro_values());
    library_entries(rig);
    rig.click("rack big   (300 modules)");
    ASSERT_TRUE(rig.state->status);
    EXPECT_TRUE(rig.state->status->is_error);
    EXPECT_EQ(rig.state->status->text, "Too big to load: 300 modules, a studio holds 256.");
    EXPECT_EQ(rig.shared->save_document(rig.shared->macro_values()), before);
}

// A file whose name holds control characters is listed with them shown as
// "?" (a line break would split the entry), and loads from that file.
TEST(RackLibraryMenu, ControlCharactersInANameAreShownReplacedAndTheRackLoads) {
    EditorRig rig;
    DataFolderRig::write(rig.data.racks() / "rack a\x01" "b\nc.json", vca_document(3, 0, ""));
    rig.open();
    rig.frame();
    EXPECT_EQ(library_entries(rig), std::vector<std::string>{"rack a?b?c   (3 modules)"});
    rig.click("rack a?b?c   (3 modules)");
    ASSERT_TRUE(rig.state->status);
    EXPECT_FALSE(rig.state->status->is_error) << rig.state->status->text;
    EXPECT_EQ(rig.state->status->text, "\"rack a?b?c\" loaded.");
    const auto studio = rig.shared->lock_studio();
    EXPECT_EQ(studio->module_ids().size(), 3u);
    // The studio takes the file's own name, as it was listed.
    EXPECT_EQ(studio->name, "rack a\x01" "b\nc");
}

// A user's text with format directives and "##" reaches the screen as it is.
TEST(RackLibraryMenu, UserTextsAreShownAsTheyAre) {
    EditorRig rig;
    DataFolderRig::write(rig.data.racks() / "rack %s%n ##hidden.json", R"({"modules": []})");
    rig.open();
    rig.frame();
    library_entries(rig);
    EXPECT_TRUE(rig.shows("rack %s%n ##hidden   (0 modules)"));
}

// A rack kept as a whole plug-in document is listed with its patch's
// modules, and loads them.
TEST(RackLibraryMenu, APluginDocumentIsCountedByItsPatch) {
    EditorRig rig;
    DataFolderRig::write(rig.data.racks() / "rack plug.json",
                         R"({"format":"vantorium-plugin","fx":false,"version":1,"view":null,"patch":)" +
                             vca_document(8, 0, "") + "}");
    rig.open();
    rig.frame();
    EXPECT_EQ(library_entries(rig), std::vector<std::string>{"rack plug   (8 modules)"});
    rig.click("rack plug   (8 modules)");
    EXPECT_EQ(rig.state->status->text, "\"rack plug\" loaded.");
    EXPECT_EQ(rig.shared->lock_studio()->module_ids().size(), 8u);
}

// While the submenu stays open it is listed again every second: a rack
// changed meanwhile shows its new count, a new one appears, a removed one goes.
TEST(RackLibraryMenu, ChangesShowWhileTheMenuStaysOpen) {
    EditorRig rig;
    const auto file = DataFolderRig::write(rig.data.racks() / "rack one.json", vca_document(1, 0, ""));
    rig.open();
    rig.frame();
    EXPECT_EQ(library_entries(rig), std::vector<std::string>{"rack one   (1 module)"});
    DataFolderRig::write(file, vca_document(3, 0, ""));
    DataFolderRig::write(rig.data.racks() / "rack two.json", vca_document(2, 0, ""));
    rig.frames(10);
    rig.settle_library();
    EXPECT_EQ(rig.starting_with("rack "), std::vector<std::string>{"rack one   (1 module)"}) << "listed again too soon";
    rig.gui.run(*rig.state, 1.1);
    rig.settle_library();
    std::vector<std::string> shown = rig.starting_with("rack ");
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"rack one   (3 modules)", "rack two   (2 modules)"}));
    std::filesystem::remove(file);
    rig.gui.run(*rig.state, 1.1);
    rig.settle_library();
    EXPECT_EQ(rig.starting_with("rack "), std::vector<std::string>{"rack two   (2 modules)"});
}

}  // namespace
}  // namespace vantorium::test
