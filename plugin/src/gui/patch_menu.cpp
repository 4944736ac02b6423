// The body of the top bar's "Patch" menu: start again, empty the studio, the
// demo and Rack Library submenus, save to the Rack Library, reload the custom
// modules, open the data folder, and the plug-in's version.
#include <imgui.h>

#include <string>

#include "gui/editor_parts.h"
#include "gui/rack_texts.h"
#include "gui/rack_view.h"
#include "gui/texts.h"
#include "gui/ui.h"
#include "studio/data_folder.h"
#include "studio/platform.h"

namespace vantorium::editor {

namespace {

constexpr float VERSION_SIZE = 11.0f;

bool entry(std::string_view text, std::string_view hint = {}) { return menu_item(text, true, std::nullopt, hint); }

void open_data_folder() {
    const auto folder = data_folder();
    if (!folder) return;
    (void)platform::create_folders(*folder);
    (void)platform::show_folder(*folder);
}

}  // namespace

void take_custom_modules(EditorState& state) {
    const std::optional<std::uint32_t> n = state.library_worker->take_custom_modules();
    if (!n) return;
    state.shared->custom_module_count.store(*n);
    state.layout_cache.clear();
    state.set_status(rack_text::counted(*n, rack_text::CUSTOM_LOADED) + std::string(rack_text::FROM_THE_GAME), false);
}

void patch_menu(EditorState& state, Studio& studio) {
    // Listed while this menu is open, so that the Rack Library submenu has
    // its entries when it opens.
    state.rack_library.wanted = true;
    const bool effect = state.shared->kind == StudioKind::Effect;
    if (entry(effect ? rack_text::NEW_EFFECT_RACK : rack_text::NEW_VOICE, rack_text::NEW_HINT)) {
        replace_patch(state, studio, [&] { studio.load_starting_patch(); });
        after_patch_change(state, studio, rack_text::NEW_STATUS);
    }
    if (entry(rack_text::EMPTY_RACK)) {
        replace_patch(state, studio, [&] { studio.clear(); });
        after_patch_change(state, studio, rack_text::EMPTY_STATUS);
    }
    ImGui::Separator();
    {
        const std::string title(effect ? gui_text::DEMO_EFFECTS : gui_text::DEMO_INSTRUMENTS);
        ui::Popup demos(ui::Popup::Kind::Menu, title.c_str());
        if (demos) demo_menu(effect, state, studio);
    }
    {
        const std::string library(gui_text::RACK_LIBRARY_MENU);
        ui::Popup racks(ui::Popup::Kind::Menu, library.c_str());
        if (racks) rack_library_menu(state, studio);
    }
    if (entry(rack_text::SAVE_TO_LIBRARY, rack_text::SAVE_HINT))
        state.dialog = SaveRackDialog{.name = studio.name, .focus_given = false};
    ImGui::Separator();
    // Loaded on the library thread; the count is reported when it is done.
    if (entry(rack_text::RELOAD_CUSTOM, rack_text::RELOAD_HINT)) state.library_worker->load_custom_modules();
    if (entry(rack_text::OPEN_DATA_FOLDER)) open_data_folder();
    ImGui::Separator();
    ui::label(std::string(rack_text::VERSION_LABEL) + std::string(rack_text::PLUGIN_VERSION), VERSION_SIZE,
              TextWeight::Regular, rack_colour::DIM);
}

}  // namespace vantorium::editor
