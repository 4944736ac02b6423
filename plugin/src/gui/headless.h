#pragma once
// The editor without a window: a real ImGui context with the editor's fonts,
// a display size, and pointer, buttons, keys, text and time scripted frame by
// frame; what the editor's tests and benchmarks drive it with. Nothing is
// rendered: each frame's draw data is there to look at until the next.
#include <cstdint>
#include <functional>
#include <string_view>

#include "gui/editor_context.h"
#include "gui/editor_state.h"

struct ImDrawData;

namespace vantorium::editor {

class HeadlessEditor {
public:
    static constexpr double FRAME_SECONDS = 1.0 / 60.0;

    explicit HeadlessEditor(Vec2 display = {1280.0f, 800.0f});

    ImGuiContext* context() const noexcept { return ctx_.context(); }
    Vec2 display() const noexcept { return display_; }
    void set_display(Vec2 size) noexcept { display_ = size; }
    // The input clock of the last frame: the seconds run so far.
    double time() const noexcept { return time_; }

    // ---- input for the next frame (queued; see EditorContext)
    void move(Vec2 at) { ctx_.pointer_moved(at); }
    void leave() { ctx_.pointer_left(); }
    void button(fw::PointerButton b, bool down, std::uint32_t mods = 0) { ctx_.pointer_button(b, down, mods); }
    void key(fw::Key k, bool down, std::uint32_t mods = 0) { ctx_.key(k, down, mods); }
    void type(std::string_view utf8) { ctx_.text(utf8); }
    void wheel(float dx, float dy, std::uint32_t mods = 0) { ctx_.wheel(dx, dy, mods); }

    // editor_build with `host` as the framework's GUI context (none: no host).
    void open(EditorState& state, std::shared_ptr<fw::GuiContext> host = nullptr);
    // One frame of editor_update, `seconds` after the last.
    void frame(EditorState& state, double seconds = FRAME_SECONDS);
    // One frame of anything else, for tests of single parts.
    void frame(const std::function<void()>& body, double seconds = FRAME_SECONDS);
    // Frames until `seconds` have passed.
    void run(EditorState& state, double seconds, double step = FRAME_SECONDS);

    // ---- scripted gestures, one frame per step
    void click(EditorState& state, Vec2 at, fw::PointerButton b = fw::PointerButton::Left);

    // The last frame's draw data.
    const ImDrawData* draw_data() const;

private:
    EditorContext ctx_;
    Vec2 display_;
    double time_ = 0.0;
};

}  // namespace vantorium::editor
