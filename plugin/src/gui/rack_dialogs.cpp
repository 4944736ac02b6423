// The two Rack Library dialogs, shown by the frame in a modal window: saving
// the whole studio as a rack file, and what to do with the modules of a rack
// being removed. The content works on a copy of the dialog; the save dialog
// writes its edited name back at the end of each frame it stays open.
//
// The Rack Library is listed on the library thread, once when the dialog
// opens; the name is checked against the latest listing that came back.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "base/utf8.h"
#include "gui/editor_parts.h"
#include "gui/rack_texts.h"
#include "gui/ui.h"
#include "studio/data_folder.h"

namespace vantorium::editor {

namespace {

constexpr float HEADING_SIZE = 16.0f, NOTE_SIZE = 12.0f;

bool coloured_button(std::string_view text, std::uint32_t rgb) {
    const ui::StyleColour ink(ImGuiCol_Text, rgb);
    return ui::button(text);
}

// A name that the file-name rule turns into a listed rack's name. The names
// are compared as this file system compares them: exactly.
bool name_taken(const EditorState& state, std::string_view name) {
    if (!state.rack_library.listed) return false;
    const std::string stem = sanitize_rack_name(name);
    return std::ranges::any_of(state.rack_library.listed->entries,
                               [&](const RackLibraryEntry& e) { return !e.name.empty() && e.name == stem; });
}

void save(EditorState& state, Studio& studio, std::string_view name) {
    studio.apply_macros(state.shared->macro_values());
    if (const auto saved = save_rack(studio, name))
        state.set_status("\"" + std::string(name) + "\"" + std::string(rack_text::SAVED), false);
    else
        state.set_status(saved.error(), true);
}

void save_rack_dialog(SaveRackDialog& dialog, bool& close, bool enter, EditorState& state, Studio& studio) {
    if (ui::button(rack_text::CANCEL)) close = true;
    ImGui::SameLine();
    const bool clicked = coloured_button(rack_text::SAVE, rack_colour::ACCENT);
    if (!clicked && !enter) return;
    const std::string_view name = utf8::trim(dialog.name);
    if (name.empty()) return;
    save(state, studio, name);
    close = true;
}

void remove_rack_dialog(const RemoveRackDialog& dialog, bool& close, EditorState& state, Studio& studio) {
    if (ui::button(rack_text::CANCEL)) close = true;
    ImGui::SameLine();
    const bool move = ui::button(rack_text::MOVE_THEM);
    ImGui::SameLine();
    const bool remove = coloured_button(rack_text::REMOVE_THEM, rack_colour::REMOVE);
    if (!move && !remove) return;
    (void)studio.remove_rack(dialog.rack, remove);
    studio.publish_macros(state.shared->snapshot);
    state.fit = true;
    close = true;
}

}  // namespace

void rack_dialog(const EditorDialog& dialog, bool& close, EditorState& state, Studio& studio) {
    if (const auto* remove = std::get_if<RemoveRackDialog>(&dialog)) {
        ui::label(rack_text::REMOVE_HEADING, HEADING_SIZE, TextWeight::Bold, rack_colour::TEXT);
        const std::string holds =
            std::string(rack_text::HOLDS) + rack_text::counted(remove->modules, rack_text::MODULE_WORD) + ".";
        ui::label(holds, NOTE_SIZE, TextWeight::Regular, rack_colour::TEXT);
        remove_rack_dialog(*remove, close, state, studio);
        return;
    }
    const auto* original = std::get_if<SaveRackDialog>(&dialog);
    if (!original) return;
    SaveRackDialog edited = *original;
    // Listed once per opening (on the dialog's first frame); typing checks against that list.
    if (!edited.focus_given) state.rack_library.wanted = true;
    ui::label(rack_text::SAVE_HEADING, HEADING_SIZE, TextWeight::Bold, rack_colour::TEXT);
    ui::label(rack_text::SAVE_NOTE, NOTE_SIZE, TextWeight::Regular, rack_colour::DIM);
    if (!edited.focus_given) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string hint(rack_text::NAME_FIELD_HINT);
    ImGui::InputTextWithHint("##rack_name", hint.c_str(), &edited.name);
    ui::log_text(edited.name.empty() ? rack_text::NAME_FIELD_HINT : std::string_view(edited.name),
                 ui::vec(ImGui::GetItemRectMin()), ui::vec(ImGui::GetItemRectMax()));
    if (name_taken(state, edited.name))
        ui::label(rack_text::NAME_TAKEN, NOTE_SIZE, TextWeight::Regular, rack_colour::WARN);
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    save_rack_dialog(edited, close, enter, state, studio);
    if (close) return;
    if (auto* held = std::get_if<SaveRackDialog>(&state.dialog)) {
        held->name = edited.name;
        held->focus_given = true;
    }
}

}  // namespace vantorium::editor
