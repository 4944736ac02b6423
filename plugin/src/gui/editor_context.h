#pragma once
// One ImGui context for one opening of the editor (or one headless harness):
// no ini file, the embedded fonts, the key map, and the input that arrives
// between frames. ImGui 1.86 reads input as state at the start of a frame,
// so input is queued and a frame takes it up to the second change of one
// button or key: a press and its release always land in different frames,
// and a click is never lost between two frames.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/plugin.h"
#include "look/vec2.h"

struct ImGuiContext;
struct ImFontAtlas;

namespace vantorium::editor {

class EditorContext {
public:
    // A context whose fonts are baked for `scale` pixels per point, in its own
    // atlas, or in `shared_atlas` (already holding the editor's fonts) when given.
    explicit EditorContext(float scale, ImFontAtlas* shared_atlas = nullptr);
    ~EditorContext();
    EditorContext(const EditorContext&) = delete;
    EditorContext& operator=(const EditorContext&) = delete;

    ImGuiContext* context() const noexcept { return context_; }
    float scale() const noexcept { return scale_; }
    // Bakes the fonts again for another scale (the renderer's font texture
    // must be made again after this).
    void set_scale(float scale);

    // Makes the context current for a scope, and the one before current again
    // after it. ImGui keeps the current context in one global of the library,
    // and editors of two instances may run on two threads (the framework's
    // own, for hosts without timers), so a current context is also a
    // process-wide lock: the scope holds it, re-entrantly.
    class Current {
    public:
        explicit Current(const EditorContext& c);
        ~Current();
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> lock_;
        ImGuiContext* previous_;
    };

    // ---- input in points, queued until the next frame
    void pointer_moved(Vec2 at);
    void pointer_left();
    void pointer_button(fw::PointerButton button, bool pressed, std::uint32_t mods);
    void wheel(float dx, float dy, std::uint32_t mods);
    void key(fw::Key key, bool pressed, std::uint32_t mods);
    void text(std::string_view utf8);
    void focus(bool focused);
    // Whether queued input waits for a later frame.
    bool input_waiting() const noexcept { return !queue_.empty(); }

    // With the context current: the display size in points, the time since
    // the last frame (at least a microsecond), the queued input, NewFrame.
    void begin_frame(Vec2 display, double delta_seconds);
    // EndFrame and Render; the draw data stays until the next frame.
    void end_frame();

private:
    struct Event {
        enum class Kind : std::uint8_t { Move, Leave, Button, Wheel, Key, Text, Focus } kind;
        Vec2 at{};
        int code = 0;  // button or key index
        bool down = false;
        std::uint32_t mods = 0;
        std::string text{};
    };
    void apply_input();

    ImGuiContext* context_ = nullptr;
    ImFontAtlas* own_atlas_ = nullptr;
    float scale_ = 1.0f;
    std::deque<Event> queue_;
};

}  // namespace vantorium::editor
