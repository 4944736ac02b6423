// The module browser: the search field and the module types grouped into
// collapsible sections, one tile per type; a click adds the type where there
// is room, a drag hands it to the rack view.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "gui/editor_parts.h"
#include "gui/imgui_painter.h"
#include "gui/texts.h"
#include "look/browser_filter.h"
#include "look/module_look.h"
#include "modules/registry.h"

namespace vantorium::editor {

namespace {

constexpr float HEADING_SIZE = 16.0f;
constexpr float HELP_SIZE = 11.0f;
constexpr float HELP_GAP = 4.0f;
constexpr float TILE_HEIGHT = 30.0f;
constexpr float TILE_ROUNDING = 4.0f;
constexpr Vec2 SWATCH_OFFSET{4.0f, 4.0f};
constexpr float SWATCH_HEIGHT = 22.0f;
constexpr float SWATCH_ROUNDING = 2.0f;
constexpr float SWATCH_PER_HP = 1.6f;
constexpr float SWATCH_MIN = 5.0f;
constexpr float SWATCH_MAX = 26.0f;
// Both stripe offsets count from the swatch's top edge, so the accent stripe is 2 points high.
constexpr float STRIPE_TOP = 3.0f;
constexpr float STRIPE_BOTTOM = 5.0f;
// The widest swatch ends at 4 + 26 = 30 points, which leaves 6 points before the name; a larger
// SWATCH_MAX needs this moved too.
constexpr float NAME_LEFT = 36.0f;
constexpr float NAME_SIZE = 13.0f;
constexpr float HP_SIZE = 11.0f;
constexpr float HP_RIGHT = 4.0f;

// Passing no place leaves the choice to the studio. A refusal comes back as a text and goes to the
// status in place of the success message.
void add_module(EditorState& state, Studio& studio, const ModuleInfo& info) {
    if (auto added = studio.add_module(info.type_id, std::nullopt); added)
        state.set_status(std::string(info.name) + std::string(gui_text::ADDED), false);
    else
        state.set_status(added.error(), true);
}

// One invisible button covers the whole row and everything visible is painted over its rectangle,
// so hover, click and drag all refer to the same item. The index must differ between the tiles of
// the list, because it is what tells their buttons apart.
void tile(EditorState& state, Studio& studio, const ModuleInfo& info, int index) {
    ui::Id id(index);
    // ImGui asserts on an invisible button of zero width, so a squeezed column still gets one
    // point.
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), TILE_HEIGHT);
    const bool clicked = ImGui::InvisibleButton("##tile", size);
    const bool hovered = ImGui::IsItemHovered();
    const Vec2 min = ui::vec(ImGui::GetItemRectMin());
    const Vec2 max = ui::vec(ImGui::GetItemRectMax());

    ImGuiPainter painter(*ImGui::GetWindowDrawList());
    if (hovered) painter.fill_rect(min, max, Colour::rgb(gui_colour::TILE_HOVER), TILE_ROUNDING);
    const nlohmann::json* look = nullptr;
    // Declared outside the branch because look points into the definition and is read after it;
    // the shared pointer keeps the definition alive until then.
    std::shared_ptr<const ModuleDef> def;
    if (!modules::is_builtin(info.type_id)) {
        def = modules::user_type(info.type_id);
        if (def && def->look.is_object()) look = &def->look;
    }
    const ModuleLook colours = module_look(info.type_id, look);
    const Vec2 swatch = min + SWATCH_OFFSET;
    const float w = swatch_width(info.hp);
    painter.fill_rect(swatch, swatch + Vec2{w, SWATCH_HEIGHT}, colours.bg, SWATCH_ROUNDING);
    painter.fill_rect(swatch + Vec2{0.0f, STRIPE_TOP}, swatch + Vec2{w, STRIPE_BOTTOM}, colours.accent, 0.0f);

    const float middle = (min.y + max.y) * 0.5f;
    const Vec2 name = painter.text_size(info.name, NAME_SIZE, TextWeight::Regular, 0.0f);
    painter.text({min.x + NAME_LEFT, middle - name.y * 0.5f}, info.name, NAME_SIZE, Colour::rgb(gui_colour::TEXT),
                 TextWeight::Regular, 0.0f);
    const std::string hp = std::to_string(info.hp) + std::string(gui_text::HP_SUFFIX);
    const Vec2 hp_size = painter.text_size(hp, HP_SIZE, TextWeight::Regular, 0.0f);
    painter.text({max.x - HP_RIGHT - hp_size.x, middle - hp_size.y * 0.5f}, hp, HP_SIZE, Colour::rgb(gui_colour::DIM),
                 TextWeight::Regular, 0.0f);
    ui::hover_text(info.description);

    const bool dragging_this = [&] {
        const auto* d = std::get_if<DragNewModule>(&state.drag);
        return d && d->type_id == info.type_id;
    }();
    // The drag starts once the pointer has passed ImGui's drag threshold with this tile still
    // held, and only from idle, so it cannot replace a drag already under way.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) &&
        std::holds_alternative<DragIdle>(state.drag))
        state.drag = DragNewModule{std::string(info.type_id)};
    // A release after a drag is the rack view's drop, not a click.
    if (clicked && !dragging_this) add_module(state, studio, info);
}

}  // namespace

// 10 HP gives 16 points; 3 HP would give 4.8 and is raised to 5, 17 HP would give 27.2 and is cut
// to 26.
float swatch_width(std::uint8_t hp) noexcept {
    return std::clamp(static_cast<float>(hp) * SWATCH_PER_HP, SWATCH_MIN, SWATCH_MAX);
}

void module_browser(EditorState& state, Studio& studio) {
    ui::label(gui_text::BROWSER_HEADING, HEADING_SIZE, TextWeight::Bold, gui_colour::TEXT);
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string hint(gui_text::SEARCH_HINT);
    ImGui::InputTextWithHint("##search", hint.c_str(), &state.search);
    ui::hover_outline();
    ui::label(gui_text::BROWSER_HELP, HELP_SIZE, TextWeight::Regular, gui_colour::DIM);
    ImGui::Dummy(ImVec2(0.0f, HELP_GAP));

    const std::vector<const ModuleInfo*> types = studio.handle().module_types();
    const std::vector<BrowserSection> sections = browser_sections(state.search, types);
    ui::Child list("##sections", ImVec2(0.0f, 0.0f), false, 0);
    if (!list) return;
    int index = 0;
    for (const BrowserSection& section : sections) {
        const std::string label = section.name + std::string(gui_text::SECTION_COUNT_OPEN) +
                                  std::to_string(section.types.size()) + std::string(gui_text::CLOSE);
        // ImGui applies the default only to a header it has no stored state for. As the count is
        // part of the ID, a search that narrows a section from 12 types to 3 makes a new header,
        // which starts open; a section whose count stays the same keeps the state it had.
        const bool open_by_default = !state.search.empty() || section.name == MY_MODULES_SECTION;
        bool open = false;
        {
            ui::StyleColour ink(ImGuiCol_Text, gui_colour::TEXT);
            // Its open state is remembered under the label text, count included.
            ImGui::PushID(label.data(), label.data() + label.size());
            open = ImGui::CollapsingHeader("##section", open_by_default ? ImGuiTreeNodeFlags_DefaultOpen : 0);
            ImGui::PopID();
            // The label drawn as plain text: a category may hold "##" or "%".
            const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x + ImGui::GetFontSize() +
                                ImGui::GetStyle().ItemInnerSpacing.x,
                            ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
            ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                                                label.data() + label.size());
            ui::log_text(label, ui::vec(ImGui::GetItemRectMin()), ui::vec(ImGui::GetItemRectMax()));
        }
        if (!open) {
            // A closed section still uses up its indices, so opening or closing it leaves the tile
            // IDs of later sections unchanged: after a closed section of 5 types the next one
            // starts 5 higher either way.
            index += static_cast<int>(section.types.size());
            continue;
        }
        for (const ModuleInfo* info : section.types) tile(state, studio, *info, index++);
    }
}

}  // namespace vantorium::editor
