// The rack view's right-click menu, by what was right-clicked (empty space, a
// rack header, a faceplate, a knob, a jack), and a knob's "Assign to a macro"
// submenu. Every entry acts once and closes the menu; a target that vanished
// gives an empty menu.
//
// Sections: entries · targets · knob macro menu
#include <imgui.h>

#include <string>

#include "gui/editor_parts.h"
#include "gui/rack_texts.h"
#include "gui/rack_view.h"
#include "gui/ui.h"
#include "look/knob_cable.h"
#include "studio/rack_style.h"

namespace vantorium::editor {

namespace {

constexpr float TITLE_SIZE = 14.0f, NOTE_SIZE = 12.0f;

// ---- entries -----------------------------------------------------------------------------

bool entry(std::string_view text, bool enabled = true, std::optional<std::uint32_t> rgb = std::nullopt) {
    // Passes no hint, so the default from menu_item's declaration applies. The one entry here that
    // needs a hint calls menu_item directly.
    return menu_item(text, enabled, rgb);
}

void title(std::string_view text) { ui::label(text, TITLE_SIZE, TextWeight::Bold, rack_colour::TEXT); }
void note(std::string_view text) { ui::label(text, NOTE_SIZE, TextWeight::Regular, rack_colour::DIM); }

// Unplugs every cable the predicate picks, over a copy of the cable list.
template <typename Pick>
void unplug(Studio& studio, Pick pick) {
    // disconnect changes the studio's cables while the loop runs, so the loop walks a list of its
    // own.
    const std::vector<HandleCable> cables = studio.handle().cables();
    for (const HandleCable& c : cables) {
        if (!pick(c)) continue;
        // The input end alone names the cable to disconnect, even when the predicate matched it by
        // its output end.
        studio.disconnect(c.to_slot, c.to_input);
    }
}

// ---- targets ---------------------------------------------------------------------------------

void empty_space_menu(EditorState& state) {
    if (entry(rack_text::ADD_MODULE)) state.browser_open = true;
    // Only a request: rack_view has already passed its fit step when the menus run, so the view
    // moves on the next frame.
    if (entry(rack_text::FIT_VIEW)) state.fit = true;
}

void rack_menu(EditorState& state, Studio& studio, std::uint32_t rack_id) {
    const Rack* rack = studio.rack(rack_id);
    if (!rack) return;
    const RackStyle* style = RackStyle::by_id(rack->style);
    // A style id that by_id does not know shows the main rack's style name, the same fallback
    // style_of uses when drawing.
    title((style ? *style : main_rack_style()).name);
    if (rack_id == MAIN_RACK_ID) {
        note(rack_text::MAIN_RACK_STAYS);
        return;
    }
    // Everything below runs only in the frame in which the entry is clicked.
    if (!entry(rack_text::REMOVE_RACK)) return;
    // The count picks the path. An empty rack goes at once; one with, say, 3 modules only opens
    // the dialog, and nothing is removed yet.
    const std::size_t n = studio.modules_in_rack(rack_id);
    if (n > 0) {
        state.dialog = RemoveRackDialog{.rack = rack_id, .modules = n};
    } else {
        (void)studio.remove_rack(rack_id, false);
        // Removing a rack changes the layout, so the view is fitted again. The dialog path leaves
        // the flag alone because the rack still stands.
        state.fit = true;
    }
}

void module_menu(EditorState& state, Studio& studio, std::uint16_t module) {
    const ModuleInfo* info = studio.module_info(module);
    if (!info) return;
    title(info->name);
    note(info->description);
    if (entry(rack_text::DUPLICATE)) {
        // The result tests false on failure; its error then goes to the status line with true,
        // where the macro confirmation below passes false.
        if (auto r = studio.duplicate_module(module); !r) state.set_status(r.error(), true);
    }
    if (entry(rack_text::RESET_KNOBS)) {
        for (std::size_t i = 0; i < info->params.size(); ++i)
            set_knob(state, studio, module, i, info->params[i].default_value);
    }
    // Both ends are tested, so cables in either direction go. A cable from the module to itself
    // matches once and is disconnected once.
    if (entry(rack_text::UNPLUG_ALL))
        unplug(studio, [&](const HandleCable& c) { return c.from_slot == module || c.to_slot == module; });
    ImGui::Separator();
    if (entry(rack_text::REMOVE, true, rack_colour::REMOVE)) {
        studio.remove_module(module);
        // Publishing follows the removal, so the shared snapshot is filled from a studio that no
        // longer has the module.
        studio.publish_macros(state.shared->snapshot);
    }
}

// param is the knob's index in info->params, and set_knob takes that index. The macro calls take
// p.id instead, so the two must not be swapped.
void knob_menu(EditorState& state, Studio& studio, std::uint16_t module, std::uint64_t param) {
    const ModuleInfo* info = studio.module_info(module);
    if (!info || param >= info->params.size()) return;
    const ParamInfo& p = info->params[param];
    title(std::string(info->name) + std::string(rack_text::DOT) + std::string(p.name));
    // Read once, before the submenu runs: it decides both the tick in the submenu and whether the
    // removal entry below is shown.
    const auto macro = studio.knob_macro(module, p.id);
    {
        const std::string label(rack_text::ASSIGN_MACRO);
        // The braces around this end the submenu before the next entry is added, so that entry
        // lands in the parent menu.
        ui::Popup sub(ui::Popup::Kind::Menu, label.c_str());
        if (sub) knob_macro_menu(state, studio, macro, p, module, param);
    }
    // The test on macro comes first, so a knob without a macro does not even show the entry.
    if (macro && entry(rack_text::REMOVE_FROM_MACRO)) {
        studio.assign_macro(module, p.id, std::nullopt);
        studio.publish_macros(state.shared->snapshot);
    }
    if (entry(rack_text::RESET_DEFAULT)) set_knob(state, studio, module, param, p.default_value);
}

void jack_menu(Studio& studio, const HitJack& jack) {
    const ModuleInfo* info = studio.module_info(jack.slot);
    if (!info) return;
    const auto ports = jack.is_output ? info->outputs : info->inputs;
    if (jack.port >= ports.size()) return;
    // An output is matched by the cable's from end and an input by its to end. The same test
    // counts the cables and unplugs them, so the number in the label is the number removed.
    const auto on_jack = [&](const HandleCable& c) {
        return jack.is_output ? c.from_slot == jack.slot && c.from_output == jack.port
                              : c.to_slot == jack.slot && c.to_input == jack.port;
    };
    const std::size_t n = static_cast<std::size_t>(std::ranges::count_if(studio.handle().cables(), on_jack));
    title(std::string(info->name) + std::string(rack_text::DOT) + std::string(ports[jack.port].name));
    // Two cables give "Unplug 2 cables", one gives "Unplug 1 cable"; none gives "Unplug 0 cables",
    // shown disabled.
    const std::string text = std::string(rack_text::UNPLUG) + rack_text::counted(n, rack_text::CABLE_WORD);
    if (entry(text, n > 0)) unplug(studio, on_jack);
}

}  // namespace

bool menu_item(std::string_view text, bool enabled, std::optional<std::uint32_t> rgb, std::string_view hint) {
    // The colour is pushed only when one is given and is held until the function returns, so it
    // has to be created before MenuItem draws the text.
    std::optional<ui::StyleColour> ink;
    if (rgb) ink.emplace(ImGuiCol_Text, *rgb);
    const bool chosen = ImGui::MenuItem(std::string(text).c_str(), nullptr, false, enabled);
    // GetItemRectMin and GetItemRectMax describe the last item submitted, so no other item may
    // come between MenuItem and this line.
    ui::log_text(text, ui::vec(ImGui::GetItemRectMin()), ui::vec(ImGui::GetItemRectMax()));
    ui::hover_text(hint);
    return chosen;
}

// The target holds ids and indexes stored when the menu was asked for, possibly many frames ago.
// Each menu therefore looks its rack or module up again before using it.
void rack_menus(EditorState& state, Studio& studio, const Hit& target) {
    if (std::holds_alternative<HitNothing>(target)) empty_space_menu(state);
    else if (const auto* r = std::get_if<HitRackHeader>(&target)) rack_menu(state, studio, r->rack_id);
    else if (const auto* m = std::get_if<HitPanel>(&target)) module_menu(state, studio, m->slot);
    else if (const auto* k = std::get_if<HitControl>(&target)) knob_menu(state, studio, k->slot, k->param);
    else if (const auto* j = std::get_if<HitJack>(&target)) jack_menu(studio, *j);
}

// ---- knob macro menu ------------------------------------------------------------------------------

void knob_macro_menu(EditorState& state, Studio& studio, const std::optional<KnobMacro>& current,
                     const ParamInfo& param, std::uint16_t module, std::size_t param_index) {
    const HandleSlot* slot = studio.handle().slot(module);
    // A missing slot counts as value 0, and the index is held to MAX_PARAMS - 1 at most.
    const float value = slot ? slot->params[std::min(param_index, MAX_PARAMS - 1)] : 0.0f;
    // Macros count from 0 here and in KnobMacro, but from 1 in labels and in macro_number: i = 2
    // is "Macro 3" and is compared with number 3.
    for (std::uint8_t i = 0; i < MACRO_COUNT; ++i) {
        const bool ticked = current && current->macro == i;
        const std::string label =
            std::string(ticked ? rack_text::TICKED_MACRO : rack_text::MACRO) + std::to_string(i + 1);
        if (!entry(label)) continue;
        // Read before assign_macro, so the link about to be made does not count as one the macro
        // already drives.
        const auto assigned = studio.macro_assignments();
        const bool drives_any = std::ranges::any_of(
            assigned, [&](const MacroAssignment& a) { return a.target.macro_number == i + 1; });
        // A macro that already drives something stays where it is, since moving it would move
        // those knobs too.
        if (!drives_any) {
            // The macro moves to where the knob stands, so the knob does not jump.
            const float p = param_position(param, value);
            // Set must lie between Begin and End, so the move arrives as one complete gesture.
            // With the range 0 to 1 below, a knob at position 0.25 needs the macro at 0.25.
            queue_gesture(state, GestureKind::Begin, i);
            queue_gesture(state, GestureKind::Set, i, p);
            queue_gesture(state, GestureKind::End, i);
        }
        studio.assign_macro(module, param.id, KnobMacro{.macro = i, .from = 0.0f, .to = 1.0f});
        studio.publish_macros(state.shared->snapshot);
        state.set_status(std::string(param.name) + std::string(rack_text::FOLLOWS_MACRO) + std::to_string(i + 1) +
                             std::string(rack_text::FULL_RANGE),
                         false);
    }
    ImGui::Separator();
    if (menu_item(rack_text::MACRO_FROM_HERE, true, std::nullopt, rack_text::MACRO_FROM_HERE_HINT)) {
        // A knob without a macro gets index 0, "Macro 1". With the knob at position 0.4 the range
        // becomes 0.4 to 1, so the macro's low end is the knob's present place. No gesture is
        // queued on this path.
        studio.assign_macro(module, param.id,
                            KnobMacro{.macro = current ? current->macro : std::uint8_t{0},
                                      .from = param_position(param, value),
                                      .to = 1.0f});
        studio.publish_macros(state.shared->snapshot);
    }
}

}  // namespace vantorium::editor
