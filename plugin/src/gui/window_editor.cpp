// The studio editor in the framework's window: the ImGui context and the
// OpenGL 3 renderer live from open() to close(), the EditorState for as long
// as the plug-in. Nothing that goes wrong in a frame reaches the host: an
// exception is logged once and the frame still ends with ImGui's stacks
// balanced.
#include "gui/window_editor.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <exception>

#include "framework/logger.h"

namespace vantorium::editor {

namespace {

constexpr double FIRST_FRAME_SECONDS = 1.0 / 60.0;

float safe_scale(float scale) { return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f; }

}  // namespace

WindowEditor::WindowEditor(EditorState state, std::shared_ptr<fw::EditorWindowState> window,
                           std::shared_ptr<fw::RedrawFlag> redraw, const char* title, EditorHooks hooks)
    : state_(std::move(state)), window_(std::move(window)), redraw_(std::move(redraw)), title_(title), hooks_(hooks) {}

WindowEditor::~WindowEditor() {
    // The framework closes before it lets go; a context left would be ImGui's leak.
    if (ctx_) {
        EditorContext::Current current(*ctx_);
        renderer_.reset();
    }
}

fw::EditorOptions WindowEditor::options() const {
    return fw::EditorOptions{.title = title_, .min_width = EDITOR_MIN_WIDTH, .min_height = EDITOR_MIN_HEIGHT};
}

bool WindowEditor::open(std::shared_ptr<fw::GuiContext> context, const fw::EditorFrame& frame) {
    host_ = std::move(context);
    ctx_ = std::make_unique<EditorContext>(safe_scale(frame.scale));
    EditorContext::Current current(*ctx_);
    renderer_ = GlRenderer::create();
    if (!renderer_) {
        fw::log_error("editor: the OpenGL 3 renderer could not start");
        ctx_.reset();
        return false;
    }
    last_time_ = frame.time - FIRST_FRAME_SECONDS;
    ++fonts_made_;
    damage_.forget();  // a new context shows nothing yet
    state_.pictures.set_maker(&textures_);
    hooks_.build(state_, host_);
    return true;
}

bool WindowEditor::draw(const fw::EditorFrame& frame) {
    if (!ctx_) return false;
    EditorContext::Current current(*ctx_);
    const float scale = safe_scale(frame.scale);
    if (scale != ctx_->scale()) {
        ctx_->set_scale(scale);
        ++fonts_made_;
        if (!renderer_->make_fonts_texture()) fw::log_error("editor: the font texture could not be made");
    }
    ctx_->begin_frame({static_cast<float>(frame.width) / scale, static_cast<float>(frame.height) / scale},
                      frame.time - last_time_);
    last_time_ = frame.time;
    try {
        hooks_.update(state_);
    } catch (const std::exception& e) {
        if (!reported_) fw::log_error(std::string("editor frame failed: ") + e.what());
        reported_ = true;
        ImGui::ErrorCheckEndFrameRecover(nullptr);
    }
    ctx_->end_frame();
    // Input left for a later frame (a press and its release in one tick) gets that frame soon.
    if (ctx_->input_waiting() && host_) host_->request_frame(0);
    const ImDrawData& data = *ImGui::GetDrawData();
    damage_.update(data, fonts_made_ + textures_.changes());
    changed_.clear();
    if (!frame.redraw && !damage_.any()) return false;
    if (frame.kept && !frame.redraw && !damage_.whole()) {
        renderer_->render(data, damage_);
        for (const PixelBox& r : damage_.regions()) changed_.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
        return true;
    }
    renderer_->render(data);
    return true;
}

TextureId WindowEditor::GlTextures::make_texture(std::string_view, const DecodedPicture& picture) {
    // Errors left by others would read as this upload's.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    names_.push_back(name);
    ++changes_;
    return static_cast<TextureId>(name);
}

int WindowEditor::GlTextures::max_texture_side() const {
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side;
}

void WindowEditor::GlTextures::release() {
    if (!names_.empty()) glDeleteTextures(static_cast<GLsizei>(names_.size()), names_.data());
    names_.clear();
    ++changes_;
}

void WindowEditor::release_gl() {
    textures_.release();
    state_.pictures.clear();
    state_.pictures.set_maker(nullptr);
}

void WindowEditor::close() {
    if (!ctx_) return;
    {
        EditorContext::Current current(*ctx_);
        release_gl();
        renderer_.reset();
    }
    ctx_.reset();
    damage_.forget();
    // Gestures the host cannot get any more; the framework ends open ones,
    // and no drag outlives the window.
    state_.gestures.clear();
    state_.drag = DragIdle{};
    state_.gui_context.reset();
    host_.reset();
    // The library thread goes with the window; the next opening starts it again.
    state_.library_worker->stop();
}

void WindowEditor::pointer_moved(float x, float y) {
    if (ctx_) ctx_->pointer_moved({x / ctx_->scale(), y / ctx_->scale()});
}
void WindowEditor::pointer_left() {
    if (ctx_) ctx_->pointer_left();
}
void WindowEditor::pointer_button(fw::PointerButton button, bool pressed, std::uint32_t mods) {
    if (ctx_) ctx_->pointer_button(button, pressed, mods);
}
void WindowEditor::wheel(float dx, float dy, std::uint32_t mods) {
    if (ctx_) ctx_->wheel(dx, dy, mods);
}
void WindowEditor::key(fw::Key key, bool pressed, std::uint32_t mods) {
    if (ctx_) ctx_->key(key, pressed, mods);
}
void WindowEditor::text(std::string_view utf8) {
    if (ctx_) ctx_->text(utf8);
}
void WindowEditor::focus(bool focused) {
    if (ctx_) ctx_->focus(focused);
}

}  // namespace vantorium::editor
