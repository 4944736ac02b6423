// editor_build and editor_update: the style, the view restore, and the frame
// with its panels, overlays, view write-back, gestures and timing.
//
// Sections: helpers · build · macro sync · panels · overlays · the frame
#include "gui/editor_frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "gui/editor_parts.h"
#include "gui/imgui_painter.h"
#include "gui/fonts.h"
#include "gui/texts.h"
#include "gui/ui.h"
#include "studio/texts.h"

namespace vantorium::editor {

namespace {

// ---- helpers --------------------------------------------------------------------

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

constexpr const char* DIALOG_ID = "##dialog";
constexpr float DIALOG_CONTENT_WIDTH = 380.0f;

constexpr float TOAST_TEXT_SIZE = 14.0f;
constexpr float TOAST_WRAP = 620.0f;
constexpr Vec2 TOAST_PADDING{14.0f, 8.0f};
constexpr float TOAST_TOP = 18.0f;
constexpr float TOAST_ROUNDING = 8.0f;

// A JSON number as a 32-bit float: finite values beyond the float range
// become its largest, which a cast would leave undefined.
float to_f32(double v) noexcept {
    constexpr double LIMIT = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -LIMIT, LIMIT));
}

float pan_element(const nlohmann::json& pan, std::size_t i) {
    if (i < pan.size() && pan[i].is_number()) return to_f32(pan[i].get<double>());
    return DEFAULT_PAN;
}

// ---- panels ---------------------------------------------------------------------

void top_bar_panel(EditorState& state, Studio& studio, ImVec2 display) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(display.x, TOP_BAR_HEIGHT));
    ui::Panel panel("##top_bar", PANEL_FLAGS, ImVec2(12.0f, 8.0f), gui_colour::PANEL);
    if (panel) top_bar(state, studio);
}

void status_bar_panel(EditorState& state, Studio& studio, ImVec2 display) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, std::max(display.y - STATUS_BAR_HEIGHT, 0.0f)));
    ImGui::SetNextWindowSize(ImVec2(display.x, STATUS_BAR_HEIGHT));
    ui::Panel panel("##status_bar", PANEL_FLAGS, ImVec2(12.0f, 4.0f), gui_colour::PANEL);
    if (panel) status_line(state, studio);
}

// The browser's width this frame; 0 when it is closed.
float browser_panel(EditorState& state, Studio& studio, ImVec2 display) {
    if (!state.browser_open) return 0.0f;
    const float height = std::max(display.y - TOP_BAR_HEIGHT - STATUS_BAR_HEIGHT, 0.0f);
    // Anchored at the right edge: resizing moves its left edge.
    ImGui::SetNextWindowPos(ImVec2(display.x, TOP_BAR_HEIGHT), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(BROWSER_WIDTH, height), ImGuiCond_Once);
    ImGui::SetNextWindowSizeConstraints(ImVec2(BROWSER_MIN_WIDTH, height), ImVec2(FLT_MAX, height));
    ui::Panel panel("##module_browser", PANEL_FLAGS & ~ImGuiWindowFlags_NoResize, ImVec2(10.0f, 10.0f),
                    gui_colour::BROWSER);
    const float width = ImGui::GetWindowWidth();
    if (panel) module_browser(state, studio);
    return width;
}

void central_panel(EditorState& state, Studio& studio, ImVec2 display, float browser_width) {
    const float width = std::max(display.x - browser_width, 0.0f);
    const float height = std::max(display.y - TOP_BAR_HEIGHT - STATUS_BAR_HEIGHT, 0.0f);
    ImGui::SetNextWindowPos(ImVec2(0.0f, TOP_BAR_HEIGHT));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ui::Panel panel("##rack_view", PANEL_FLAGS, ImVec2(0.0f, 0.0f), gui_colour::RACK_VIEW);
    if (panel) rack_view(state, studio);
}

// ---- overlays -------------------------------------------------------------------

// Whether the current window is the topmost modal with no pop-up above it.
bool dialog_on_top() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().Window == ImGui::GetCurrentWindow();
}

void dialog_overlay(EditorState& state, Studio& studio, ImVec2 display) {
    const bool wanted = !std::holds_alternative<NoDialog>(state.dialog);
    if (wanted && !ImGui::IsPopupOpen(DIALOG_ID)) ImGui::OpenPopup(DIALOG_ID);
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(DIALOG_CONTENT_WIDTH, 0.0f));
    ui::StyleColour fill(ImGuiCol_PopupBg, gui_colour::WINDOW);
    ui::Popup modal(ui::Popup::Kind::Modal, DIALOG_ID,
                    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                        ImGuiWindowFlags_NoMove);
    if (!modal) return;
    bool close = !wanted;
    if (wanted) {
        const EditorDialog copy = state.dialog;
        rack_dialog(copy, close, state, studio);
    }
    // A press on the dialog's own buttons makes them active at once: still inside.
    const bool outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                         !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                                 ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && dialog_on_top();
    if (close || outside || escape) {
        state.dialog = NoDialog{};
        ImGui::CloseCurrentPopup();
    }
}

// Escape closes the open pop-up menus, as it closes the dialog; the dialog
// looked first and stays while a menu was open over it.
void close_menus_on_escape() {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::ClosePopupsExceptModals();
}

void status_toast(EditorState& state) {
    if (!state.status) return;
    if (ImGui::GetTime() > state.status->until) {
        state.status.reset();
        return;
    }
    const ScreenRect& view = state.view_rect;
    if (!(std::isfinite(view.min.x) && std::isfinite(view.max.x) && std::isfinite(view.min.y))) return;
    ImGuiPainter painter(*ImGui::GetForegroundDrawList());
    const StatusMessage& s = *state.status;
    const Colour ink = Colour::rgb(s.is_error ? gui_colour::ERROR : gui_colour::TEXT);
    const Vec2 text = painter.text_size(s.text, TOAST_TEXT_SIZE, TextWeight::Regular, TOAST_WRAP);
    const Vec2 box{text.x + 2.0f * TOAST_PADDING.x, text.y + 2.0f * TOAST_PADDING.y};
    const Vec2 min{(view.min.x + view.max.x) * 0.5f - box.x * 0.5f, view.min.y + TOAST_TOP};
    const Vec2 max = min + box;
    painter.fill_rect(min, max, with_alpha(Colour::rgb(gui_colour::WINDOW), gui_colour::TOAST_ALPHA / 255.0f),
                      TOAST_ROUNDING);
    painter.stroke_rect(min, max, Colour::rgb(s.is_error ? gui_colour::ERROR : gui_colour::ACCENT), TOAST_ROUNDING,
                        1.0f);
    painter.text(min + TOAST_PADDING, s.text, TOAST_TEXT_SIZE, ink, TextWeight::Regular, TOAST_WRAP);
}

// ---- gestures -------------------------------------------------------------------

void send_gestures(EditorState& state) {
    std::vector<MacroGesture> queued;
    queued.swap(state.gestures);
    if (!state.gui_context) return;
    fw::GuiContext& host = *state.gui_context;
    for (const MacroGesture& g : queued) {
        // Indices come from our own code; one out of range is dropped, not looked up.
        if (g.macro >= MACRO_COUNT) continue;
        const std::string id = macro_param_id(g.macro);
        switch (g.kind) {
            case GestureKind::Begin: host.begin_set_parameter(id); break;
            case GestureKind::Set: host.set_parameter_normalized(id, std::clamp(g.value, 0.0f, 1.0f)); break;
            case GestureKind::End: host.end_set_parameter(id); break;
        }
    }
}

}  // namespace

// ---- build ----------------------------------------------------------------------

void editor_build(EditorState& state, std::shared_ptr<fw::GuiContext> context) {
    ImGuiStyle style = ImGui::GetStyle();
    ImGui::StyleColorsDark(&style);
    style.Colors[ImGuiCol_WindowBg] = ui::colour4(gui_colour::PANEL);
    style.Colors[ImGuiCol_ChildBg] = ui::colour4(gui_colour::PANEL, 0);
    style.Colors[ImGuiCol_PopupBg] = ui::colour4(gui_colour::WINDOW);
    style.Colors[ImGuiCol_TextSelectedBg] = ui::colour4(gui_colour::ACCENT);
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    ImGui::GetStyle() = style;

    state.gui_context = std::move(context);

    // A restore applied while the window was closed brings its own view.
    state.seen_restores = state.shared->applied_restores();
    nlohmann::json view;
    {
        const StudioShared::Locked studio = state.shared->lock_studio();
        view = studio.view();
    }
    restore_view(state, view);
}

void restore_view(EditorState& state, const nlohmann::json& view) {
    if (!view.is_object()) return;
    const auto zoom = view.find("zoom");
    if (zoom == view.end() || !zoom->is_number()) return;
    const double z = zoom->get<double>();
    if (!std::isfinite(z)) return;
    state.zoom = static_cast<float>(std::clamp(z, double{MIN_ZOOM}, double{MAX_ZOOM}));
    state.fit = false;
    const auto pan = view.find("pan");
    if (pan != view.end() && pan->is_array()) state.pan = Vec2{pan_element(*pan, 0), pan_element(*pan, 1)};
}

nlohmann::json view_value(const EditorState& state) {
    return nlohmann::json{{"zoom", state.zoom}, {"pan", nlohmann::json::array({state.pan.x, state.pan.y})}};
}

// ---- macro sync -----------------------------------------------------------------

void sync_macros(EditorState& state, Studio& studio) {
    const std::array<float, MACRO_COUNT> values = state.params->macro_values();
    bool same = studio.revision() == state.last_revision;
    for (std::size_t i = 0; i < MACRO_COUNT && same; ++i) same = values[i] == state.last_macros[i];
    if (same) return;
    state.last_revision = studio.revision();
    state.last_macros = values;
    studio.apply_macros(values, MACRO_SYNC_TOLERANCE);
}

std::string profile_line(std::chrono::steady_clock::duration elapsed) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char digits[64];
    const auto r = std::to_chars(digits, digits + sizeof digits, ms, std::chars_format::fixed, 2);
    std::string line(gui_text::PROFILE_PREFIX);
    line.append(digits, r.ptr);
    line += gui_text::PROFILE_SUFFIX;
    return line;
}

std::string macro_param_id(std::uint8_t index) {
    return std::string(studio_text::MACRO_PARAM_ID_PREFIX) + std::to_string(unsigned{index} + 1u);
}

// ---- the frame ------------------------------------------------------------------

void editor_update(EditorState& state) {
    const auto started = std::chrono::steady_clock::now();

    // A restore the host's thread left waiting is applied here; one applied
    // anywhere since the last frame is fitted into view.
    state.shared->apply_pending_state(state.params->macro_values());
    if (const std::uint64_t applied = state.shared->applied_restores(); applied != state.seen_restores) {
        state.seen_restores = applied;
        state.fit = true;
    }
    refresh_rack_library(state);
    take_custom_modules(state);

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    {
        const StudioShared::Locked studio = state.shared->lock_studio();
        studio->poll();
        sync_macros(state, *studio);
        top_bar_panel(state, *studio, display);
        status_bar_panel(state, *studio, display);
        const float browser_width = browser_panel(state, *studio, display);
        central_panel(state, *studio, display, browser_width);
        dialog_overlay(state, *studio, display);
        close_menus_on_escape();
        status_toast(state);
        studio.set_view(view_value(state));
    }

    send_gestures(state);
    if (std::getenv(std::string(gui_text::PROFILE_VARIABLE).c_str()) != nullptr) {
        const std::string line = profile_line(std::chrono::steady_clock::now() - started);
        std::fputs(line.c_str(), stderr);
    }
    if (state.gui_context) state.gui_context->request_frame(FRAME_INTERVAL_MS);
}

}  // namespace vantorium::editor
