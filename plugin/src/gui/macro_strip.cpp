// The eight macro knobs of the top bar. A knob moves its host parameter
// ("macro1" to "macro8") only through queued gestures; the macro-driven knobs
// follow through the frame's macro sync. Right-click clears a macro's knobs.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "base/utf8.h"
#include "gui/editor_parts.h"
#include "gui/faceplate_draw.h"
#include "gui/imgui_painter.h"
#include "gui/knob_draw.h"
#include "gui/rack_texts.h"
#include "gui/rack_view.h"
#include "gui/ui.h"

namespace vantorium::editor {

namespace {

const ImVec2 MACRO_AREA{38.0f, 36.0f};
// The classic rim is 1.18 radii, here 10.62 points, so it spans 2.38 to 23.62 of the area's 36
// points; the label is placed at 32.
constexpr float KNOB_Y = 13.0f, KNOB_RADIUS = 9.0f;
constexpr float LABEL_SIZE = 9.5f, LABEL_LIFT = 4.0f;
// Points of vertical drag for the whole range; with Shift ten times finer.
constexpr float SWEEP = 150.0f, FINE_SWEEP = 1500.0f;
constexpr std::size_t SHORT_LABEL_LENGTH = 7;
constexpr float DEFAULT_MACRO = 0.5f;

// Steps by whole decoded characters, so the cut never falls inside a multi-byte one: seven
// two-byte letters give 14 bytes. Shorter text comes back whole.
std::string first_code_points(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < text.size(); ++k) i += utf8::decode(text, i).len;
    return std::string(text.substr(0, i));
}

std::string hover_for(const std::string& full, float value, std::size_t n) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.0f", static_cast<double>(value) * 100.0);
    std::string out = full + std::string(rack_text::DOT) + percent;
    if (n == 0) return out + std::string(rack_text::PERCENT) + "\n" + std::string(rack_text::UNASSIGNED_HINT);
    out += std::string(rack_text::DRIVES) + rack_text::counted(n, rack_text::KNOB_WORD);
    return out + "\n" + std::string(rack_text::ASSIGNED_HINT);
}

}  // namespace

// Runs inside the open popup on each frame and goes past the first line only when the item is
// chosen. `macro` counts from 0, the assignments' macro_number from 1.
void clear_macro_knobs(std::size_t assigned, Studio& studio, std::uint8_t macro, StudioShared& shared) {
    if (!menu_item(rack_text::CLEAR_KNOBS, assigned >= 1)) return;
    for (const MacroAssignment& a : studio.macro_assignments()) {
        if (a.target.macro_number != macro + 1) continue;
        const ModuleInfo* info = studio.module_info(a.module);
        // An assignment holds a parameter's index while assign_macro takes its id; one whose
        // module or parameter can't be found is passed over.
        if (!info || a.param >= info->params.size()) continue;
        studio.assign_macro(a.module, info->params[a.param].id, std::nullopt);
    }
    // Once, after the loop, so the snapshot gets all the removals together.
    studio.publish_macros(shared.snapshot);
}

void macro_strip(EditorState& state, ui::Row& row, Studio& studio) {
    const auto assignments = studio.macro_assignments();
    const auto names = studio.macro_names();
    const auto values = state.params->macro_values();
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiPainter painter(*ImGui::GetWindowDrawList());
    // Counts down because places are handed out from the right: macro 8 takes the rightmost, macro
    // 1 ends up leftmost.
    for (int m = static_cast<int>(MACRO_COUNT); m >= 1; --m) {
        const auto i = static_cast<std::uint8_t>(m - 1);
        const std::size_t n = static_cast<std::size_t>(std::ranges::count_if(
            assignments, [&](const MacroAssignment& a) { return a.target.macro_number == m; }));
        const std::string& name = names[i];
        std::string full = std::string(rack_text::MACRO) + std::to_string(m);
        if (!name.empty()) full += std::string(rack_text::DOT) + name;
        // A name is shown only while the macro drives something; otherwise the label is the
        // number, and the name appears in the hover text alone.
        const std::string short_label = !name.empty() && n >= 1 ? first_code_points(name, SHORT_LABEL_LENGTH)
                                                                : std::string(rack_text::SHORT_MACRO) + std::to_string(m);

        // Scopes the ImGui IDs by macro; without it the eight buttons and their menus would share
        // the same two.
        const ui::Id id(m);
        const ImVec2 at = row.next_from_right(MACRO_AREA);
        ImGui::SetCursorScreenPos(at);
        ImGui::InvisibleButton("##macro", MACRO_AREA, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        const Vec2 lo = ui::vec(ImGui::GetItemRectMin()), hi = ui::vec(ImGui::GetItemRectMax());
        const bool driving = n >= 1;
        draw_knob(painter, {(lo.x + hi.x) / 2, lo.y + KNOB_Y}, KNOB_RADIUS, values[i], "classic",
                  Colour::rgb(driving ? rack_colour::MACRO_ON_BODY : rack_colour::MACRO_OFF_BODY),
                  Colour::rgb(driving ? rack_colour::ACCENT : rack_colour::DIM), false, BLACK);
        draw_panel_text(painter, {(lo.x + hi.x) / 2, hi.y - LABEL_LIFT}, TextAlign::Centre, short_label, LABEL_SIZE,
                        hi.x - lo.x, Colour::rgb(driving ? rack_colour::TEXT : rack_colour::DIM));

        // Worked out before the press is handled, so that a second click starts no drag and its
        // reset below is not nested in an open gesture.
        const bool double_click = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        // The button accepts the right mouse button too, so activation alone does not mean a drag:
        // opening the menu must not begin a gesture.
        if (ImGui::IsItemActivated() && io.MouseClicked[ImGuiMouseButton_Left] && !double_click) {
            queue_gesture(state, GestureKind::Begin, i);
            state.drag = DragMacroKnob{.macro = i, .value = values[i]};
        }
        // Looked up after the press, so a drag begun in this frame is found at once.
        auto* drag = std::get_if<DragMacroKnob>(&state.drag);
        if (ImGui::IsItemActive() && drag && drag->macro == i) {
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
                cancel_drag(state);
            } else {
                // Screen y grows downwards, hence the minus: 30 points up add 0.2, or 0.02 with
                // Shift. The sum is kept in the drag, not reread from the parameter, and clamped
                // at each step, so reversing at an end responds immediately.
                drag->value = std::clamp(drag->value - io.MouseDelta.y / (io.KeyShift ? FINE_SWEEP : SWEEP), 0.0f, 1.0f);
                queue_gesture(state, GestureKind::Set, i, drag->value);
            }
        }
        // Also reached after a right click or a double click, which start no drag here; the check
        // on the drag keeps an End from being queued without its Begin.
        if (ImGui::IsItemDeactivated()) {
            if (const auto* d = std::get_if<DragMacroKnob>(&state.drag); d && d->macro == i)
                queue_gesture(state, GestureKind::End, i);
            if (!std::holds_alternative<DragKnob>(state.drag)) state.drag = DragIdle{};
        }
        // A complete gesture within one frame: the macro goes back to 0.5 with nothing left open.
        if (double_click) {
            queue_gesture(state, GestureKind::Begin, i);
            queue_gesture(state, GestureKind::Set, i, DEFAULT_MACRO);
            queue_gesture(state, GestureKind::End, i);
        }
        ui::hover_text(hover_for(full, values[i], n));
        // Acts on the last ImGui item, so no other item may come between the invisible button and
        // this call. EndPopup belongs only to a popup that opened.
        if (ImGui::BeginPopupContextItem("##macro_menu")) {
            clear_macro_knobs(n, studio, i, *state.shared);
            ImGui::EndPopup();
        }
    }
}

}  // namespace vantorium::editor
