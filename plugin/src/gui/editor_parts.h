#pragma once
// The frame's parts, each called inside the frame with the studio lock held:
// the panels of the editor shell (top bar and its menus, status bar and view
// toolbar, module browser) and the slots the rack view's side fills (the
// central rack view, the Patch menu, the macro strip, the dialogs).
//
// Sections: shell panels · menus · the rack view's side
#include <string_view>

#include "gui/editor_state.h"
#include "gui/ui.h"

namespace vantorium::editor {

// ---- shell panels ---------------------------------------------------------------

// The top bar's row: title, badge, menus, the browser button, the name field,
// then the view toolbar from the right.
void top_bar(EditorState& state, Studio& studio);
// The status bar's row: hover text or the help line, and the counts.
void status_line(EditorState& state, Studio& studio);
// The right-aligned group of the top bar, right to left: Fit, +, −, the
// meters, a separator, the macro strip.
void view_toolbar(EditorState& state, ui::Row& row, Studio& studio);
// The module browser panel's content.
void module_browser(EditorState& state, Studio& studio);

// The status bar's right-hand text: "{modules} modules · {cables} cables · {host}".
std::string status_counts(const Studio& studio, const StudioShared& shared);
// Zooms by `factor` (clamped to 2..40) keeping the world point at the view's centre in place.
void zoom_about_centre(EditorState& state, float factor);

// One peak meter bar: the peak in dB (-100 for silence), the filled fraction
// of the bar and its colour.
struct MeterBar {
    float db = 0.0f;
    float fill = 0.0f;
    std::uint32_t rgb = 0;
};
MeterBar meter_bar(float peak) noexcept;

// The browser tile's colour swatch width for a module width in HP.
float swatch_width(std::uint8_t hp) noexcept;

// ---- menus ------------------------------------------------------------------------

void add_rack_menu(EditorState& state, Studio& studio);
// The demos whose effect flag equals `effect`.
void demo_menu(bool effect, EditorState& state, Studio& studio);
void rack_library_menu(EditorState& state, Studio& studio);
// Before the frame takes the studio lock: takes the library thread's latest
// listing of the Rack Library, and asks for another when a menu or dialog
// showed it in the last frame and it just opened, or was asked for a second
// ago or more.
void refresh_rack_library(EditorState& state);
// Before the frame takes the studio lock: when the library thread finished
// loading the custom modules, their count is stored, the layouts forgotten
// and the count reported.
void take_custom_modules(EditorState& state);
// Replaces the whole patch with `load` and gives its result. The macro table
// is withdrawn first, so the audio thread writes no old target into the slots
// the new modules take while it drains them, and the studio's own table is
// published again afterwards, also after a load that failed half way.
template <typename Load>
decltype(auto) replace_patch(EditorState& state, Studio& studio, Load&& load) {
    struct Republish {
        MacroSnapshot& snapshot;
        Studio& studio;
        ~Republish() { studio.publish_macros(snapshot); }
    };
    state.shared->snapshot.withdraw();
    const Republish republish{state.shared->snapshot, studio};
    return load();
}
// After the studio's patch was replaced or emptied: macro parameters moved to
// where the loaded knobs stand, the macros republished, the view refitted, the
// layouts forgotten, then `text` as the status message.
void after_patch_change(EditorState& state, Studio& studio, std::string_view text);

// ---- the rack view's side ---------------------------------------------------------

// Fills the central window: writes view_rect, lays out and draws the racks,
// handles the pointer.
void rack_view(EditorState& state, Studio& studio);
// The open "Patch" menu's body.
void patch_menu(EditorState& state, Studio& studio);
// The macro strip, right to left in the toolbar's row.
void macro_strip(EditorState& state, ui::Row& row, Studio& studio);
// The open dialog's content in its modal window; sets `close` when it is done.
void rack_dialog(const EditorDialog& dialog, bool& close, EditorState& state, Studio& studio);

}  // namespace vantorium::editor
