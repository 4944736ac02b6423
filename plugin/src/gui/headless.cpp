// The headless harness: one shared font atlas for every harness of the
// process (baking it is the slow part), a context per harness.
#include "gui/headless.h"

#include <imgui.h>

#include "gui/editor_frame.h"
#include "gui/fonts.h"

namespace vantorium::editor {

namespace {

ImFontAtlas* shared_atlas() {
    static ImFontAtlas* const atlas = [] {
        auto* a = IM_NEW(ImFontAtlas)();
        add_editor_fonts(*a, 1.0f);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        editor_atlas_pixels(*a, &pixels, &w, &h);
        return a;
    }();
    return atlas;
}

}  // namespace

HeadlessEditor::HeadlessEditor(Vec2 display) : ctx_(1.0f, shared_atlas()), display_(display) {
    // As the OpenGL 3.2 renderer does: draw lists may pass 65536 vertices.
    EditorContext::Current current(ctx_);
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

void HeadlessEditor::open(EditorState& state, std::shared_ptr<fw::GuiContext> host) {
    EditorContext::Current current(ctx_);
    editor_build(state, std::move(host));
}

void HeadlessEditor::frame(const std::function<void()>& body, double seconds) {
    EditorContext::Current current(ctx_);
    // ImGui's input clock is the sum of the frames' times.
    ctx_.begin_frame(display_, seconds);
    time_ = ImGui::GetTime();
    body();
    ctx_.end_frame();
}

void HeadlessEditor::frame(EditorState& state, double seconds) {
    frame([&] { editor_update(state); }, seconds);
}

void HeadlessEditor::run(EditorState& state, double seconds, double step) {
    for (double t = 0.0; t < seconds; t += step) frame(state, step);
}

void HeadlessEditor::click(EditorState& state, Vec2 at, fw::PointerButton b) {
    move(at);
    frame(state);
    button(b, true);
    frame(state);
    button(b, false);
    frame(state);
}

const ImDrawData* HeadlessEditor::draw_data() const {
    EditorContext::Current current(ctx_);
    return ImGui::GetDrawData();
}

}  // namespace vantorium::editor
