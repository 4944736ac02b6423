// The top bar and the menus it opens: "+ Rack", the demo submenu and the Rack
// Library submenu, and the common aftermath of a whole-patch change.
//
// Sections: helpers · top bar · menus · after a patch change
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/editor_parts.h"
#include "gui/rack_texts.h"
#include "gui/texts.h"
#include "look/knob_cable.h"
#include "playable/demo_racks.h"

namespace vantorium::editor {

namespace {

// ---- helpers --------------------------------------------------------------------

constexpr float TITLE_SIZE = 17.0f;
constexpr float BADGE_SIZE = 13.0f;
constexpr float NAME_FIELD_WIDTH = 170.0f;
constexpr float LIBRARY_MAX_HEIGHT = 420.0f;
// Entries beyond this many are not listed in the menu.
constexpr std::size_t LIBRARY_MAX_ENTRIES = 200;
// The least time between two listing requests while the library menu stays open.
constexpr double LIBRARY_RELIST_SECONDS = 1.0;
// A macro range narrower than this gives its macro the value 0.
constexpr float MACRO_RANGE_EPSILON = 1e-6f;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// A text of blanks alone gives an empty string, so a patch named with spaces ends up unnamed and
// its field shows the hint. For "  ab " first is 2 and last is 3, which keeps 3 - 2 + 1 = 2
// characters.
std::string trimmed(std::string_view text) {
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(SPACE);
    return std::string(text.substr(first, last - first + 1));
}

// A file's name as the menu and the status line show it: a control character
// (a line break would split the entry) shows as "?", as file managers show it.
// The entry still loads from its own file.
std::string shown_name(std::string_view name) {
    // The comparison needs unsigned bytes: where char is signed, the bytes of a UTF-8 letter are
    // negative and would count as control characters.
    constexpr unsigned char FIRST_PRINTABLE = 0x20;
    constexpr unsigned char DELETE_CHARACTER = 0x7F;
    std::string shown(name);
    for (char& c : shown)
        if (const auto byte = static_cast<unsigned char>(c); byte < FIRST_PRINTABLE || byte == DELETE_CHARACTER)
            c = gui_text::CONTROL_SHOWN_AS;
    return shown;
}

// Draws a button and, while its popup is open, the popup's content. It has to run every frame,
// since OpenPopup just marks the popup as open and the guard's Begin shows it. The body is not
// called while the popup is closed.
template <typename Body>
void menu_button(ui::Row& row, std::string_view label, const char* popup_id, Body&& body) {
    row.next(ui::button_size(label));
    if (ui::button(label)) ImGui::OpenPopup(popup_id);
    // Reads the button's rectangle, so no other item may come between the two. The position
    // applies when the popup appears, putting it directly under the button.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGuiCond_Appearing);
    ui::Popup menu(ui::Popup::Kind::Popup, popup_id);
    if (menu) body();
}

void separator(ui::Row& row) {
    row.next(ImVec2(1.0f, row.height()));
    ui::vertical_separator(row.height());
}

// The patch-name field: the edit buffer while the user types, committed
// trimmed when the field lets go of the keyboard.
void name_field(EditorState& state, Studio& studio, ui::Row& row) {
    row.next(ImVec2(NAME_FIELD_WIDTH, ImGui::GetFrameHeight()));
    ImGui::SetNextItemWidth(NAME_FIELD_WIDTH);
    // Without an edit in progress the field follows studio.name, so a newly loaded patch shows its
    // own name at once.
    std::string text = state.name_edit ? *state.name_edit : studio.name;
    const std::string hint(gui_text::NAME_HINT);
    // True only on a change of the text, so clicking into the field and out again leaves no buffer
    // and commits nothing.
    if (ImGui::InputTextWithHint("##patch_name", hint.c_str(), &text)) state.name_edit = text;
    // The input field is drawn by ImGui directly, so its text has to be logged by hand.
    ui::log_text(text.empty() ? gui_text::NAME_HINT : std::string_view(text), ui::vec(ImGui::GetItemRectMin()),
                 ui::vec(ImGui::GetItemRectMax()));
    ui::hover_outline();
    if (ImGui::IsItemDeactivated() && state.name_edit) {
        // Moved out before the reset destroys it. With the buffer gone, the next frame shows the
        // committed name.
        const std::string edited = std::move(*state.name_edit);
        state.name_edit.reset();
        studio.set_name(trimmed(edited));
    }
}

// On failure the error goes to the status line and after_patch_change is not run, so no macro
// gestures are queued.
void load_demo(EditorState& state, Studio& studio, const DemoRack& demo, bool effect) {
    if (auto loaded = replace_patch(state, studio, [&] { return vantorium::load_demo(studio, demo); }); !loaded) {
        state.set_status(loaded.error(), true);
        return;
    }
    // Read after the load, so these are the new patch's names.
    const std::array<std::string, MACRO_COUNT> names = studio.macro_names();
    std::vector<std::string> macros;
    // Unnamed macros are left out but the numbering keeps their place: names "Cutoff", "" and
    // "Rate" give "M1 Cutoff · M3 Rate".
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty()) macros.push_back(std::string(gui_text::MACRO_PREFIX) + std::to_string(i + 1) + " " + names[i]);
    // Being an effect decides first; the arp id matters for instruments alone.
    const std::string_view hint = effect                                ? gui_text::HINT_ON_TRACK
                                  : demo.id == gui_text::ARP_DEMO_ID ? gui_text::HINT_ARP
                                                                      : gui_text::HINT_KEYBOARD;
    std::string text(demo.name);
    text += ": ";
    text += hint;
    text += gui_text::DEMO_LOADED_MACROS;
    text += join(macros, gui_text::LIST_JOIN);
    text += ".";
    after_patch_change(state, studio, text);
}

// A successful load returns a list of warnings. A list with entries still means the rack was
// loaded, so both cases go on to after_patch_change.
void load_library_rack(EditorState& state, Studio& studio, const RackLibraryEntry& entry) {
    auto loaded = replace_patch(state, studio, [&] { return load_rack(studio, entry); });
    if (!loaded) {
        state.set_status(loaded.error(), true);
        return;
    }
    std::string text = "\"" + shown_name(entry.name);
    if (loaded->empty()) {
        text += gui_text::LOADED;
    } else {
        text += gui_text::LOADED_WITH_WARNINGS;
        text += join(*loaded, gui_text::LIST_JOIN);
    }
    after_patch_change(state, studio, text);
}

}  // namespace

// ---- top bar --------------------------------------------------------------------

void top_bar(EditorState& state, Studio& studio) {
    // One row serves the whole bar: the items here advance its left edge, while view_toolbar moves
    // its right edge inward.
    ui::Row row;
    row.next(ImVec2(ui::text_width(gui_text::TITLE, TITLE_SIZE, TextWeight::Bold), TITLE_SIZE));
    ui::label(gui_text::TITLE, TITLE_SIZE, TextWeight::Bold, gui_colour::ACCENT);
    if (state.shared->kind == StudioKind::Effect) {
        row.next(ImVec2(ui::text_width(gui_text::FX_BADGE, BADGE_SIZE, TextWeight::Bold), BADGE_SIZE));
        ui::label(gui_text::FX_BADGE, BADGE_SIZE, TextWeight::Bold, gui_colour::DIM);
    }
    separator(row);
    menu_button(row, gui_text::PATCH_MENU, "##patch_menu", [&] { patch_menu(state, studio); });
    menu_button(row, gui_text::ADD_RACK_MENU, "##add_rack_menu", [&] { add_rack_menu(state, studio); });

    // Chosen before the click is handled, so the size and the label of this frame's button agree.
    // The other label appears in the next frame.
    const std::string_view browser = state.browser_open ? gui_text::HIDE_MODULES : gui_text::SHOW_MODULES;
    row.next(ui::button_size(browser));
    if (ui::button(browser)) {
        state.browser_open = !state.browser_open;
        // Asks for a new fit after the browser is shown or hidden.
        state.fit = true;
    }
    ui::hover_text(gui_text::MODULES_BUTTON_HINT);
    separator(row);
    name_field(state, studio, row);

    view_toolbar(state, row, studio);
}

// ---- menus ----------------------------------------------------------------------

void add_rack_menu(EditorState& state, Studio& studio) {
    // The first style is the main rack's, which is never added.
    for (std::size_t i = 1; i < RACK_STYLES.size(); ++i) {
        const RackStyle& style = RACK_STYLES[i];
        std::string label(style.name);
        label += gui_text::RACK_STYLE_OPEN;
        label += std::to_string(style.hp);
        label += gui_text::RACK_STYLE_TIMES;
        label += std::to_string(style.rows);
        label += gui_text::CLOSE;
        const bool chosen = ui::menu_entry(static_cast<int>(i), label);
        // Works on the last item, so it has to follow its menu entry before anything else is
        // drawn.
        ui::hover_text(style.description);
        // The loop goes on after a choice as well, so the remaining entries are still drawn in
        // that frame.
        if (!chosen) continue;
        if (auto added = studio.add_rack(style.id); added) {
            state.fit = true;
            state.set_status(std::string(style.name) + std::string(gui_text::ADDED), false);
        } else {
            state.set_status(added.error(), true);
        }
    }
}

// Draws one of two lists from the same table. The index counts just the entries shown, so ids
// within a menu run from 0 without gaps.
void demo_menu(bool effect, EditorState& state, Studio& studio) {
    int index = 0;
    for (const DemoRack& demo : DEMO_RACKS) {
        if (demo.is_effect != effect) continue;
        std::string label(demo.name);
        label += gui_text::DEMO_SEPARATOR;
        label += demo.category;
        const bool chosen = ui::menu_entry(index++, label);
        ui::hover_text(demo.description);
        if (chosen) load_demo(state, studio, demo, effect);
    }
}

// Raises a flag on each frame it is drawn, which refresh_rack_library reads and clears. That is
// how the listing is kept fresh only while this menu is open.
void rack_library_menu(EditorState& state, Studio& studio) {
    state.rack_library.wanted = true;
    // Held here: a load below may not free what is being walked.
    const std::shared_ptr<const RackListing> listed = state.rack_library.listed;
    // Without a listing the menu stays blank, which differs from a listing that has no entries.
    if (!listed) return;
    const std::vector<RackLibraryEntry>& entries = listed->entries;
    if (entries.empty()) {
        ui::label(gui_text::LIBRARY_EMPTY, ImGui::GetFontSize(), TextWeight::Regular, gui_colour::DIM);
        return;
    }
    // Both loops below use this count, so labels and entries stay in step by index.
    const std::size_t shown = std::min(entries.size(), LIBRARY_MAX_ENTRIES);
    std::vector<std::string> labels;
    float width = 0.0f;
    for (std::size_t i = 0; i < shown; ++i) {
        labels.push_back(shown_name(entries[i].name) + std::string(gui_text::LIBRARY_COUNT_OPEN) +
                         rack_text::counted(entries[i].module_count, rack_text::MODULE_WORD) +
                         std::string(gui_text::CLOSE));
        // All labels are measured before the list opens, because the scroll area needs its size up
        // front.
        width = std::max(width, ui::text_width(labels.back(), ImGui::GetFontSize(), TextWeight::Regular));
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float content = static_cast<float>(shown) * (ImGui::GetTextLineHeight() + style.ItemSpacing.y);
    // Room for the scrollbar is included even when none is needed, so it cannot cover the longest
    // label. With lines of 16, spacing 4 and padding 8, 30 entries need 616 points and are held to
    // 420.
    const ImVec2 size(width + 2.0f * style.WindowPadding.x + style.ScrollbarSize,
                      std::min(content + 2.0f * style.WindowPadding.y, LIBRARY_MAX_HEIGHT));
    // The choice is only noted inside the scroll area. Closing the popup and loading wait until
    // the area has ended, so they act in the menu itself and not in its child.
    std::optional<std::size_t> chosen;
    {
        ui::Child list("##rack_library", size, false, 0);
        if (list)
            for (std::size_t i = 0; i < shown; ++i)
                if (ui::menu_entry(static_cast<int>(i), labels[i])) chosen = i;
    }
    if (!chosen) return;
    // Entries in a scroll area do not close their menu by themselves.
    ImGui::CloseCurrentPopup();
    load_library_rack(state, studio, entries[*chosen]);
}

// Picks up the latest listing and decides whether to ask for another. It must run once per frame:
// a second run before the menu is drawn again would see the flag cleared and take the next frame
// for a new opening.
void refresh_rack_library(EditorState& state) {
    RackLibraryListing& library = state.rack_library;
    library.listed = state.library_worker->listing();
    const double now = ImGui::GetTime();
    const bool opened = library.wanted && !library.was_wanted;
    // Opening the menu asks at once, then again after each full second. Opened at 10.0, it asks
    // next in the first frame at 11.0 or later.
    if (library.wanted && (opened || now - library.asked_at >= LIBRARY_RELIST_SECONDS)) {
        state.library_worker->list_racks();
        library.asked_at = now;
    }
    // Copied before the flag is cleared; in the other order every frame would look like a new
    // opening.
    library.was_wanted = library.wanted;
    library.wanted = false;
}

// ---- after a patch change -------------------------------------------------------

void after_patch_change(EditorState& state, Studio& studio, std::string_view text) {
    // The first usable assignment of a macro decides its value; later ones for the same macro are
    // passed over.
    std::array<bool, MACRO_COUNT> handled{};
    for (const MacroAssignment& a : studio.macro_assignments()) {
        const std::uint8_t n = a.target.macro_number;
        // Macro numbers count from 1, so 0 and numbers above MACRO_COUNT are skipped before n - 1
        // is used as an index.
        if (n < 1 || n > MACRO_COUNT || handled[n - 1u]) continue;
        const ModuleInfo* info = studio.module_info(a.module);
        // An assignment whose module or parameter does not exist is skipped without marking the
        // macro, so a later one can still set it.
        if (!info || a.param >= info->params.size()) continue;
        const float p = param_position(info->params[a.param], studio.param_value(a.module, a.param));
        const float from = a.target.from, to = a.target.to;
        // Finds the macro value that would put the parameter where it is now. From 0.2 to 0.8 with
        // the parameter at 0.5 gives 0.5. A reversed range works too: from 0.8 to 0.2 at 0.65
        // gives -0.15 / -0.6 = 0.25. Positions outside the range go to the nearer end.
        const float w = std::fabs(to - from) > MACRO_RANGE_EPSILON ? std::clamp((p - from) / (to - from), 0.0f, 1.0f)
                                                                    : 0.0f;
        const auto macro = static_cast<std::uint8_t>(n - 1u);
        // The three gestures are queued in this order so that the value change lies between its
        // begin and its end. Only Set carries a meaningful value.
        state.gestures.push_back({.kind = GestureKind::Begin, .value = 0.0f, .macro = macro});
        state.gestures.push_back({.kind = GestureKind::Set, .value = w, .macro = macro});
        state.gestures.push_back({.kind = GestureKind::End, .value = 0.0f, .macro = macro});
        state.last_macros[n - 1u] = w;
        handled[n - 1u] = true;
    }
    studio.publish_macros(state.shared->snapshot);
    state.fit = true;
    // Dropped so that no layout worked out for the old patch is used for the new one.
    state.layout_cache.clear();
    state.set_status(std::string(text), false);
}

}  // namespace vantorium::editor
