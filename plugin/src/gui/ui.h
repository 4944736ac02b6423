#pragma once
// Small helpers over ImGui for the editor's panels. Every Begin has its End
// in a destructor, so no early return or exception leaves ImGui's stacks
// unbalanced (its assertions would end the host). Texts from users go through
// these as plain text, never as format strings, and never as widget labels
// where "##" would cut them: ids come from PushID.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/painter.h"
#include "look/vec2.h"

namespace vantorium::editor::ui {

// Every text the editor's helpers and painters draw, with where: filled only
// while a test has set a log for the current thread.
struct DrawnText {
    std::string text;
    Vec2 min, max;  // screen points of the item (or of the text, for painted texts)
};
void set_text_log(std::vector<DrawnText>* log) noexcept;
void log_text(std::string_view text, Vec2 min, Vec2 max);

// An opaque 0xRRGGBB colour, or with an alpha, in ImGui's packing.
constexpr ImU32 colour(std::uint32_t rgb, std::uint8_t alpha = 255) noexcept {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}
inline ImVec4 colour4(std::uint32_t rgb, std::uint8_t alpha = 255) {
    return ImGui::ColorConvertU32ToFloat4(colour(rgb, alpha));
}
inline Vec2 vec(ImVec2 v) noexcept { return {v.x, v.y}; }
inline ImVec2 im(Vec2 v) noexcept { return {v.x, v.y}; }

// ImGui::Begin/End: End runs whatever Begin returned.
class Window {
public:
    Window(const char* id, ImGuiWindowFlags flags) : visible_(ImGui::Begin(id, nullptr, flags)) {}
    ~Window() { ImGui::End(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    explicit operator bool() const noexcept { return visible_; }

private:
    bool visible_;
};

// A fixed panel: a window without decorations, its padding and fill pushed
// around its Begin only, so popups and children inside keep the style's own.
class Panel {
public:
    Panel(const char* id, ImGuiWindowFlags flags, ImVec2 padding, std::uint32_t fill);
    ~Panel() { ImGui::End(); }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    explicit operator bool() const noexcept { return visible_; }

private:
    bool visible_;
};

class Child {
public:
    Child(const char* id, ImVec2 size, bool border, ImGuiWindowFlags flags)
        : visible_(ImGui::BeginChild(id, size, border, flags)) {}
    ~Child() { ImGui::EndChild(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    explicit operator bool() const noexcept { return visible_; }

private:
    bool visible_;
};

// A pop-up, menu or modal that is open this frame; EndPopup only then.
class Popup {
public:
    enum class Kind { Popup, Menu, Modal };
    // Popup and Modal: by id; Menu: a submenu with that label.
    Popup(Kind kind, const char* id, ImGuiWindowFlags flags = 0);
    ~Popup();
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;
    explicit operator bool() const noexcept { return open_; }

private:
    Kind kind_;
    bool open_;
};

class Id {
public:
    explicit Id(int id) { ImGui::PushID(id); }
    explicit Id(std::string_view id) { ImGui::PushID(id.data(), id.data() + id.size()); }
    ~Id() { ImGui::PopID(); }
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
};

class StyleColour {
public:
    StyleColour(ImGuiCol which, std::uint32_t rgb, std::uint8_t alpha = 255) {
        ImGui::PushStyleColor(which, colour(rgb, alpha));
    }
    ~StyleColour() { ImGui::PopStyleColor(); }
    StyleColour(const StyleColour&) = delete;
    StyleColour& operator=(const StyleColour&) = delete;
};

class StyleVar {
public:
    StyleVar(ImGuiStyleVar which, ImVec2 value) { ImGui::PushStyleVar(which, value); }
    StyleVar(ImGuiStyleVar which, float value) { ImGui::PushStyleVar(which, value); }
    ~StyleVar() { ImGui::PopStyleVar(); }
    StyleVar(const StyleVar&) = delete;
    StyleVar& operator=(const StyleVar&) = delete;
};

class Font {
public:
    Font(float size, TextWeight weight);
    ~Font() { ImGui::PopFont(); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
};

// The height of a line of text in the editor's font at that size.
float line_height(float size, TextWeight weight);
// The width of a text at that size.
float text_width(std::string_view text, float size, TextWeight weight);

// The text when it is at most `width` wide at that size; else its longest
// beginning of whole characters, blanks at its end left off, with an
// ellipsis that is.
std::string fitted(std::string_view text, float size, TextWeight weight, float width);

// A label: the text as it is, at a size, weight and colour.
void label(std::string_view text, float size, TextWeight weight, std::uint32_t rgb);
// A tooltip with the text while the last item is hovered.
void hover_text(std::string_view text);
// The style's hovered outline (1 point of the accent) around the last item
// while it is hovered.
void hover_outline();
// A button showing `text` exactly as it is, its id from the text (texts of
// ours only: a "##" in it would cut the label).
bool button(std::string_view text);
// A menu entry showing a user's text in full, its id the index; closes the
// menu when chosen.
bool menu_entry(int index, std::string_view text);
// A vertical line of the separator colour from the cursor, `height` high,
// taking one point of width.
void vertical_separator(float height);

// The top bar's and the view toolbar's rows: items centred in the row's
// height, added left to right from the content's left edge or right to left
// from its right edge, with the style's item spacing between them.
class Row {
public:
    // The current window's content region, cursor at its left edge.
    Row();
    // Places the cursor for the next item of that size at the left; returns its top-left.
    ImVec2 next(ImVec2 size);
    // Places the cursor for the next item of that size at the right; returns its top-left.
    ImVec2 next_from_right(ImVec2 size);
    float left() const noexcept { return left_; }
    float right() const noexcept { return right_; }
    float top() const noexcept { return top_; }
    float height() const noexcept { return height_; }

private:
    float left_, right_, top_, height_;
    bool first_left_ = true, first_right_ = true;
};

// The size a button with this text takes.
ImVec2 button_size(std::string_view text);

}  // namespace vantorium::editor::ui
