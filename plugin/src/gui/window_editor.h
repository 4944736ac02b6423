#pragma once
// The framework's Editor for the studio editor: the EditorState it was given
// (kept across every opening), one ImGui context with its OpenGL 3 renderer
// per opening, editor_build when the window opens and editor_update on every
// frame. Input arrives in pixels and reaches ImGui in points. A frame whose
// picture equals the one the window shows is not rendered again; when the
// back buffer still holds that picture, only the parts that changed are.
#include <memory>
#include <optional>
#include <vector>

#include "framework/plugin.h"
#include "gui/editor_context.h"
#include "gui/editor_state.h"
#include "gui/frame_damage.h"
#include "gui/gl_renderer.h"
#include "gui/picture.h"

namespace vantorium::editor {

// The smallest size the editor's layout takes, in points: the top bar's
// widest content (the effect's badge, "Hide modules", the name field) beside
// the view toolbar and the macro strip, with their margins.
inline constexpr std::uint32_t EDITOR_MIN_WIDTH = 1040;
inline constexpr std::uint32_t EDITOR_MIN_HEIGHT = 560;

struct EditorHooks {
    void (*build)(EditorState&, std::shared_ptr<fw::GuiContext>);
    void (*update)(EditorState&);
};

class WindowEditor final : public fw::Editor {
public:
    WindowEditor(EditorState state, std::shared_ptr<fw::EditorWindowState> window,
                 std::shared_ptr<fw::RedrawFlag> redraw, const char* title, EditorHooks hooks);
    ~WindowEditor() override;

    fw::EditorOptions options() const override;
    std::shared_ptr<fw::EditorWindowState> window_state() override { return window_; }
    std::shared_ptr<fw::RedrawFlag> redraw_flag() override { return redraw_; }

    bool open(std::shared_ptr<fw::GuiContext> context, const fw::EditorFrame& frame) override;
    bool draw(const fw::EditorFrame& frame) override;
    std::span<const fw::PixelRect> changed_regions() const override { return changed_; }
    void close() override;

    void pointer_moved(float x, float y) override;
    void pointer_left() override;
    void pointer_button(fw::PointerButton button, bool pressed, std::uint32_t mods) override;
    void wheel(float dx, float dy, std::uint32_t mods) override;
    void key(fw::Key key, bool pressed, std::uint32_t mods) override;
    void text(std::string_view utf8) override;
    void focus(bool focused) override;

    const EditorState& state() const noexcept { return state_; }
    // What the last frame found changed against the one before it.
    const FrameDamage& damage() const noexcept { return damage_; }

private:
    void release_gl();

    EditorState state_;
    std::shared_ptr<fw::EditorWindowState> window_;
    std::shared_ptr<fw::RedrawFlag> redraw_;
    const char* title_;
    EditorHooks hooks_;
    std::shared_ptr<fw::GuiContext> host_;
    std::unique_ptr<EditorContext> ctx_;  // while open
    std::unique_ptr<GlRenderer> renderer_;  // while open, in the window's context

    // Faceplate pictures as OpenGL textures, made in the window's context and
    // deleted with it.
    class GlTextures final : public TextureMaker {
    public:
        TextureId make_texture(std::string_view name, const DecodedPicture& picture) override;
        int max_texture_side() const override;
        void release();
        // Raised whenever a texture is made or deleted: a name may come back with other pixels.
        std::uint64_t changes() const noexcept { return changes_; }

    private:
        std::vector<unsigned> names_;
        std::uint64_t changes_ = 0;
    };
    GlTextures textures_;
    std::uint64_t fonts_made_ = 0;  // font textures made since the editor was created
    FrameDamage damage_;
    std::vector<fw::PixelRect> changed_;  // of the last frame drawn
    double last_time_ = 0.0;
    bool reported_ = false;
};

}  // namespace vantorium::editor
