// The module browser: sections and their counts, the search, tiles, adding a
// module by a click, the swatch widths.
#include "gui/editor_rig.h"
#include "look/browser_filter.h"
#include "modules/registry.h"

namespace vantorium::test {
namespace {

// The section headers the last frame drew: "Name  (n)".
std::vector<std::string> headers(const EditorRig& rig) {
    // Headers are told apart by their shape alone: "Filters  (12)" passes, with two spaces before
    // the bracket, while a text containing " HP" is left out. They come in drawing order, which
    // the comparisons below rely on.
    std::vector<std::string> out;
    for (const auto& t : rig.texts)
        if (t.text.ends_with(")") && t.text.find("  (") != std::string::npos && t.text.find(" HP") == std::string::npos)
            out.push_back(t.text);
    return out;
}

// The tiles' names the last frame drew at 36 points into a tile, i.e. the open sections' types.
std::size_t tiles(const EditorRig& rig) {
    std::size_t n = 0;
    // Adds 1 for each text that ends in " HP", so it is the width labels that stand for the tiles.
    for (const auto& t : rig.texts) n += t.text.ends_with(" HP");
    return n;
}

// Sets the search text in the state instead of typing it, then draws one frame so that `headers`
// and `tiles` see the result.
void search(EditorRig& rig, std::string text) {
    rig.state->search = std::move(text);
    rig.frame();
}

TEST(ModuleBrowser, EmptySearchShowsEveryCategoryClosed) {
    EditorRig rig;
    rig.state->browser_open = true;
    rig.open();
    rig.frame();
    EXPECT_TRUE(rig.shows("Modules"));
    EXPECT_TRUE(rig.shows("Click to add it, or drag it into a rack."));
    const std::vector<std::string> shown = headers(rig);
    // Built from the same section function and the studio's own type list rather than written out,
    // so new modules do not break the test. The comparison covers order, names and counts.
    std::vector<std::string> expected;
    {
        auto studio = rig.shared->lock_studio();
        for (const auto& s : ve::browser_sections("", studio->handle().module_types()))
            expected.push_back(s.name + "  (" + std::to_string(s.types.size()) + ")");
    }
    EXPECT_EQ(shown, expected);
    // Headers alone are drawn while the sections are closed.
    EXPECT_EQ(tiles(rig), 0u);
}

TEST(ModuleBrowser, SearchIsCaseBlindAndOpensSections) {
    EditorRig rig;
    rig.state->browser_open = true;
    rig.open();
    search(rig, "ECHO");
    // Kept as a copy because the next search redraws the frame and replaces the rig's texts.
    const std::vector<std::string> upper = headers(rig);
    const std::size_t upper_tiles = tiles(rig);
    search(rig, "echo");
    EXPECT_EQ(headers(rig), upper);
    EXPECT_EQ(tiles(rig), upper_tiles);
    // Without this, two searches that both found nothing would pass as equal.
    EXPECT_GT(upper_tiles, 0u);
    // Only the type id would match: nothing.
    search(rig, "vca_");
    EXPECT_TRUE(headers(rig).empty());
}

TEST(ModuleBrowser, UserTypesGoUnderMyModules) {
    EditorRig rig;
    const char* def = R"({"id": "browser_test_filter", "name": "Wobble", "category": "Filters",
        "description": "A test type", "hp": 10, "kind": "formule",
        "inputs": [{"id": "in", "name": "In"}], "outputs": [{"id": "out", "name": "Out"}],
        "formula": "out = in"})";
    auto parsed = ModuleDef::from_json(def);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Registered before the first frame, so the browser lists the type from the start. The
    // registry is reached through free functions and not through the rig, hence the unregistering
    // at the end of the test.
    auto registered = modules::register_user_type(*parsed);
    ASSERT_TRUE(registered.has_value()) << registered.error();
    rig.state->browser_open = true;
    rig.open();
    rig.frame();
    std::vector<std::string> shown = headers(rig);
    ASSERT_FALSE(shown.empty());
    // The user's section comes last, and holds the new type although its definition names the
    // category "Filters".
    EXPECT_EQ(shown.back(), "My modules  (1)");
    EXPECT_TRUE(rig.shows("Wobble"));  // open by default
    // The search matches the type by its category, yet the type still shows under "My modules" and
    // does not move to the filters.
    search(rig, "filters");
    shown = headers(rig);
    EXPECT_EQ(shown.back(), "My modules  (1)");
    // Clicking its tile adds it.
    rig.click("Wobble");
    ASSERT_TRUE(rig.state->status);
    EXPECT_EQ(rig.state->status->text, "Wobble added.");
    modules::unregister_user_type("browser_test_filter");
}

TEST(ModuleBrowser, AClickWithoutRoomIsAnError) {
    EditorRig rig;
    {
        auto studio = rig.shared->lock_studio();
        studio->clear();
        // With no place given the studio picks one itself. The loop ends at the first refusal,
        // when no rack has room left for another of these modules.
        while (studio->add_module("vca", std::nullopt)) {}
    }
    rig.state->browser_open = true;
    rig.open();
    search(rig, "vca");
    std::size_t before;
    {
        // The lock is held only for this block, so the test does not hold it while the click below
        // runs its frames.
        auto studio = rig.shared->lock_studio();
        before = studio->module_ids().size();
    }
    std::optional<std::string> vca_name;
    {
        auto studio = rig.shared->lock_studio();
        // The click finds a tile by its drawn text, so the display name is needed and not the type
        // id.
        vca_name = std::string(modules::find_info("vca")->name);
    }
    rig.click(*vca_name);
    ASSERT_TRUE(rig.state->status);
    EXPECT_TRUE(rig.state->status->is_error);
    EXPECT_TRUE(rig.state->status->text.starts_with("No room left for ")) << rig.state->status->text;
    auto studio = rig.shared->lock_studio();
    // The refused click must report its error and leave the modules as they were.
    EXPECT_EQ(studio->module_ids().size(), before);
}

TEST(ModuleBrowser, DraggingATileHandsTheTypeToTheRackView) {
    EditorRig rig;
    rig.state->browser_open = true;
    rig.open();
    search(rig, "vca");
    // The record is a copy, so its position stays usable after the following frames have replaced
    // the texts.
    const auto tile = rig.find(std::string(modules::find_info("vca")->name));
    ASSERT_TRUE(tile);
    std::size_t before;
    {
        auto studio = rig.shared->lock_studio();
        before = studio->module_ids().size();
    }
    // Pointer moves and button changes get a frame each, so the editor sees the pointer over the
    // tile before the button goes down.
    rig.gui.move(EditorRig::centre(*tile));
    rig.frame();
    rig.gui.button(fw::PointerButton::Left, true);
    rig.frame();
    // Moves left in steps of 40 points, to 200 in all, far enough to count as a drag and not as a
    // click.
    for (int i = 1; i <= 5; ++i) {
        rig.gui.move(EditorRig::centre(*tile) - ve::Vec2{40.0f * static_cast<float>(i), 0.0f});
        rig.frame();
    }
    // Checked before `std::get`, which would throw if the state held another kind of drag.
    ASSERT_TRUE(std::holds_alternative<ve::DragNewModule>(rig.state->drag));
    EXPECT_EQ(std::get<ve::DragNewModule>(rig.state->drag).type_id, "vca");
    // Released back over the tile: a drop, not a click.
    rig.gui.move(EditorRig::centre(*tile));
    rig.frame();
    rig.gui.button(fw::PointerButton::Left, false);
    rig.frames(2);
    auto studio = rig.shared->lock_studio();
    // Adding the module here would mean that the release was taken as a click on the tile.
    EXPECT_EQ(studio->module_ids().size(), before);
}

TEST(ModuleBrowser, SwatchWidths) {
    // The width is held at both ends: 0 and 3 both give 5, and 40 gives 26, where the 1.6 per unit
    // seen at 10 would give 64.
    EXPECT_EQ(ve::swatch_width(3), 5.0f);
    EXPECT_EQ(ve::swatch_width(10), 16.0f);
    EXPECT_EQ(ve::swatch_width(40), 26.0f);
    EXPECT_EQ(ve::swatch_width(0), 5.0f);
}

}  // namespace
}  // namespace vantorium::test

namespace vantorium::test {
namespace {

// The panel's left edge dragged: wider to the left, never under 96 points.
TEST(ModuleBrowser, ResizesFromItsLeftEdge) {
    EditorRig rig;
    rig.state->browser_open = true;
    rig.open();
    rig.frames(2);
    const float right = rig.gui.display().x;
    // The panel fills the space between the rack view and the window's right edge, so its width is
    // `right - left_edge()`. Read anew on each call, since a drag moves the edge.
    auto left_edge = [&] { return rig.state->view_rect.max.x; };
    EXPECT_FLOAT_EQ(right - left_edge(), 290.0f);
    // Lets two frames pass after the first move so the edge is hovered before the press, then
    // covers the distance in four equal steps. The height of 400 is arbitrary as long as it lies
    // on the edge.
    auto drag = [&](float from, float to) {
        rig.gui.move({from, 400.0f});
        rig.frames(2);
        rig.gui.button(fw::PointerButton::Left, true);
        rig.frame();
        for (int i = 1; i <= 4; ++i) {
            rig.gui.move({from + (to - from) * static_cast<float>(i) / 4.0f, 400.0f});
            rig.frame();
        }
        rig.gui.button(fw::PointerButton::Left, false);
        rig.frames(2);
    };
    // Grabs one point inside the panel and pulls to 110 points left of the edge: 290 + 110 = 400.
    // The tolerance of 2 covers that one-point grab offset.
    drag(left_edge() + 1.0f, left_edge() - 110.0f);
    EXPECT_NEAR(right - left_edge(), 400.0f, 2.0f);
    // Following the pointer would leave a panel about 20 points wide, so this drag meets the lower
    // limit and the width stops at 96.
    drag(left_edge() + 1.0f, right - 20.0f);
    EXPECT_NEAR(right - left_edge(), 96.0f, 1.0f);
}

}  // namespace
}  // namespace vantorium::test
