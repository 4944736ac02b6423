// The rack view: the central panel. Each frame it lays the racks out in the
// HP plane, maps it to the screen by zoom and pan, draws the cases, the
// faceplates and the cables, turns the wheel into zoom, pan or knob turns,
// leaves a hover text for the status bar, then hands over to the pointer and
// key handling, the right-click menu, the empty-studio hint and the dump.
//
// Sections: frame facts · rack cases · faceplates and cables · hover texts ·
// the frame
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/numeric.h"
#include "gui/editor_parts.h"
#include "gui/faceplate_draw.h"
#include "gui/imgui_painter.h"
#include "gui/knob_draw.h"
#include "gui/rack_texts.h"
#include "gui/rack_view.h"
#include "gui/texts.h"
#include "gui/ui.h"
#include "look/value_text.h"
#include "layout/widget_dump.h"
#include "studio/platform.h"
#include "studio/rack_style.h"

namespace vantorium::editor {

namespace {

// ImGui hides everything from "##" on, so this is an id without visible text. OpenPopup and the
// Popup in rack_view must use the same id in the same window, or the menu never appears.
constexpr const char* RACK_MENU_ID = "##rack_menu";
// Faceplates this far outside the view are still drawn, so nothing pops in at the edges.
constexpr float CULL_MARGIN = 40.0f;
// The toolkit reports the wheel in notches; the view works in points of smooth scrolling.
constexpr float WHEEL_NOTCH_POINTS = 60.0f;
// The hint's sizes are in screen points and ignore the zoom, so it stays equally readable at any
// zoom.
constexpr float EMPTY_HINT_SIZE = 18.0f;
constexpr Vec2 EMPTY_HINT_PADDING{14.0f, 8.0f};
constexpr float EMPTY_HINT_ROUNDING = 8.0f;

// Case drawing, in HP (times the zoom) unless stated.
constexpr float CASE_ROUNDING = 0.8f, CASE_MAX_ROUNDING = 14.0f;
constexpr float CASE_SHADOW_DROP = 0.6f;
// Alphas out of 255: the shadow is about 47 % opaque, a grain line about 9 %.
constexpr std::uint8_t CASE_SHADOW_ALPHA = 120, GRAIN_ALPHA = 22;
constexpr float GRAIN_SPACING = 6.0f, GRAIN_SLANT = 0.6f, GRAIN_WIDTH = 0.12f;
constexpr float CORNER_RADIUS = 1.1f, CORNER_INSET = 1.2f;
// At zoom 10 the title is 17 points high and the info text 13. TITLE_Y is measured down from the
// top of the case, not from its first row.
constexpr float TITLE_INSET = 0.6f, TITLE_Y = 2.184f, TITLE_SIZE = 1.7f, INFO_SIZE = 1.3f;
constexpr std::uint8_t TITLE_ALPHA = 224, INFO_ALPHA = 153;
// The holes sit 1 HP apart and are 0.36 HP wide: at zoom 4 that is under 1.5 points of hole every
// 4 points.
constexpr float RAIL = 1.1f, HOLE_RADIUS = 0.18f;
// Below this zoom a rail's holes would merge into a line.
constexpr float HOLES_MIN_ZOOM = 4.0f;

// Takes the id of the style in use, after the fallback in style_of, not the id stored in the rack.
bool wood_grained(std::string_view style) {
    return style == "main" || style == "bento42" || style == "studio126" || style == "cabinet104";
}

// Always yields a style, so the drawing and text code need no case for an unknown id.
const RackStyle& style_of(const Rack& rack) {
    const RackStyle* s = RackStyle::by_id(rack.style);
    return s ? *s : main_rack_style();
}

// ---- frame facts -------------------------------------------------------------------

bool any_popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); }

// ImGui reports a position far outside the screen when there is no mouse; that becomes an empty
// optional instead of a point to test against.
std::optional<Vec2> hover_position() {
    if (!ImGui::IsMousePosValid()) return std::nullopt;
    return ui::vec(ImGui::GetIO().MousePos);
}

// f.view is derived from the zoom, the pan and the view rectangle. It must be rebuilt after any of
// them changes, or drawing and hit tests would use different mappings from the state.
void refresh_view(EditorState& state, RackFrame& f) {
    f.view = view_transform(ViewState{.zoom = state.zoom, .pan = state.pan}, f.view_rect);
}

// Changes the state only; f.view stays as it was until refresh_view runs.
void apply(EditorState& state, const ViewState& v) {
    state.zoom = v.zoom;
    state.pan = v.pan;
}

// Runs before anything is drawn, so the cases, faceplates and cables of this frame already use the
// new zoom and pan. An open pop-up stops it, which keeps the rack still behind a menu.
void zoom_and_scroll(EditorState& state, Studio& studio, RackFrame& f) {
    if (!f.over || !f.pointer || any_popup_open()) return;
    const ImGuiIO& io = ImGui::GetIO();
    // One notch gives 60 points. Devices that report fractions scale alike: 0.1 of a notch gives
    // 6.
    const float dx = io.MouseWheelH * WHEEL_NOTCH_POINTS, dy = io.MouseWheel * WHEEL_NOTCH_POINTS;
    if (dx == 0.0f && dy == 0.0f) return;
    // f.hit is not filled yet at this point, so the wheel makes its own test. rack_view tests
    // again later because the view may have moved under the pointer.
    const Hit hit = hit_test(f.view, f.scene.scene(), state.layout_cache, *f.pointer);
    const ViewState now{.zoom = state.zoom, .pan = state.pan};
    // The order decides who gets the wheel: with Ctrl or Super held it zooms even over a knob,
    // otherwise a knob under the pointer takes it, and only then does the view pan.
    if (io.KeyCtrl || io.KeySuper) {
        apply(state, zoomed_at(now, f.view_rect, *f.pointer, wheel_zoom_factor(dy)));
    } else if (const auto* knob = std::get_if<HitControl>(&hit)) {
        // A knob uses the vertical wheel only, and Shift is handed on to it instead of swapping
        // the axes.
        knob_wheel(state, studio, knob->slot, knob->param, dy, io.KeyShift);
    } else {
        // Shift swaps the axes, so a plain wheel can pan sideways: one notch of {0, 60} becomes
        // {60, 0}.
        state.pan = state.pan + (io.KeyShift ? Vec2{dy, dx} : Vec2{dx, dy});
    }
    refresh_view(state, f);
}

// ---- rack cases ---------------------------------------------------------------------

std::string rack_title(const Rack& rack) {
    std::string out(style_of(rack).name);
    // The main rack shows its style name alone. Others add their id, as in "  ·  #3", which tells
    // racks of the same style apart.
    if (rack.id != MAIN_RACK_ID) out += std::string(rack_text::TITLE_ID) + std::to_string(rack.id);
    return out;
}

std::string rack_info(const Studio& studio, const Rack& rack) {
    const std::size_t n = studio.modules_in_rack(rack.id);
    std::string out = std::to_string(rack.hp) + std::string(rack_text::HP_DOT);
    out += rack.rows == 1 ? std::string(rack_text::ONE_ROW) : std::to_string(rack.rows) + std::string(rack_text::ROWS);
    return out + std::string(rack_text::DOT) + rack_text::counted(n, rack_text::MODULE_WORD);
}

// top, left, right and edge_y are screen coordinates, while hp sets the number of holes. Both
// calls in draw_case pass the rail's lower edge as edge_y, where the darker line goes.
void draw_rail(Painter& p, float left, float right, float top, float z, std::uint16_t hp, Colour rail, float edge_y) {
    p.fill_rect({left, top}, {right, top + RAIL * z}, rail, 0.0f);
    p.line({left, edge_y}, {right, edge_y}, scaled(rail, 0.65f), 1.0f);
    // Written as a negated comparison so that a zoom that is not a number also skips the holes. At
    // exactly 4 none are drawn.
    if (!(z > HOLES_MIN_ZOOM)) return;
    const Colour hole = scaled(rail, 0.55f);
    // Each hole sits in the middle of its HP column: at zoom 10 the first is 5 points from the
    // left, the next 15. The 0.55 is half of RAIL, which centres the holes vertically.
    for (std::uint16_t k = 0; k < hp; ++k)
        p.fill_circle({left + z * (static_cast<float>(k) + 0.5f), top + 0.55f * z}, HOLE_RADIUS * z, hole);
}

void draw_case(Painter& p, const Studio& studio, const ViewTransform& view, const RackRect& rr) {
    const Rack* rack = studio.rack(rr.rack_id);
    // The layout entry holds only an id, so a rack the studio does not find is passed over.
    if (!rack) return;
    const RackStyle& style = style_of(*rack);
    const Colour body = Colour::rgb(style.body_colour), row = Colour::rgb(style.row_colour);
    const Colour rail = Colour::rgb(style.rail_colour);
    const float z = view.zoom;
    const Vec2 lo = view.to_screen(rr.min), hi = view.to_screen(rr.max);
    const float width = hi.x - lo.x;
    // At zoom 10 the radius is 8; at zoom 20 it would be 16 and is held at 14. The floor keeps it
    // a whole number.
    const float r = std::floor(std::clamp(CASE_ROUNDING * z, 0.0f, CASE_MAX_ROUNDING));

    // Later shapes cover earlier ones, so the order matters: shadow, body, outline, grain and
    // corners, texts, then the rows. The shadow is the case's own shape moved straight down.
    p.fill_rect({lo.x, lo.y + CASE_SHADOW_DROP * z}, {hi.x, hi.y + CASE_SHADOW_DROP * z},
                premultiplied(0, 0, 0, CASE_SHADOW_ALPHA), r);
    p.fill_rect(lo, hi, body, r);
    // The half-point inset puts the centre of the 1-point line inside the edge, so the outline
    // does not spill over the case.
    p.stroke_rect({lo.x + 0.5f, lo.y + 0.5f}, {hi.x - 0.5f, hi.y - 0.5f}, lighten(body, 0.12f), r, 1.0f);
    if (wood_grained(style.id)) {
        // Width and spacing both grow with the zoom, so the number of lines stays about the same
        // while zooming: a case 90 HP wide gets 15. Narrow cases get at least 3.
        const int n = saturate_cast<int>(std::max(width / (GRAIN_SPACING * z), 3.0f));
        const Colour grain = premultiplied(0, 0, 0, GRAIN_ALPHA);
        for (int i = 0; i < n; ++i) {
            // Each line starts in the middle of one of n equal strips, which leaves half a strip
            // free at either side.
            const float x = lo.x + (static_cast<float>(i) + 0.5f) * width / static_cast<float>(n);
            p.line({x, lo.y + 2.0f}, {x + GRAIN_SLANT * z, hi.y - 2.0f}, grain, GRAIN_WIDTH * z);
        }
    }
    if (style.id == "travel84") {
        const Vec2 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
        for (Vec2 corner : {lo, Vec2{hi.x, lo.y}, hi, Vec2{lo.x, hi.y}}) {
            // The disc moves from its corner towards the centre by a fixed distance. With the
            // centre at (30, 40) from the corner, the length is 50; at zoom 10 the inset is 12, so
            // the disc moves by (7.2, 9.6).
            const Vec2 to = centre - corner;
            const float len = std::hypot(to.x, to.y);
            // A case of no size would make the length 0, so the corner itself is used instead of
            // dividing by it.
            const Vec2 at = len > 0.0f ? corner + (CORNER_INSET * z / len) * to : corner;
            p.fill_circle(at, CORNER_RADIUS * z, Colour::rgb(rack_colour::SCREW));
        }
    }

    const std::uint32_t ink = luminance(body) > 0.5f ? rack_colour::DARK_TITLE : rack_colour::TEXT;
    const Colour ink_rgb = Colour::rgb(ink);
    // Only y is taken from this conversion and only x from those below; the other coordinate is a
    // filler.
    const float text_y = view.to_screen({0.0f, rr.min.y + TITLE_Y}).y;
    draw_panel_text(p, {view.to_screen({rr.inner.x + TITLE_INSET, 0.0f}).x, text_y}, TextAlign::Start,
                    rack_title(*rack), TITLE_SIZE * z, static_cast<float>(rr.hp) * z,
                    premultiplied(ink_rgb.r, ink_rgb.g, ink_rgb.b, TITLE_ALPHA));
    draw_panel_text(p, {view.to_screen({rr.inner.x + static_cast<float>(rr.hp) - TITLE_INSET, 0.0f}).x, text_y},
                    TextAlign::End, rack_info(studio, *rack), INFO_SIZE * z, 0.0f,
                    premultiplied(ink_rgb.r, ink_rgb.g, ink_rgb.b, INFO_ALPHA));

    const float left = view.to_screen(rr.inner).x;
    const float right = view.to_screen({rr.inner.x + static_cast<float>(rr.hp), 0.0f}).x;
    // Row j starts j pitches below the first. The dark recess is filled before its two rails,
    // which lie inside the faceplate height at its top and bottom.
    for (std::uint8_t j = 0; j < rr.rows; ++j) {
        const float row_y = rr.inner.y + RACK_ROW_PITCH_HP * static_cast<float>(j);
        const float top = view.to_screen({0.0f, row_y}).y;
        const float bottom = view.to_screen({0.0f, row_y + FACEPLATE_HEIGHT_HP}).y;
        p.fill_rect({left, top}, {right, bottom}, darken(row, 0.55f), 0.0f);
        draw_rail(p, left, right, top, z, rr.hp, rail, top + RAIL * z);
        draw_rail(p, left, right, bottom - RAIL * z, z, rr.hp, rail, bottom);
    }
}

// ---- faceplates and cables -------------------------------------------------------------

std::optional<std::uint16_t> moving_module(const EditorState& state) {
    // A module being dragged is left out by draw_faceplates, so it does not also appear at its old
    // place.
    if (const auto* m = std::get_if<DragModuleMove>(&state.drag)) return m->module;
    return std::nullopt;
}

void draw_faceplates(EditorState& state, const Studio& studio, Painter& p, const RackFrame& f) {
    // With the view starting at x = 100, a faceplate whose right edge is at 70 is still drawn, and
    // one ending at 50 is not.
    const Rect shown{f.view_rect.min - Vec2{CULL_MARGIN, CULL_MARGIN}, f.view_rect.max + Vec2{CULL_MARGIN, CULL_MARGIN}};
    const auto skip = moving_module(state);
    const RackScene scene = f.scene.scene();
    for (const PlacedModule& m : f.scene.modules) {
        // While nothing is being moved skip is empty, and an empty optional equals no slot.
        if (skip == m.slot) continue;
        const auto world = module_world_rect(scene, m.slot);
        if (!world) continue;
        const Rect screen{f.view.to_screen(world->min), f.view.to_screen(world->max)};
        const bool overlaps = screen.min.x <= shown.max.x && screen.max.x >= shown.min.x &&
                              screen.min.y <= shown.max.y && screen.max.y >= shown.min.y;
        if (overlaps) draw_faceplate({state.layout_cache, state.pictures}, studio, p, m.slot, screen, false);
    }
}

// Over a panel or a knob, every cable of that module is highlighted. Over a jack only the cables
// on that jack are, and anywhere else none.
bool highlighted(const Hit& hit, const HandleCable& c) {
    if (const auto* m = std::get_if<HitPanel>(&hit)) return c.from_slot == m->slot || c.to_slot == m->slot;
    if (const auto* k = std::get_if<HitControl>(&hit)) return c.from_slot == k->slot || c.to_slot == k->slot;
    if (const auto* j = std::get_if<HitJack>(&hit))
        return j->is_output ? c.from_slot == j->slot && c.from_output == j->port
                            : c.to_slot == j->slot && c.to_input == j->port;
    return false;
}

void draw_cables(EditorState& state, const Studio& studio, Painter& p, const RackFrame& f) {
    const std::vector<HandleCable> cables = studio.handle().cables();
    const RackScene scene = f.scene.scene();
    for (const HandleCable& c : cables) {
        // The last value tells outputs from inputs: the from end is looked up as an output, the to
        // end as an input. A cable is drawn only if both ends have a position.
        const auto from = jack_screen_pos(f.view, scene, state.layout_cache, {c.from_slot, c.from_output, true});
        const auto to = jack_screen_pos(f.view, scene, state.layout_cache, {c.to_slot, c.to_input, false});
        if (from && to) draw_cable(p, *from, *to, Colour::rgb(c.color), f.view.zoom, highlighted(f.hit, c));
    }
}

// Centred on the view, which puts it on the rail between the main rack's
// rows: the toast's backing keeps it readable there.
// The right-click menu opens on a secondary click in the view, for the hit
// the press stored. A click that lands on the view while another pop-up menu
// is open only closes that menu in ImGui (at the end of this frame): the
// view's own opens on the next frame for what the pointer was over, so the
// one click does both.
void open_rack_menu(EditorState& state, const RackFrame& f) {
    // Reading the flag also clears it, so a wish left by the previous frame opens the menu once.
    if (std::exchange(state.menu_wanted, false)) ImGui::OpenPopup(RACK_MENU_ID);
    if (!ImGui::GetIO().MouseClicked[ImGuiMouseButton_Right]) return;
    if (f.over) {
        ImGui::OpenPopup(RACK_MENU_ID);
        return;
    }
    // f.over is false while a pop-up blocks the window, so this asks again with pop-ups allowed.
    // The pointer must still be inside the view and the window hovered, so a click on the pop-up
    // itself does not count.
    const bool behind_a_menu = f.pointer && inside(f.view_rect, *f.pointer) && any_popup_open() &&
                               ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    if (!behind_a_menu) return;
    // Stored now because the pointer may have moved by the time the menu opens on the next frame.
    state.menu_target = hit_test(f.view, f.scene.scene(), state.layout_cache, *f.pointer);
    state.menu_wanted = true;
}

void draw_empty_hint(const EditorState& state, Painter& p, const Rect& r) {
    const std::string_view text =
        state.shared->kind == StudioKind::Effect ? rack_text::EMPTY_EFFECT : rack_text::EMPTY_INSTRUMENT;
    // The text is measured first so that it can be centred: 300 points of text in a view 800 wide
    // start 250 from its left edge.
    const Vec2 size = p.text_size(text, EMPTY_HINT_SIZE, TextWeight::Regular, 0.0f);
    const Vec2 centre{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
    const Vec2 at{centre.x - size.x / 2, centre.y - size.y / 2};
    p.fill_rect(at - EMPTY_HINT_PADDING, at + size + EMPTY_HINT_PADDING,
                with_alpha(Colour::rgb(gui_colour::WINDOW), gui_colour::TOAST_ALPHA / 255.0f), EMPTY_HINT_ROUNDING);
    p.text(at, text, EMPTY_HINT_SIZE, Colour::rgb(rack_colour::DIM), TextWeight::Regular, 0.0f);
}

std::string_view kind_word(PortKind k) {
    // There is no default label, so the compiler can warn when a new kind is added. A value
    // outside the enum falls through to "CV".
    switch (k) {
        case PortKind::Audio: return rack_text::KIND_AUDIO;
        case PortKind::Gate: return rack_text::KIND_GATE;
        case PortKind::Cv: break;
    }
    return rack_text::KIND_CV;
}

}  // namespace

// ---- hover texts -----------------------------------------------------------------------------

std::string knob_value_line(const Studio& studio, std::uint16_t module, std::size_t param) {
    const HandleSlot* slot = studio.handle().slot(module);
    // An unknown slot, a slot without module info or an index past the last knob gives an empty
    // text.
    if (!slot || !slot->info || param >= slot->info->params.size()) return {};
    const ParamInfo& p = slot->info->params[param];
    std::string out = std::string(slot->info->name) + std::string(rack_text::DOT) + std::string(p.name) + ": ";
    return out + param_value_text(slot->info->type_id, p, slot->params[std::min(param, MAX_PARAMS - 1)]);
}

std::string hover_text_for(const Studio& studio, const Hit& hit) {
    if (const auto* h = std::get_if<HitRackHeader>(&hit)) {
        const Rack* rack = studio.rack(h->rack_id);
        return rack ? std::string(style_of(*rack).name) + std::string(rack_text::RACK_HINT) : std::string();
    }
    // The three kinds of hit that belong to a module are reduced to its slot number, so the checks
    // on slot and info are written once. A hit on nothing leaves here with an empty text.
    std::uint16_t module = 0;
    if (const auto* m = std::get_if<HitPanel>(&hit)) module = m->slot;
    else if (const auto* k = std::get_if<HitControl>(&hit)) module = k->slot;
    else if (const auto* j = std::get_if<HitJack>(&hit)) module = j->slot;
    else return {};
    const HandleSlot* slot = studio.handle().slot(module);
    if (!slot || !slot->info) return {};
    const ModuleInfo& info = *slot->info;
    const std::string name(info.name);
    const std::string dot(rack_text::DOT);
    if (std::holds_alternative<HitPanel>(hit))
        return name + dot + std::string(info.description) + std::string(rack_text::MODULE_HINT);
    if (const auto* k = std::get_if<HitControl>(&hit)) {
        // Checked before the index is used below to find the parameter's id for the macro lookup.
        if (k->param >= info.params.size()) return {};
        std::string out = knob_value_line(studio, module, k->param);
        if (const auto macro = studio.knob_macro(module, info.params[k->param].id))
            out += std::string(rack_text::ON_MACRO) + std::to_string(macro->macro + 1);
        return out + std::string(rack_text::KNOB_HINT);
    }
    // The earlier branches have dealt with every other kind, so this get cannot throw.
    const auto& j = std::get<HitJack>(hit);
    const auto ports = j.is_output ? info.outputs : info.inputs;
    if (j.port >= ports.size()) return {};
    const PortInfo& port = ports[j.port];
    std::string out = name + dot + std::string(port.name) + " " +
                      std::string(j.is_output ? rack_text::OUTPUT : rack_text::INPUT) + " (" +
                      std::string(kind_word(port.kind)) + ")" + std::string(rack_text::JACK_HINT);
    if (!j.is_output && studio.cable_into(module, j.port)) out += rack_text::UNPLUG_HINT;
    return out;
}

// ---- the widget dump -------------------------------------------------------------------------

void write_widget_dump_file(const Studio& studio, const RackFrame& frame, LayoutCache& layouts, WrittenDump& written) {
    // getenv needs a zero-terminated name, which a string_view does not promise, hence the
    // temporary string.
    const char* path = std::getenv(std::string(rack_text::DUMP_VARIABLE).c_str());
    // The dump is off unless the variable holds a non-empty path in valid UTF-8.
    if (!path || !*path || !platform::is_valid_utf8(path)) return;
    // Built on each frame while the dump is on, because only the finished text can show whether
    // anything changed.
    std::string text = widget_dump(studio, frame.scene.scene(), frame.view, layouts);
    // A new file for the same text every frame would cost the file system
    // (and a still editor) more than the rest of the frame.
    if (written.file && written.path == path && written.text == text && platform::file_id(path) == written.file) return;
    // Readers see the last frame's document or this one, never half of one;
    // a file rewritten this often need not reach the disk each time.
    if (!platform::replace_file(platform::Path(path), text, platform::Durability::Readers)) {
        // Forgetting the last write makes the next frame try again, even if the text stays the
        // same.
        written = {};
        return;
    }
    written.path = path;
    written.text = std::move(text);
    // Taken after the write, because it must describe the new file. If that file is later deleted
    // or replaced by another, the ids differ and the dump is written again although the text is
    // unchanged.
    written.file = platform::file_id(path);
}

// ---- the frame ---------------------------------------------------------------------------------

void rack_view(EditorState& state, Studio& studio) {
    // 1. The whole panel senses every button; its rectangle is this frame's view.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // InvisibleButton does not accept a size of zero, so a panel squeezed to nothing still counts
    // as 1 by 1.
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    ImGui::InvisibleButton("##rack_area", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    // While a mouse button is held on the area, the area is ImGui's active item. The flag keeps
    // the window hovered during such a drag, though not behind a pop-up.
    const bool window_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    RackFrame f;
    f.view_rect = Rect{ui::vec(min), {min.x + size.x, min.y + size.y}};
    state.view_rect = ScreenRect{.min = f.view_rect.min, .max = f.view_rect.max};
    ImGuiPainter painter(*ImGui::GetWindowDrawList());
    // Cases and cables can reach past the panel; the clip keeps them from painting over its
    // neighbours.
    painter.push_clip(f.view_rect.min, f.view_rect.max);
    painter.fill_rect(f.view_rect.min, f.view_rect.max, Colour::rgb(rack_colour::VIEW), 0.0f);

    // 2. and 3. Layout, and the fit that other actions asked for.
    f.scene = studio_scene(studio);
    state.rack_layout = f.scene.racks;
    if (state.fit) {
        // Cleared before the fit is tried, so a layout that yields no view is not tried again on
        // each frame.
        state.fit = false;
        if (const auto v = fitted_view(f.scene.racks, f.view_rect)) apply(state, *v);
    }
    // The first valid mapping of the frame. The layout, the view rectangle and a pending fit must
    // all be settled before it.
    refresh_view(state, f);
    f.pointer = hover_position();
    // True only if the pointer has a position, so later code may read *f.pointer after testing
    // f.over alone.
    f.over = f.pointer && inside(f.view_rect, *f.pointer) && window_hovered;

    // 4. to 8.
    zoom_and_scroll(state, studio, f);
    // Painted from back to front: the cases first, then the faceplates, then the cables across
    // both.
    for (const RackRect& rr : f.scene.racks) draw_case(painter, studio, f.view, rr);
    draw_faceplates(state, studio, painter, f);
    // Follows the wheel handling, so it uses the final view, and comes before the cables, which
    // need it for highlighting.
    if (f.over) f.hit = hit_test(f.view, f.scene.scene(), state.layout_cache, *f.pointer);
    draw_cables(state, studio, painter, f);
    // Emptied when the pointer leaves the view, so no old text lingers in the status bar.
    state.hover_text = f.over ? hover_text_for(studio, f.hit) : std::string();

    // 9. and 10.
    rack_input(state, studio, f, painter);
    // Runs after rack_input, which stores the target of a press in the view, so a menu opened in
    // this frame already has the right one.
    open_rack_menu(state, f);
    {
        ui::Popup menu(ui::Popup::Kind::Popup, RACK_MENU_ID);
        if (menu) {
            // A copy, so the menu functions hold a target that stays the same even if an entry's
            // action changes the state.
            const Hit target = state.menu_target;
            rack_menus(state, studio, target);
        }
    }

    // 11. and 12.
    if (studio.module_ids().empty()) draw_empty_hint(state, painter, f.view_rect);
    // The scene was laid out before input and menus ran, so a module added or removed by them
    // appears in the next frame's dump.
    write_widget_dump_file(studio, f, state.layout_cache, state.dump);
}

}  // namespace vantorium::editor
