// The rack view's side of the frame as far as the editor shell goes: the
// central area takes its rectangle and fill, a module dragged out of the
// browser and released there adds nothing, and the Patch menu holds the demo
// and Rack Library submenus. The rack view, the rest of the Patch menu, the
// macro strip and the dialogs replace this file.
#include <imgui.h>

#include "gui/editor_parts.h"
#include "gui/texts.h"

namespace vantorium::editor {

void rack_view(EditorState& state, Studio&) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 max(min.x + std::max(avail.x, 0.0f), min.y + std::max(avail.y, 0.0f));
    state.view_rect = ScreenRect{.min = ui::vec(min), .max = ui::vec(max)};
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, ui::colour(gui_colour::RACK_VIEW));
    state.hover_text.clear();
    if (std::holds_alternative<DragNewModule>(state.drag) && !ImGui::IsMouseDown(ImGuiMouseButton_Left))
        state.drag = DragIdle{};
}

void patch_menu(EditorState& state, Studio& studio) {
    const bool effect = state.shared->kind == StudioKind::Effect;
    {
        const std::string title(effect ? gui_text::DEMO_EFFECTS : gui_text::DEMO_INSTRUMENTS);
        ui::Popup demos(ui::Popup::Kind::Menu, title.c_str());
        if (demos) demo_menu(effect, state, studio);
    }
    const std::string library(gui_text::RACK_LIBRARY_MENU);
    ui::Popup racks(ui::Popup::Kind::Menu, library.c_str());
    if (racks) rack_library_menu(state, studio);
}

void macro_strip(EditorState&, ui::Row&, Studio&) {}

void rack_dialog(const EditorDialog&, bool&, EditorState&, Studio&) {}

}  // namespace vantorium::editor
