#pragma once
// The editor's two hooks: editor_build when the window opens, editor_update
// once per frame, both on the GUI thread with the editor's ImGui context
// current, editor_update between ImGui::NewFrame and ImGui::Render.
//
// A frame, in order: the time noted; a waiting restored document applied;
// the studio lock taken; the engine handle polled; the macros synced; the top
// bar, status bar, module browser and central rack view; the dialog and the
// status toast; the view written back and the lock released; the queued macro
// gestures handed to the host; the profile line; a frame asked for in 33 ms.
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "framework/plugin.h"
#include "gui/editor_state.h"

namespace vantorium::editor {

inline constexpr float TOP_BAR_HEIGHT = 52.0f;
inline constexpr float STATUS_BAR_HEIGHT = 26.0f;
inline constexpr float BROWSER_WIDTH = 290.0f;
inline constexpr float BROWSER_MIN_WIDTH = 96.0f;
inline constexpr std::uint32_t FRAME_INTERVAL_MS = 33;
// A knob moved by the macro sync only when it is further than this from where
// its macro puts it, in positions of its range (0..1).
inline constexpr float MACRO_SYNC_TOLERANCE = 0.000001f;

// The editor's style on the current context, the host's GUI context kept, and
// the view restored from the view slot.
void editor_build(EditorState& state, std::shared_ptr<fw::GuiContext> context);
void editor_update(EditorState& state);

// The view slot's value as editor_build takes it: a finite "zoom" clamped to
// 2..40 clears `fit` and brings "pan" along (missing or non-numeric elements
// give 20); anything else changes nothing.
void restore_view(EditorState& state, const nlohmann::json& view);
// {"pan": [x, y], "zoom": z}
nlohmann::json view_value(const EditorState& state);
// Step 5: when the revision or a macro value moved, every assigned knob further
// than the tolerance from its macro's value is set to it.
void sync_macros(EditorState& state, Studio& studio);
// "PROFILE ui 1.23 ms\n"
std::string profile_line(std::chrono::steady_clock::duration elapsed);
// "macro1".."macro8"
std::string macro_param_id(std::uint8_t index);

}  // namespace vantorium::editor
