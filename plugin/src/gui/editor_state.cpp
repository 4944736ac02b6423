// EditorState's construction and its one status message.
#include "gui/editor_state.h"

#include <imgui.h>

#include <utility>

namespace vantorium::editor {

EditorState::EditorState(std::shared_ptr<StudioShared> shared_state, std::shared_ptr<const MacroSource> macro_params)
    : shared(std::move(shared_state)), params(std::move(macro_params)) {
    // NaN never compares equal, so the first frame syncs the macros.
    last_macros.fill(std::numeric_limits<float>::quiet_NaN());
}

void EditorState::set_status(std::string text, bool is_error) {
    const double now = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
    status = StatusMessage{
        .text = std::move(text),
        .until = now + (is_error ? ERROR_STATUS_SECONDS : STATUS_SECONDS),
        .is_error = is_error,
    };
}

}  // namespace vantorium::editor
