// The editor's ImGui context, its fonts and key map, and the queued input.
#include "gui/editor_context.h"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "gui/fonts.h"

namespace vantorium::editor {

namespace {

constexpr double MIN_DELTA_SECONDS = 1e-6;  // ImGui refuses a frame without time passing
constexpr double MAX_DELTA_SECONDS = 3600.0;  // a paused machine, not a float overflow
constexpr float MIN_SCALE = 0.25f;

int key_index(fw::Key key) noexcept { return static_cast<int>(key); }

int button_index(fw::PointerButton button) noexcept {
    switch (button) {
        case fw::PointerButton::Left: return 0;
        case fw::PointerButton::Right: return 1;
        case fw::PointerButton::Middle: return 2;
        case fw::PointerButton::Back: return 3;
        case fw::PointerButton::Forward: return 4;
    }
    return 0;
}

void set_key_map(ImGuiIO& io) {
    using fw::Key;
    const std::array<std::pair<ImGuiKey, Key>, 22> map{{
        {ImGuiKey_Tab, Key::Tab},         {ImGuiKey_LeftArrow, Key::Left},  {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up},      {ImGuiKey_DownArrow, Key::Down},  {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},     {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},   {ImGuiKey_Delete, Key::Delete},   {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},     {ImGuiKey_Enter, Key::Enter},     {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::KeypadEnter}, {ImGuiKey_A, Key::A},     {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},             {ImGuiKey_X, Key::X},             {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    }};
    for (const auto& [imgui_key, key] : map) io.KeyMap[imgui_key] = key_index(key);
}

void set_modifiers(ImGuiIO& io, std::uint32_t mods) {
    io.KeyShift = (mods & fw::MOD_SHIFT) != 0;
    io.KeyCtrl = (mods & fw::MOD_CTRL) != 0;
    io.KeyAlt = (mods & fw::MOD_ALT) != 0;
    io.KeySuper = (mods & fw::MOD_SUPER) != 0;
}

}  // namespace

EditorContext::EditorContext(float scale, ImFontAtlas* shared_atlas) : scale_(std::max(scale, MIN_SCALE)) {
    if (!shared_atlas) {
        own_atlas_ = IM_NEW(ImFontAtlas)();
        add_editor_fonts(*own_atlas_, scale_);
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext(shared_atlas ? shared_atlas : own_atlas_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Text baked at pixel size, laid out in points.
    io.FontGlobalScale = 1.0f / scale_;
    io.DisplayFramebufferScale = ImVec2(scale_, scale_);
    // Lets panels resize from their edges.
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    set_key_map(io);
    ImGui::SetCurrentContext(previous);
}

EditorContext::~EditorContext() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(context_);
    if (previous != context_) ImGui::SetCurrentContext(previous);
    if (own_atlas_) IM_DELETE(own_atlas_);
}

void EditorContext::set_scale(float scale) {
    scale = std::max(scale, MIN_SCALE);
    if (scale == scale_ || !own_atlas_) return;
    scale_ = scale;
    add_editor_fonts(*own_atlas_, scale_);
    Current current(*this);
    ImGuiIO& io = ImGui::GetIO();
    io.FontGlobalScale = 1.0f / scale_;
    io.DisplayFramebufferScale = ImVec2(scale_, scale_);
}

EditorContext::Current::Current(const EditorContext& c) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(c.context_);
}

EditorContext::Current::~Current() { ImGui::SetCurrentContext(previous_); }

void EditorContext::pointer_moved(Vec2 at) { queue_.push_back({.kind = Event::Kind::Move, .at = at}); }
void EditorContext::pointer_left() { queue_.push_back({.kind = Event::Kind::Leave}); }
void EditorContext::pointer_button(fw::PointerButton button, bool pressed, std::uint32_t mods) {
    queue_.push_back({.kind = Event::Kind::Button, .code = button_index(button), .down = pressed, .mods = mods});
}
void EditorContext::wheel(float dx, float dy, std::uint32_t mods) {
    queue_.push_back({.kind = Event::Kind::Wheel, .at = {dx, dy}, .mods = mods});
}
void EditorContext::key(fw::Key key, bool pressed, std::uint32_t mods) {
    queue_.push_back({.kind = Event::Kind::Key, .code = key_index(key), .down = pressed, .mods = mods});
}
void EditorContext::text(std::string_view utf8) {
    queue_.push_back({.kind = Event::Kind::Text, .text = std::string(utf8)});
}
void EditorContext::focus(bool focused) { queue_.push_back({.kind = Event::Kind::Focus, .down = focused}); }

void EditorContext::apply_input() {
    ImGuiIO& io = ImGui::GetIO();
    std::array<bool, 5> button_changed{};
    std::array<bool, 512> key_changed{};
    bool any_button = false;
    while (!queue_.empty()) {
        const Event& e = queue_.front();
        switch (e.kind) {
            case Event::Kind::Move:
                // The position of a press is where the pointer was in its frame.
                if (any_button) return;
                io.MousePos = ImVec2(e.at.x, e.at.y);
                break;
            case Event::Kind::Leave:
                if (any_button) return;
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                break;
            case Event::Kind::Button:
                if (button_changed[static_cast<std::size_t>(e.code)]) return;
                button_changed[static_cast<std::size_t>(e.code)] = true;
                any_button = true;
                io.MouseDown[e.code] = e.down;
                set_modifiers(io, e.mods);
                break;
            case Event::Kind::Wheel:
                io.MouseWheelH += e.at.x;
                io.MouseWheel += e.at.y;
                set_modifiers(io, e.mods);
                break;
            case Event::Kind::Key:
                if (e.code < 0 || e.code >= static_cast<int>(key_changed.size()) ||
                    key_changed[static_cast<std::size_t>(e.code)])
                    return;
                key_changed[static_cast<std::size_t>(e.code)] = true;
                io.KeysDown[e.code] = e.down;
                set_modifiers(io, e.mods);
                break;
            case Event::Kind::Text: io.AddInputCharactersUTF8(e.text.c_str()); break;
            case Event::Kind::Focus:
                io.AddFocusEvent(e.down);
                break;
        }
        queue_.pop_front();
    }
}

void EditorContext::begin_frame(Vec2 display, double delta_seconds) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(display.x, 0.0f), std::max(display.y, 0.0f));
    io.DeltaTime = static_cast<float>(std::clamp(delta_seconds, MIN_DELTA_SECONDS, MAX_DELTA_SECONDS));
    apply_input();
    ImGui::NewFrame();
}

void EditorContext::end_frame() { ImGui::Render(); }

}  // namespace vantorium::editor
