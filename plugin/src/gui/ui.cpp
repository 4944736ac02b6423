// The editor's ImGui helpers: scope guards, plain-text labels and the rows
// of the top bar.
#include "gui/ui.h"

#include <imgui_internal.h>

#include <string>
#include <vector>

#include "gui/fonts.h"
#include "gui/texts.h"

namespace vantorium::editor::ui {

namespace {

// A string_view need not end in a zero, so ImGui is given both ends of the text.
const char* end_of(std::string_view text) { return text.data() + text.size(); }

// Null means logging is off. Each thread has its own pointer, and the vector belongs to whoever
// set it.
thread_local std::vector<DrawnText>* text_log = nullptr;

// Uses the last item's rectangle, so it has to be called right after the item whose text it
// records.
void log_item(std::string_view text) { log_text(text, vec(ImGui::GetItemRectMin()), vec(ImGui::GetItemRectMax())); }

}  // namespace

// The vector must outlive its use here; pass null before it goes away.
void set_text_log(std::vector<DrawnText>* log) noexcept { text_log = log; }

void log_text(std::string_view text, Vec2 min, Vec2 max) {
    if (text_log) text_log->push_back({std::string(text), min, max});
}

Panel::Panel(const char* id, ImGuiWindowFlags flags, ImVec2 padding, std::uint32_t fill) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(fill));
    visible_ = ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleColor();
    // The count matches the three PushStyleVar calls above and has to change with them.
    ImGui::PopStyleVar(3);
}

Popup::Popup(Kind kind, const char* id, ImGuiWindowFlags flags) : kind_(kind) {
    switch (kind) {
        case Kind::Popup: open_ = ImGui::BeginPopup(id, flags); break;
        case Kind::Menu:
            open_ = ImGui::BeginMenu(id);
            // Once open, the last item is the submenu's window.
            if (!open_) log_item(id);
            break;
        case Kind::Modal: open_ = ImGui::BeginPopupModal(id, nullptr, flags); break;
    }
}

Popup::~Popup() {
    if (!open_) return;
    // EndPopup also ends a modal, so only the submenu needs its own call.
    if (kind_ == Kind::Menu)
        ImGui::EndMenu();
    else
        ImGui::EndPopup();
}

Font::Font(float size, TextWeight weight) { ImGui::PushFont(editor_font(size, weight)); }

// ImGui's line height of a font is the pixel size it was baked at.
float line_height(float size, TextWeight) { return size; }

float text_width(std::string_view text, float size, TextWeight weight) {
    // Measures with the font that label pushes, so the widths agree whatever font is current.
    // FLT_MAX means no width limit.
    return editor_font(size, weight)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), end_of(text)).x;
}

// Lists the places where the text may be cut, then searches them by halves for the last one that
// fits with the ellipsis added. Blanks before the cut go first, so "ab " becomes "ab…".
std::string fitted(std::string_view text, float size, TextWeight weight, float width) {
    if (text_width(text, size, weight) <= width) return std::string(text);
    const auto shortened = [&](std::size_t bytes) {
        std::string_view head = text.substr(0, bytes);
        while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
        return std::string(head) + std::string(gui_text::ELLIPSIS);
    };
    // Where whole characters end: before every byte that does not continue one.
    std::vector<std::size_t> ends;
    // UTF-8 continuation bytes have the form 10xxxxxx. In "aé b" the é takes two bytes, so the
    // cuts are 1, 3 and 4. The full length is not listed, as it is already known not to fit.
    for (std::size_t i = 1; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    // The longest that fits; widths grow with the text.
    std::size_t lo = 0, hi = ends.size();
    while (lo < hi) {
        // lo counts cuts known to fit, with 0 for none. Rounding up matters: at lo 2 and hi 3 the
        // middle must be 3, since rounding down would give 2 again and never finish.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (text_width(shortened(ends[mid - 1]), size, weight) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // When not even one character fits, the result is the ellipsis alone, also for a width of zero
    // or less.
    return lo == 0 ? std::string(gui_text::ELLIPSIS) : shortened(ends[lo - 1]);
}

void label(std::string_view text, float size, TextWeight weight, std::uint32_t rgb) {
    // Label sizes are among the baked ones, so the nearest font is exact.
    Font font(size, weight);
    StyleColour ink(ImGuiCol_Text, rgb);
    ImGui::TextUnformatted(text.data(), end_of(text));
    log_item(text);
}

void hover_text(std::string_view text) {
    if (text.empty() || !ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    // Wraps long texts at 30 times the font size, 390 points for a 13 point font.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(text.data(), end_of(text));
    log_item(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void hover_outline() {
    if (!ImGui::IsItemHovered()) return;
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), colour(gui_colour::ACCENT),
                                        ImGui::GetStyle().FrameRounding, 0, 1.0f);
}

bool button(std::string_view text) {
    // Copied into a string because ImGui's Button needs a terminating zero.
    const bool clicked = ImGui::Button(std::string(text).c_str());
    log_item(text);
    hover_outline();
    return clicked;
}

// The Selectable has a hidden label and takes its id from the index, so two entries with the same
// text stay distinct. The visible text is painted over it.
bool menu_entry(int index, std::string_view text) {
    Id id(index);
    const ImVec2 size(text_width(text, ImGui::GetFontSize(), TextWeight::Regular), ImGui::GetTextLineHeight());
    // Taken before the Selectable, which moves the cursor on to the next line.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool chosen = ImGui::Selectable("##entry", false, 0, size);
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.data(), end_of(text));
    log_item(text);
    return chosen;
}

void vertical_separator(float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(1.0f, height));
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x, at.y + height), ImGui::GetColorU32(ImGuiCol_Separator));
}

// Matches what ImGui's Button takes: the text plus the frame padding on both sides. Text 40 wide
// with padding 4 gives 48. It measures in the current font, so call it with the font the button
// will use.
ImVec2 button_size(std::string_view text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 t = ImGui::CalcTextSize(text.data(), end_of(text));
    return ImVec2(t.x + 2.0f * style.FramePadding.x, t.y + 2.0f * style.FramePadding.y);
}

// These are window coordinates, as SetCursorPos expects, not the screen points a draw list uses.
Row::Row() {
    const ImVec2 min = ImGui::GetWindowContentRegionMin();
    const ImVec2 max = ImGui::GetWindowContentRegionMax();
    left_ = min.x;
    right_ = max.x;
    top_ = min.y;
    height_ = max.y - min.y;
}

// Spacing goes before every item but the first. From a left edge of 8 with spacing 8, items 100
// and 50 wide start at 8 and 116. An item 20 high in a row 30 high sits 5 below the top.
ImVec2 Row::next(ImVec2 size) {
    if (!first_left_) left_ += ImGui::GetStyle().ItemSpacing.x;
    first_left_ = false;
    const ImVec2 at(left_, top_ + (height_ - size.y) * 0.5f);
    ImGui::SetCursorPos(at);
    left_ += size.x;
    return at;
}

// The width comes off before placing, so right() is then the left edge of the newest item. From
// 500 with spacing 8, items 40 and 14 wide start at 460 and 438.
ImVec2 Row::next_from_right(ImVec2 size) {
    if (!first_right_) right_ -= ImGui::GetStyle().ItemSpacing.x;
    first_right_ = false;
    right_ -= size.x;
    const ImVec2 at(right_, top_ + (height_ - size.y) * 0.5f);
    ImGui::SetCursorPos(at);
    return at;
}

}  // namespace vantorium::editor::ui
