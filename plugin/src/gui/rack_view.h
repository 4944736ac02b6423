#pragma once
// The rack view's parts, shared by the files that make up its frame: the
// frame's facts (scene, view, pointer, hit), knob editing, the pointer and
// key handling, the right-click menus and the widget dump file.
//
// Everything here runs on the GUI thread inside the editor's frame, with the
// studio lock held by the frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/editor_state.h"
#include "gui/painter.h"
#include "layout/geometry.h"
#include "layout/rack_layout.h"
#include "studio/studio.h"

namespace vantorium::editor {

// What one rack-view frame found before its input is handled.
struct RackFrame {
    StudioScene scene;
    ViewTransform view;
    Rect view_rect;
    std::optional<Vec2> pointer;  // the hover position, when the toolkit has one
    bool over = false;            // the pointer lies over the view
    Hit hit = HitNothing{};       // what lies under it; nothing when not over
};

inline bool inside(const Rect& r, Vec2 p) noexcept {
    return r.min.x <= p.x && p.x <= r.max.x && r.min.y <= p.y && p.y <= r.max.y;
}

// One host gesture on macro `macro` (0..7) for the frame to hand over.
inline void queue_gesture(EditorState& state, GestureKind kind, std::uint8_t macro, float value = 0.0f) {
    state.gestures.push_back(MacroGesture{.kind = kind, .value = value, .macro = macro});
}

// A menu entry with one of our texts (no "##" in it), logged for the tests;
// closes the menu when chosen. A hover text shows beside it when given.
bool menu_item(std::string_view text, bool enabled = true, std::optional<std::uint32_t> rgb = std::nullopt,
               std::string_view hint = {});

// ---- knob editing ---------------------------------------------------------------

// The one write path of every knob edit: a macro-driven knob moves its macro
// (host gestures) and lands where the macro's range maps it.
void set_knob(EditorState& state, Studio& studio, std::uint16_t module, std::size_t param, float value);

// A primary press on a knob: a two-state switch flips, anything else starts a drag.
void knob_press(EditorState& state, Studio& studio, std::uint16_t module, std::size_t param);
// The knob drag of this frame; ends it when the button is up.
void knob_drag(EditorState& state, Studio& studio);
// One wheel step of dy points over a knob.
void knob_wheel(EditorState& state, Studio& studio, std::uint16_t module, std::size_t param, float dy, bool fine);

// Ends whatever drag is in progress without its edit, closing the host
// gesture a macro-driven knob or a macro knob began.
void cancel_drag(EditorState& state);

// ---- pointer and keys -------------------------------------------------------------

// Presses, drag states, Delete and Escape, and the cursor (after the cables).
void rack_input(EditorState& state, Studio& studio, RackFrame& frame, Painter& painter);

// ---- menus --------------------------------------------------------------------------

// The right-click menu's body for the target of the last secondary press.
void rack_menus(EditorState& state, Studio& studio, const Hit& target);
// The "Assign to a macro" submenu of a knob.
void knob_macro_menu(EditorState& state, Studio& studio, const std::optional<KnobMacro>& current,
                     const ParamInfo& param, std::uint16_t module, std::size_t param_index);
// A macro knob's right-click menu: "Clear its knobs".
void clear_macro_knobs(std::size_t assigned, Studio& studio, std::uint8_t macro, StudioShared& shared);

// ---- texts ------------------------------------------------------------------------------

// The status bar's text for what lies under the pointer.
std::string hover_text_for(const Studio& studio, const Hit& hit);
// "{module} · {parameter}: {value}", the knob part of hover texts.
std::string knob_value_line(const Studio& studio, std::uint16_t module, std::size_t param);

// ---- the widget dump ----------------------------------------------------------------------

// With the dump variable set, the document written to its path through a
// temporary file renamed over it, unless the file there is the one this
// editor wrote with the very same document; failures are ignored.
void write_widget_dump_file(const Studio& studio, const RackFrame& frame, LayoutCache& layouts, WrittenDump& written);

}  // namespace vantorium::editor
