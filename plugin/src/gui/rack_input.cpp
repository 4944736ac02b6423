// The rack view's pointer and keys, and knob editing: what a press starts,
// the drag states that follow the pointer (pan, knob, cable, module move, new
// module from the browser), what a release does, Delete, Escape and the
// cursor; and set_knob, the one write path of every knob edit.
//
// Every drag ends when the primary button is up, whether or not the release
// came with a pointer position, and a drag cancelled with Escape closes the
// host gesture it began.
//
// Sections: knob editing · presses · drag states · keys and cursor
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "gui/editor_parts.h"
#include "gui/faceplate_draw.h"
#include "gui/knob_draw.h"
#include "gui/rack_texts.h"
#include "gui/rack_view.h"
#include "gui/ui.h"
#include "look/knob_cable.h"
#include "look/module_look.h"
#include "modules/registry.h"

namespace vantorium::editor {

namespace {

// A full sweep of a knob, in points of vertical drag; with Shift ten times finer.
constexpr float KNOB_SWEEP = 180.0f, FINE_KNOB_SWEEP = 1800.0f;
// Wheel travel for a full sweep: a dy of 60 moves a continuous knob by 0.1 of its range, or by
// 0.015 when fine.
constexpr float WHEEL_RANGE = 600.0f, FINE_WHEEL_RANGE = 4000.0f;
// Macro ranges narrower than this move nothing.
constexpr float FLAT_RANGE = 1e-6f;
// The ring's radius is the larger of 8 points and 0.02 times the zoom, so it starts to grow above
// a zoom of 400.
constexpr float SNAP_RING = 8.0f, SNAP_RING_ZOOM = 0.02f;
constexpr float FEEDBACK_STROKE = 2.0f;
// A rack's grab area around its case, in HP.
constexpr float DROP_MARGIN = 2.0f;
constexpr float GHOST_ROUNDING = 3.0f, GHOST_TEXT = 14.0f;
// 153 of 255 is 60 % opacity.
constexpr std::uint8_t GHOST_ALPHA = 153;

// Either both pointers are set or both are null, so callers test param alone. They point into data
// owned elsewhere and are meant for use within one call, not for keeping.
struct KnobRef {
    const HandleSlot* slot = nullptr;
    const ParamInfo* param = nullptr;
    float value = 0.0f;  // the mirror's
};

// An empty slot, a slot without type info and a param beyond the type's list all give the empty
// KnobRef. The value's index is also capped at MAX_PARAMS - 1, the last entry read from the slot.
KnobRef knob_ref(const Studio& studio, std::uint16_t module, std::size_t param) {
    const HandleSlot* slot = studio.handle().slot(module);
    if (!slot || !slot->info || param >= slot->info->params.size()) return {};
    return {slot, &slot->info->params[param], slot->params[std::min(param, MAX_PARAMS - 1)]};
}

}  // namespace

// ---- knob editing ------------------------------------------------------------------------

void set_knob(EditorState& state, Studio& studio, std::uint16_t module, std::size_t param, float value) {
    // An edit aimed at a module or param that is no longer there is dropped, before any gesture is
    // queued.
    const KnobRef k = knob_ref(studio, module, param);
    if (!k.param) return;
    const ParamInfo& p = *k.param;
    // A knob bound to a macro is edited through it: the wanted position is turned into a macro
    // value, that value is sent to the host, and the knob then takes the position the macro value
    // gives back.
    if (const auto macro = studio.knob_macro(module, p.id)) {
        const float f = macro->from, t = macro->to;
        const float position = param_position(p, value);
        // With a range of 0.2 to 0.6, position 0.5 gives (0.5 - 0.2) / 0.4 = 0.75, and 0.9 is held
        // at 1. A reversed range works too, as both differences change sign. A flat range sends 0,
        // which avoids dividing by almost nothing.
        const float m = std::abs(t - f) > FLAT_RANGE ? std::clamp((position - f) / (t - f), 0.0f, 1.0f) : 0.0f;
        // During a knob drag the gesture is already open: knob_press queued its Begin, and
        // knob_drag or cancel_drag will queue its End. Another pair here would cut the drag into
        // many host edits.
        if (std::holds_alternative<DragKnob>(state.drag)) {
            queue_gesture(state, GestureKind::Set, macro->macro, m);
        } else {
            // A wheel step, a toggle or a reset has no drag around it, so it queues a complete
            // gesture of its own, in this order.
            queue_gesture(state, GestureKind::Begin, macro->macro);
            queue_gesture(state, GestureKind::Set, macro->macro, m);
            queue_gesture(state, GestureKind::End, macro->macro);
        }
        // In the range above, 0.75 returns to position 0.5, while a wish for 0.9 ends at 0.6.
        // Without this step the knob could show a position its macro cannot reach.
        value = param_value_at(p, std::clamp(f + (t - f) * m, 0.0f, 1.0f));
    }
    studio.set_param(module, param, value);
}

// Starts a drag or, for a two-way switch, makes the whole edit at once. The caller must have found
// the drag state idle, because a running drag would be overwritten without its End.
void knob_press(EditorState& state, Studio& studio, std::uint16_t module, std::size_t param) {
    const KnobRef k = knob_ref(studio, module, param);
    if (!k.param) return;
    const ParamInfo& p = *k.param;
    // A stepped param spanning at most 1 has two ends to choose from, so a press flips it: for 0
    // to 1, a value of 1 goes to 0. No drag begins, so set_knob queues the full gesture.
    if (p.curve == Curve::Step && p.max - p.min <= 1.0f) {
        set_knob(state, studio, module, param, k.value > 0.5f ? p.min : p.max);
        return;
    }
    const auto macro = studio.knob_macro(module, p.id);
    if (macro) queue_gesture(state, GestureKind::Begin, macro->macro);
    // The drag keeps its own 0..1 position, and knob_drag adds to that without rereading the
    // param. It also keeps the macro binding, so the End goes to the macro that got the Begin.
    state.drag = DragKnob{.macro = macro, .param = param, .position = param_position(p, k.value), .module = module};
}

void knob_drag(EditorState& state, Studio& studio) {
    auto* drag = std::get_if<DragKnob>(&state.drag);
    if (!drag) return;
    const ImGuiIO& io = ImGui::GetIO();
    // Screen y grows downwards, hence the minus: 18 points up add 0.1, with Shift it takes 180.
    const float d = -io.MouseDelta.y / (io.KeyShift ? FINE_KNOB_SWEEP : KNOB_SWEEP);
    drag->position = std::clamp(drag->position + d, 0.0f, 1.0f);
    const DragKnob now = *drag;
    const KnobRef k = knob_ref(studio, now.module, now.param);
    if (k.param) {
        // A held but unmoving pointer writes nothing, so no stream of equal Set events reaches the
        // host.
        if (d != 0.0f) set_knob(state, studio, now.module, now.param, param_value_at(*k.param, now.position));
        state.hover_text = knob_value_line(studio, now.module, now.param);
    }
    // Outside the check for the param on purpose: if the module disappears during the drag, the
    // gesture still gets its End and the state returns to idle.
    if (!io.MouseDown[ImGuiMouseButton_Left]) {
        if (now.macro) queue_gesture(state, GestureKind::End, now.macro->macro);
        state.drag = DragIdle{};
    }
}

void knob_wheel(EditorState& state, Studio& studio, std::uint16_t module, std::size_t param, float dy, bool fine) {
    const KnobRef k = knob_ref(studio, module, param);
    if (!k.param) return;
    const ParamInfo& p = *k.param;
    const float n = param_position(p, k.value);
    float step = dy / (fine ? FINE_WHEEL_RANGE : WHEEL_RANGE);
    // A stepped param moves one step per call and takes only the direction from dy: with a range
    // of 0 to 4 that is 0.25 of the travel. The lower bound of 1 keeps the division defined for an
    // empty range.
    if (p.curve == Curve::Step) step = (dy > 0.0f ? 1.0f : dy < 0.0f ? -1.0f : 0.0f) / std::max(p.max - p.min, 1.0f);
    set_knob(state, studio, module, param, param_value_at(p, n + step));
}

// Queues the End that the abandoned drag still owes. The value reached so far stays, since nothing
// here writes the old one back.
void cancel_drag(EditorState& state) {
    if (const auto* k = std::get_if<DragKnob>(&state.drag); k && k->macro)
        queue_gesture(state, GestureKind::End, k->macro->macro);
    // Unlike DragKnob, whose macro is optional, this drag names a macro in every case and needs no
    // second test.
    if (const auto* m = std::get_if<DragMacroKnob>(&state.drag)) queue_gesture(state, GestureKind::End, m->macro);
    state.drag = DragIdle{};
}

namespace {

// ---- presses ---------------------------------------------------------------------------------

Colour palette_colour(const Studio& studio) {
    constexpr std::size_t n = std::size(rack_colour::CABLE_PREVIEW);
    // Counting the cables walks through the palette, so the preview moves on to the next colour
    // after each new connection and wraps round at the end.
    return Colour::rgb(rack_colour::CABLE_PREVIEW[studio.handle().cables().size() % n]);
}

// Each kind of hit picks its own drag, and whatever is not a panel, control or jack pans the view.
// Callers make sure the state is idle first.
void press_on(EditorState& state, Studio& studio, const RackFrame& f, const Hit& hit, Vec2 at) {
    const ImGuiIO& io = ImGui::GetIO();
    if (const auto* m = std::get_if<HitPanel>(&hit)) {
        // The grab is the pointer's distance from the module's top-left corner in world units;
        // drag_module subtracts it again, so the module does not jump under the pointer.
        if (const auto world = module_world_rect(f.scene.scene(), m->slot))
            state.drag = DragModuleMove{.module = m->slot, .grab = f.view.to_world(at) - world->min};
    } else if (const auto* k = std::get_if<HitControl>(&hit)) {
        // The toolkit reports a double-click with the second press: the first
        // click's drag has ended, so the reset is a single edit of its own.
        if (io.MouseDoubleClicked[ImGuiMouseButton_Left]) {
            if (const KnobRef r = knob_ref(studio, k->slot, k->param); r.param)
                set_knob(state, studio, k->slot, k->param, r.param->default_value);
        } else {
            knob_press(state, studio, k->slot, k->param);
        }
    } else if (const auto* j = std::get_if<HitJack>(&hit)) {
        // An input that is already fed gives up its cable, while an output starts a new one
        // however many it feeds.
        const auto cable = j->is_output ? std::nullopt : studio.cable_into(j->slot, j->port);
        if (cable) {
            // The cable is taken out at the press, not at the release. The drag then hangs from
            // its output end, so letting go over empty space leaves it disconnected.
            studio.disconnect(j->slot, j->port);
            state.drag = DragCable{.from = JackRef{cable->from_slot, cable->from_output, true},
                                   .preview = Colour::rgb(cable->color)};
        } else {
            state.drag = DragCable{.from = JackRef{j->slot, j->port, j->is_output}, .preview = palette_colour(studio)};
        }
    } else {
        state.drag = DragPan{};
    }
}

void presses(EditorState& state, Studio& studio, const RackFrame& f) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (io.MouseClicked[ImGuiMouseButton_Left]) {
        // The place where the button went down, since the pointer may have moved on before this
        // frame; the frame's pointer is used only when that place is not valid.
        const ImVec2 origin = io.MouseClickedPos[ImGuiMouseButton_Left];
        const std::optional<Vec2> at = ImGui::IsMousePosValid(&origin) ? std::optional(ui::vec(origin)) : f.pointer;
        // The open-popup test keeps a click meant for a menu from also starting a drag in the rack
        // below it.
        if (at && f.over && inside(f.view_rect, *at) && std::holds_alternative<DragIdle>(state.drag) && !popup)
            press_on(state, studio, f, hit_test(f.view, f.scene.scene(), state.layout_cache, *at), *at);
    }
    // This tests the held button, not the click, so a pan also begins when the pointer enters the
    // view with the middle button already down.
    if (f.over && io.MouseDown[ImGuiMouseButton_Middle] && std::holds_alternative<DragIdle>(state.drag))
        state.drag = DragPan{};
    if (f.over && io.MouseClicked[ImGuiMouseButton_Right]) state.menu_target = f.pointer ? f.hit : Hit{HitNothing{}};
}

// ---- drag states --------------------------------------------------------------------------------

bool primary_down() { return ImGui::GetIO().MouseDown[ImGuiMouseButton_Left]; }

// Where a faceplate of `width` HP would go with its left edge at world x,
// for the pointer at world p: the first case (grown a little) holding p whose
// row under p exists.
struct DropTarget {
    // Points into the frame's scene, so a target must not outlive the frame it was found in.
    const RackRect* rack = nullptr;
    RackPlace place;
};

std::optional<DropTarget> drop_target(const RackFrame& f, Vec2 p, float x) {
    for (const RackRect& rr : f.scene.racks) {
        const bool in_case = rr.min.x - DROP_MARGIN <= p.x && p.x <= rr.max.x + DROP_MARGIN &&
                             rr.min.y - DROP_MARGIN <= p.y && p.y <= rr.max.y + DROP_MARGIN;
        if (!in_case) continue;
        // Rounding down matters above the first row: a small negative offset becomes row -1 and is
        // refused, where truncation would make it row 0.
        const long long row = floor_cast<long long>((p.y - rr.inner.y) / RACK_ROW_PITCH_HP);
        // Goes on to the next case because the grown areas of neighbours can overlap, and another
        // one may have a row here.
        if (row < 0 || row >= rr.rows) continue;
        // The left edge snaps to the nearest whole HP: 12.6 becomes 13 and -3 becomes 0. The clamp
        // comes before the narrowing cast, and an edge past the case's right end becomes its full
        // width, which the caller's fit check then judges.
        const auto hp = std::min<std::uint16_t>(
            static_cast<std::uint16_t>(std::clamp<long long>(round_cast<long long>(x - rr.inner.x), 0, 65535)), rr.hp);
        return DropTarget{&rr, RackPlace{.rack = rr.rack_id, .hp = hp, .row = static_cast<std::uint8_t>(row)}};
    }
    return std::nullopt;
}

Rect target_world_rect(const DropTarget& t, float width) {
    const Vec2 lo{t.rack->inner.x + static_cast<float>(t.place.hp),
                  t.rack->inner.y + RACK_ROW_PITCH_HP * static_cast<float>(t.place.row)};
    return {lo, lo + Vec2{width, FACEPLATE_HEIGHT_HP}};
}

Colour feedback(bool fits) { return Colour::rgb(fits ? rack_colour::FIT : rack_colour::NO_FIT); }

void drag_pan(EditorState& state) {
    const ImGuiIO& io = ImGui::GetIO();
    state.pan = state.pan + ui::vec(io.MouseDelta);
    // A pan can come from either button, so it lasts until both are up.
    if (!io.MouseDown[ImGuiMouseButton_Left] && !io.MouseDown[ImGuiMouseButton_Middle]) state.drag = DragIdle{};
}

void drag_cable(EditorState& state, Studio& studio, const RackFrame& f, Painter& p, const DragCable& drag) {
    const RackScene scene = f.scene.scene();
    const auto fixed = jack_screen_pos(f.view, scene, state.layout_cache, drag.from);
    // Without a position for the fixed jack, or without a pointer, nothing is drawn, and a release
    // just ends the drag.
    if (!fixed || !f.pointer) {
        if (!primary_down()) state.drag = DragIdle{};
        return;
    }
    std::optional<JackRef> target;
    const Hit hit = hit_test(f.view, scene, state.layout_cache, *f.pointer);
    // Only a jack of the opposite direction counts as a target, so the loose end does not snap
    // from output to output or input to input.
    if (const auto* j = std::get_if<HitJack>(&hit); j && j->is_output != drag.from.is_output)
        target = JackRef{j->slot, j->port, j->is_output};
    std::optional<Vec2> loose = target ? jack_screen_pos(f.view, scene, state.layout_cache, *target) : f.pointer;
    // A target that cannot be placed on screen is dropped altogether, so a release does not
    // connect to a jack the user sees no ring around.
    if (!loose) {
        target.reset();
        loose = f.pointer;
    }
    if (target)
        p.stroke_circle(*loose, std::max(SNAP_RING, SNAP_RING_ZOOM * f.view.zoom), feedback(true), FEEDBACK_STROKE);
    const bool from_output = drag.from.is_output;
    // The output end is passed first whichever end is being dragged.
    draw_cable(p, from_output ? *fixed : *loose, from_output ? *loose : *fixed, drag.preview, f.view.zoom, true);
    if (primary_down()) return;
    if (target) {
        // The drag may have begun at either end, so the two jacks are sorted into output and input
        // before connecting.
        const JackRef& out = from_output ? drag.from : *target;
        const JackRef& in = from_output ? *target : drag.from;
        if (auto r = studio.connect(out.slot, out.port, in.slot, in.port); !r) state.set_status(r.error(), true);
    }
    state.drag = DragIdle{};
}

void drag_module(EditorState& state, Studio& studio, const RackFrame& f, Painter& p, const DragModuleMove& drag) {
    const ModuleInfo* info = studio.module_info(drag.module);
    if (!info || !f.pointer) {
        if (!primary_down()) state.drag = DragIdle{};
        return;
    }
    const Vec2 world = f.view.to_world(*f.pointer);
    const float width = static_cast<float>(info->hp);
    // The pointer itself chooses the case and row, while the panel's left edge chooses the HP
    // position.
    const auto target = drop_target(f, world, world.x - drag.grab.x);
    // The module being moved is named to the check so that its present place need not block it,
    // for instance when it shifts by 2 HP.
    const bool fits = target && studio.fits_except(info->hp, target->place, drag.module);
    if (target) {
        const Rect r = target_world_rect(*target, width);
        const Vec2 lo = f.view.to_screen(r.min) - Vec2{1.0f, 1.0f}, hi = f.view.to_screen(r.max) + Vec2{1.0f, 1.0f};
        p.stroke_rect(lo, hi, feedback(fits), GHOST_ROUNDING, FEEDBACK_STROKE);
    }
    // The faceplate follows the pointer freely, while the outline above shows the snapped place it
    // would land in.
    const Vec2 top_left = world - drag.grab;
    const Rect screen{f.view.to_screen(top_left), f.view.to_screen(top_left + Vec2{width, FACEPLATE_HEIGHT_HP})};
    draw_faceplate({state.layout_cache, state.pictures}, studio, p, drag.module, screen, true);
    state.hover_text = std::string(fits ? rack_text::RELEASE_HERE : rack_text::NO_ROOM);
    if (primary_down()) return;
    // Nothing has moved until now, so a release where there is no room leaves the module where it
    // was.
    if (fits) studio.move_module(drag.module, target->place);
    state.drag = DragIdle{};
}

void drag_new_module(EditorState& state, Studio& studio, const RackFrame& f, Painter& p, const DragNewModule& drag) {
    const ImGuiIO& io = ImGui::GetIO();
    const ModuleInfo* info = modules::find_info(drag.type_id);
    if (!info || !f.pointer || !f.over) {
        // Released outside the view (or with nowhere to point): nothing is added.
        if (!io.MouseDown[ImGuiMouseButton_Left] || io.MouseReleased[ImGuiMouseButton_Left]) state.drag = DragIdle{};
        return;
    }
    const Vec2 world = f.view.to_world(*f.pointer);
    const float width = static_cast<float>(info->hp);
    // There is no grab point on a module that does not exist yet, so the ghost is centred on the
    // pointer.
    const float x = world.x - width / 2;
    const auto target = drop_target(f, world, x);
    const bool fits = target && studio.fits(info->hp, target->place);

    const Vec2 lo = f.view.to_screen({x, world.y - FACEPLATE_HEIGHT_HP / 2});
    const Vec2 hi = f.view.to_screen({x + width, world.y + FACEPLATE_HEIGHT_HP / 2});
    const Colour bg = module_look(info->type_id).bg;
    p.fill_rect(lo, hi, premultiplied(bg.r, bg.g, bg.b, GHOST_ALPHA), GHOST_ROUNDING);
    p.stroke_rect(lo, hi, feedback(fits), GHOST_ROUNDING, FEEDBACK_STROKE);
    draw_panel_text(p, {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2}, TextAlign::Centre, info->name, GHOST_TEXT,
                    hi.x - lo.x - 4.0f, Colour::rgb(rack_colour::TEXT));
    if (io.MouseDown[ImGuiMouseButton_Left] && !io.MouseReleased[ImGuiMouseButton_Left]) return;
    const std::string type_id = drag.type_id;
    state.drag = DragIdle{};
    // A drop without room still adds the module and leaves the place to the studio, unlike
    // drag_module, where such a drop changes nothing.
    const auto added = studio.add_module(type_id, fits ? std::optional(target->place) : std::nullopt);
    if (added)
        state.set_status(std::string(info->name) + std::string(rack_text::ADDED), false);
    else
        state.set_status(added.error(), true);
}

void advance_drag(EditorState& state, Studio& studio, const RackFrame& f, Painter& p) {
    // Copies: each step may replace the drag it was given.
    if (std::holds_alternative<DragPan>(state.drag)) {
        drag_pan(state);
    } else if (std::holds_alternative<DragKnob>(state.drag)) {
        knob_drag(state, studio);
    } else if (const auto* c = std::get_if<DragCable>(&state.drag)) {
        drag_cable(state, studio, f, p, DragCable(*c));
    } else if (const auto* m = std::get_if<DragModuleMove>(&state.drag)) {
        drag_module(state, studio, f, p, DragModuleMove(*m));
    } else if (const auto* n = std::get_if<DragNewModule>(&state.drag)) {
        drag_new_module(state, studio, f, p, DragNewModule(*n));
    }
}

// ---- keys and cursor ----------------------------------------------------------------------------

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

void keys_and_cursor(EditorState& state, Studio& studio, const RackFrame& f) {
    bool escaped = false;
    if (f.over) {
        const auto* panel = std::get_if<HitPanel>(&f.hit);
        const auto* knob = std::get_if<HitControl>(&f.hit);
        const bool typing = ImGui::GetIO().WantTextInput;
        // A knob under the pointer counts as its module. The keys do not repeat, so holding one
        // down removes a single module, and they are ignored while a text field has the keyboard.
        if ((key_pressed(ImGuiKey_Delete) || key_pressed(ImGuiKey_Backspace)) && !typing && (panel || knob)) {
            const std::uint16_t module = panel ? panel->slot : knob->slot;
            if (const ModuleInfo* info = studio.module_info(module)) {
                // Copied before the removal, because the status text is put together after the
                // module is gone.
                const std::string name(info->name);
                studio.remove_module(module);
                studio.publish_macros(state.shared->snapshot);
                state.set_status(name + std::string(rack_text::REMOVED), false);
            }
        }
        if (key_pressed(ImGuiKey_Escape)) {
            cancel_drag(state);
            escaped = true;
        }
    }
    const bool grabbing = std::holds_alternative<DragKnob>(state.drag) || std::holds_alternative<DragCable>(state.drag);
    // A held knob or cable keeps its cursor even when the pointer leaves the view; panning and
    // module moves are not given one here.
    if (grabbing && !escaped) {
        // The toolkit has no closed hand; its move cursor says "held".
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    } else if (f.over && (std::holds_alternative<HitControl>(f.hit) || std::holds_alternative<HitJack>(f.hit))) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
}

}  // namespace

// The order matters: a press starts its drag before advance_drag runs, so the drag is followed and
// drawn in the same frame, and Escape comes last, so its End follows any Set queued in this frame.
void rack_input(EditorState& state, Studio& studio, RackFrame& frame, Painter& painter) {
    presses(state, studio, frame);
    advance_drag(state, studio, frame, painter);
    keys_and_cursor(state, studio, frame);
}

}  // namespace vantorium::editor
