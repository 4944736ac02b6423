// The status bar, the view toolbar at the right of the top bar, and the pair
// of peak meters.
#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gui/editor_frame.h"
#include "gui/editor_parts.h"
#include "gui/imgui_painter.h"
#include "gui/rack_texts.h"
#include "gui/texts.h"
#include "layout/rack_layout.h"

namespace vantorium::editor {

namespace {

constexpr float STATUS_TEXT_SIZE = 12.0f;

// The meters: two bars 5 wide, 7 apart, in a 14 × 30 area; -48 dB is empty.
const ImVec2 METER_AREA{14.0f, 30.0f};
constexpr float METER_BAR_WIDTH = 5.0f;
constexpr float METER_BAR_STEP = 7.0f;
constexpr float METER_ROUNDING = 1.0f;
constexpr float METER_RANGE_DB = 48.0f;
// At this peak 20·log10 gives exactly -100 dB, the value of SILENCE_DB, so the level runs into its
// floor without a jump and log10 never sees a zero.
constexpr float SILENCE_PEAK = 0.00001f;
constexpr float SILENCE_DB = -100.0f;
constexpr float CLIP_DB = -1.0f;
constexpr float HOT_DB = -9.0f;

// Takes its place from the row's right edge, so it has to be called in its turn among the
// toolbar's other items. The row's position is relative to the window while a draw list works in
// screen points, so the Dummy both reserves the area and yields the screen origin for the bars.
void peak_meters(ui::Row& row, const StudioShared& shared) {
    const ImVec2 at = row.next_from_right(METER_AREA);
    ImGui::Dummy(METER_AREA);
    const ImVec2 origin = ImGui::GetItemRectMin();
    (void)at;
    ImGuiPainter painter(*ImGui::GetWindowDrawList());
    const float peaks[] = {shared.peak_left.load(), shared.peak_right.load()};
    for (int ch = 0; ch < 2; ++ch) {
        const MeterBar bar = meter_bar(peaks[ch]);
        const Vec2 min{origin.x + METER_BAR_STEP * static_cast<float>(ch), origin.y};
        const Vec2 max{min.x + METER_BAR_WIDTH, origin.y + METER_AREA.y};
        painter.fill_rect(min, max, Colour::rgb(gui_colour::METER_TRACK), METER_ROUNDING);
        // The fill grows upward from the bottom edge: a fill of 0.5 starts 15 points above it in
        // the 30 point area. An empty bar leaves just the track.
        if (bar.fill > 0.0f)
            painter.fill_rect({min.x, max.y - bar.fill * METER_AREA.y}, max, Colour::rgb(bar.rgb), METER_ROUNDING);
    }
}

}  // namespace

// Builds the right half of the status line. Transport and tempo are each loaded once, so the tempo
// that is tested is the one that is printed. A playing host with a tempo of 0 or less counts as
// stopped here.
std::string status_counts(const Studio& studio, const StudioShared& shared) {
    std::string text = rack_text::counted(studio.module_ids().size(), rack_text::MODULE_WORD);
    text += gui_text::COUNT_JOIN;
    text += rack_text::counted(studio.handle().cables().size(), rack_text::CABLE_WORD);
    text += gui_text::COUNT_JOIN;
    const float tempo = shared.host_tempo.load();
    if (shared.host_playing.load() == 1 && tempo > 0.0f) {
        char digits[64];
        // Fixed format with no decimals rounds to a whole number, so 119.6 reads "120". Even the
        // largest finite float needs just 39 digits, and to_chars writes no terminating zero,
        // hence the append up to r.ptr.
        const auto r = std::to_chars(digits, digits + sizeof digits, tempo, std::chars_format::fixed, 0);
        text += gui_text::PLAYING_AT;
        text.append(digits, r.ptr);
        text += gui_text::BPM;
    } else {
        text += gui_text::STOPPED;
    }
    return text;
}

// The counts are placed first because their width decides how much room the hint on the left has.
void status_line(EditorState& state, Studio& studio) {
    ui::Row row;
    const std::string_view left = state.hover_text.empty() ? gui_text::HELP_LINE : std::string_view(state.hover_text);
    const std::string right = status_counts(studio, *state.shared);
    row.next_from_right(ImVec2(ui::text_width(right, STATUS_TEXT_SIZE, TextWeight::Regular), STATUS_TEXT_SIZE));
    ui::label(right, STATUS_TEXT_SIZE, TextWeight::Regular, gui_colour::DIM);
    // In a narrow window the hint ends with an ellipsis short of the counts.
    const float room = row.right() - ImGui::GetStyle().ItemSpacing.x - row.left();
    const std::string shown = ui::fitted(left, STATUS_TEXT_SIZE, TextWeight::Regular, room);
    row.next(ImVec2(ui::text_width(shown, STATUS_TEXT_SIZE, TextWeight::Regular), STATUS_TEXT_SIZE));
    ui::label(shown, STATUS_TEXT_SIZE, TextWeight::Regular, gui_colour::DIM);
}

// Zoom and pan have to be stored together: the new pan is what keeps the view's centre in place at
// the new zoom.
void zoom_about_centre(EditorState& state, float factor) {
    const Rect view{state.view_rect.min, state.view_rect.max};
    const ViewState v = zoomed_about_centre(ViewState{.zoom = state.zoom, .pan = state.pan}, view, factor);
    state.zoom = v.zoom;
    state.pan = v.pan;
}

// Turns a linear peak into level, fill and colour. A peak of 0.5 is about -6 dB, which fills (48 -
// 6) / 48 = 0.875 of the bar in the WARN colour. Peaks above 1.0 stay at a full bar, and a NaN
// fails the comparison and reads as silence.
MeterBar meter_bar(float peak) noexcept {
    MeterBar bar;
    bar.db = peak > SILENCE_PEAK ? 20.0f * std::log10(peak) : SILENCE_DB;
    bar.fill = std::clamp((bar.db + METER_RANGE_DB) / METER_RANGE_DB, 0.0f, 1.0f);
    bar.rgb = bar.db > CLIP_DB ? gui_colour::ERROR : bar.db > HOT_DB ? gui_colour::WARN : gui_colour::GOOD;
    return bar;
}

// Items are added from the right edge inward, so the first one here ends up outermost. Each
// next_from_right must come directly before its item, with that item's size, since it sets the
// cursor the item is drawn at.
void view_toolbar(EditorState& state, ui::Row& row, Studio& studio) {
    row.next_from_right(ui::button_size(gui_text::FIT));
    if (ui::button(gui_text::FIT)) state.fit = true;
    ui::hover_text(gui_text::FIT_HINT);
    row.next_from_right(ui::button_size(gui_text::ZOOM_IN));
    if (ui::button(gui_text::ZOOM_IN)) zoom_about_centre(state, ZOOM_IN_STEP);
    row.next_from_right(ui::button_size(gui_text::ZOOM_OUT));
    if (ui::button(gui_text::ZOOM_OUT)) zoom_about_centre(state, ZOOM_OUT_STEP);
    peak_meters(row, *state.shared);
    row.next_from_right(ImVec2(1.0f, row.height()));
    ui::vertical_separator(row.height());
    macro_strip(state, row, studio);
}

}  // namespace vantorium::editor
