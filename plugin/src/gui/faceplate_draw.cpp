/*
 * Paints one module's faceplate into a screen rectangle, back to front, so each later layer covers
 * the earlier ones. face_values gathers the slot's parameters, lights and macro assignments, the
 * layout comes from the cache, and paint_faceplate then draws from those two without asking the
 * studio again. Layout positions are in panel units, and a Panel turns them into screen points
 * with one scale for both axes. A module carried by the pointer is painted through a fading
 * wrapper around the same painter. Its shadow and picture go to the unwrapped painter because
 * their alpha is already worked out for the move.
 */
#include "gui/faceplate_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "base/numeric.h"
#include "gui/knob_draw.h"
#include "look/knob_cable.h"

namespace vantorium::editor {

namespace {

constexpr Colour BEZEL = Colour::rgb(0x111111);
constexpr Colour JACK_RING = Colour::rgb(0x2a2a2a);
constexpr Colour JACK_HOLE = Colour::rgb(0x030303);
constexpr Colour SCREW_HEAD = Colour::rgb(0xb8bbbe);
constexpr Colour SCREW_RIM = Colour::rgb(0x7d8083);
constexpr Colour SCREW_SLOT = Colour::rgb(0x5a5d60);
constexpr Colour MACRO_TAG = Colour::rgb(0xff6a2b);

constexpr std::uint8_t SHADOW_ALPHA = 110, MOVING_SHADOW_ALPHA = 40;
constexpr std::uint8_t SWITCH_HALO_ALPHA = 45;
// Brushed lines only show on large panels, screws on medium ones.
constexpr float BRUSHED_MIN_SCALE = 600.0f, SCREWS_MIN_SCALE = 250.0f;
// The screws' places, in panel units from the top-left and bottom-right corners.
constexpr float SCREW_INSET_X = 0.0312f, SCREW_TOP_Y = 0.012f, SCREW_BOTTOM_Y = 0.588f;
// Pictures fill a panel of this aspect's height; logos sit lower under a high title.
constexpr float LOGO_MAX_WIDTH = 0.86f, LOGO_HEIGHT = 0.09f;
// Tops of a logo in panel units: the larger one leaves room for a title at or above
// LOGO_TITLE_MAX_Y, the smaller one applies when there is no title or it sits further down.
constexpr float LOGO_TOP_UNDER_TITLE = 0.07f, LOGO_TOP = 0.012f, LOGO_TITLE_MAX_Y = 0.3f;
constexpr float TITLE_MARGIN = 0.012f;
constexpr float JACK_BOX_LIFT = 0.008f;

// Every call passes through, with each colour at 55 % of its opacity: a
// faceplate carried by the pointer.
class FadedPainter final : public Painter {
public:
    // Keeps a reference, so the wrapped painter must outlive this one.
    explicit FadedPainter(Painter& base) : base_(base) {}

    void fill_rect(Vec2 a, Vec2 b, Colour c, float r) override { base_.fill_rect(a, b, f(c), r); }
    void stroke_rect(Vec2 a, Vec2 b, Colour c, float r, float t) override { base_.stroke_rect(a, b, f(c), r, t); }
    void fill_circle(Vec2 c, float r, Colour col) override { base_.fill_circle(c, r, f(col)); }
    void stroke_circle(Vec2 c, float r, Colour col, float t) override { base_.stroke_circle(c, r, f(col), t); }
    void line(Vec2 a, Vec2 b, Colour c, float t) override { base_.line(a, b, f(c), t); }
    void polyline(std::span<const Vec2> p, Colour c, float t, bool closed) override {
        base_.polyline(p, f(c), t, closed);
    }
    void fill_convex(std::span<const Vec2> p, Colour c) override { base_.fill_convex(p, f(c)); }
    void bezier(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Colour col, float t) override { base_.bezier(a, b, c, d, f(col), t); }
    void text(Vec2 at, std::string_view s, float size, Colour c, TextWeight w, float wrap) override {
        base_.text(at, s, size, f(c), w, wrap);
    }
    // Measuring involves no colour and goes straight through, so a carried faceplate shrinks and
    // centres its texts exactly as a resting one does.
    Vec2 text_size(std::string_view s, float size, TextWeight w, float wrap) override {
        return base_.text_size(s, size, w, wrap);
    }
    void image(TextureId t, Vec2 a, Vec2 b, Vec2 ua, Vec2 ub, Colour tint) override {
        base_.image(t, a, b, ua, ub, f(tint));
    }
    void push_clip(Vec2 a, Vec2 b) override { base_.push_clip(a, b); }
    void pop_clip() override { base_.pop_clip(); }

private:
    static Colour f(Colour c) noexcept { return faded(c, MOVING_OPACITY); }
    Painter& base_;
};

// Panel units to screen points for one faceplate.
struct Panel {
    // References into the caller's objects: a Panel is valid just for the paint call that built
    // it.
    Painter& p;
    const FaceplateLayout& layout;
    Vec2 origin;
    float s;  // points per panel unit
    float width, height;  // screen points
    bool moving;

    // Both axes use s, which comes from the width. With origin (100, 50) and s = 500, panel point
    // (0.1, 0.2) lands at (150, 150).
    Vec2 at(float u, float v) const { return {origin.x + s * u, origin.y + s * v}; }
    // Taken from the real rectangle and not from s, so finish and picture reach its bottom edge
    // even when its aspect differs from the layout's.
    Vec2 max() const { return {origin.x + width, origin.y + height}; }
    // A filled rectangle centred on a panel point, w × h points.
    void bar(Vec2 centre, float w, float h, Colour c, float rounding = 0.0f) const {
        p.fill_rect({centre.x - w / 2, centre.y - h / 2}, {centre.x + w / 2, centre.y + h / 2}, c, rounding);
    }
};

// At least one point, so outlines stay visible when zoomed out; they begin to thicken once s
// passes about 833.
float outline_width(float s) { return std::max(s * 0.0012f, 1.0f); }

// Overlays the panel's surface pattern on the background that is already painted. The patterns are
// faint black or white, so the background colour shows through. A finish name that matches no
// branch leaves the panel plain.
void draw_finish(const Panel& k, float rounding) {
    Painter& p = k.p;
    const Vec2 lo = k.origin, hi = k.max();
    const std::string& finish = k.layout.finish;
    if (finish == "wood") {
        // One grain line per six points of width, at least two, each in the middle of its equal
        // column: a 60 point panel gets 10 lines at x = 3, 9, 15 and so on, each leaning 2 points
        // to the right on its way down.
        const int n = std::max(floor_cast<int>(k.width / 6.0f), 2);
        const Colour grain = premultiplied(0, 0, 0, 18);
        for (int i = 0; i < n; ++i) {
            const float x = lo.x + k.width * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            p.line({x, lo.y}, {x + 2.0f, hi.y}, grain, 1.5f);
        }
    } else if (finish == "brushed") {
        if (!(k.s > BRUSHED_MIN_SCALE)) return;
        // Lines lie 3 points apart starting 1 point down, every third one stronger. A height of 30
        // gives 10 lines, the last at 28, so none falls below the panel.
        const int n = floor_cast<int>(k.height / 3.0f);
        const Colour strong = premultiplied(255, 255, 255, 10), faint = premultiplied(255, 255, 255, 5);
        for (int i = 0; i < n; ++i) {
            const float y = lo.y + 1.0f + 3.0f * static_cast<float>(i);
            p.line({lo.x, y}, {hi.x, y}, i % 3 == 0 ? strong : faint, 1.0f);
        }
    } else if (finish == "glossy") {
        p.fill_rect(lo, {hi.x, lo.y + k.height * 0.22f}, premultiplied(255, 255, 255, 14), rounding);
    } else if (finish == "carbon") {
        // A checkerboard: odd rows start one cell further right and cells are two cell widths
        // apart. At s = 1000 a cell is 6 points, so even rows fill from 0, 12, 24 and odd rows
        // from 6, 18, 30. The 3 point minimum limits the number of rectangles on small panels and
        // keeps both loops advancing. Cells at the right and bottom edges are cut to the panel.
        const float c = std::max(k.s * 0.006f, 3.0f);
        const Colour cell = premultiplied(255, 255, 255, 6);
        int row = 0;
        for (float y = lo.y; y < hi.y; y += c, ++row) {
            for (float x = lo.x + (row % 2 == 1 ? c : 0.0f); x < hi.x; x += 2.0f * c)
                p.fill_rect({x, y}, {std::min(x + c, hi.x), std::min(y + c, hi.y)}, cell, 0.0f);
        }
    }
}

// Takes the unwrapped painter beside the Panel because the tint already holds the moving opacity;
// drawing through k.p would fade the picture twice. A layout without a picture, or one the store
// has no picture for, leaves the finish showing.
void draw_picture(const Panel& k, Painter& base, FacePictures& pictures) {
    const FaceplateLayout& l = k.layout;
    if (!l.image) return;
    const FacePicture* pic = pictures.find(*l.image);
    if (!pic) return;
    // The tint is computed here, not faded by the painter: one truncation, as for every other colour.
    const float alpha = std::clamp(l.image_alpha, 0.0f, 1.0f) * (k.moving ? MOVING_OPACITY : 1.0f);
    const Colour tint = with_alpha(WHITE, alpha);
    // Width over height of the picture; the minimum of 1 avoids a division by zero.
    const float a = static_cast<float>(pic->width) / static_cast<float>(std::max(pic->height, 1));
    if (l.logo) {
        // Fits the logo into a box of 86 % of the panel width by 0.09 high, keeping its aspect. On
        // a panel 0.1 wide, an aspect of 2 is limited by the width (0.086 by 0.043) and an aspect
        // of 0.5 by the height (0.045 by 0.09).
        const float lw = std::min(LOGO_MAX_WIDTH * l.width, LOGO_HEIGHT * a);
        const float lh = lw / a;
        const bool under_title = l.title && l.title_y <= LOGO_TITLE_MAX_Y;
        const float top = under_title ? LOGO_TOP_UNDER_TITLE : LOGO_TOP;
        const float left = l.width / 2 - lw / 2;
        base.image(pic->texture, k.at(left, top), k.at(left + lw, top + lh), {0, 0}, {1, 1}, tint);
        return;
    }
    const float panel_aspect = l.width / PANEL_HEIGHT;
    Vec2 uv0{0, 0}, uv1{1, 1};
    // Covers the panel by cropping the picture's overhang equally on both sides. With a panel
    // aspect of 0.5, a picture of aspect 2 shows its middle quarter, u from 0.375 to 0.625; one of
    // aspect 0.25 shows its middle half, v from 0.25 to 0.75.
    if (a > panel_aspect) {
        const float share = panel_aspect / a;
        uv0.x = (1 - share) / 2;
        uv1.x = (1 + share) / 2;
    } else {
        const float share = a / panel_aspect;
        uv0.y = (1 - share) / 2;
        uv1.y = (1 + share) / 2;
    }
    base.image(pic->texture, k.origin, k.max(), uv0, uv1, tint);
}

// Draws one decoration, chosen by std::visit from the element's type. Each position is the centre
// of the shape, not its corner.
struct DecorDrawer {
    const Panel& k;
    void operator()(const DecorText& d) const {
        draw_panel_text(k.p, k.at(d.x, d.y), TextAlign::Centre, d.text, d.size * k.s, 0.0f, d.colour);
    }
    void operator()(const DecorRect& d) const {
        const Vec2 c = k.at(d.x, d.y);
        const float w = d.w * k.s, h = d.h * k.s;
        if (d.filled) {
            k.bar(c, w, h, d.colour);
            return;
        }
        // The stroke lies inside the edge: its centre line is half a width in.
        const float t = outline_width(k.s);
        k.p.stroke_rect({c.x - w / 2 + t / 2, c.y - h / 2 + t / 2}, {c.x + w / 2 - t / 2, c.y + h / 2 - t / 2},
                        d.colour, 0.0f, t);
    }
    void operator()(const DecorLine& d) const {
        // The minimum height keeps a thin line from vanishing at small zooms.
        k.bar(k.at(d.x, d.y), d.w * k.s, std::max(d.h * k.s, 1.0f), d.colour);
    }
    void operator()(const DecorCircle& d) const {
        const Vec2 c = k.at(d.x, d.y);
        if (d.filled) {
            k.p.fill_circle(c, d.r * k.s, d.colour);
            return;
        }
        const float t = outline_width(k.s);
        // The radius is reduced by half the stroke so the outer edge meets d.r: at s = 1000 a
        // radius of 0.01 gives a 1.2 point stroke centred at 9.4, ending at 10.
        k.p.stroke_circle(c, d.r * k.s - t / 2, d.colour, t);
    }
};

void draw_screws(const Panel& k) {
    const float s = k.s;
    for (Vec2 c : {k.at(SCREW_INSET_X, SCREW_TOP_Y), k.at(k.layout.width - SCREW_INSET_X, SCREW_BOTTOM_Y)}) {
        const float r = 0.0045f * s;
        k.p.fill_circle(c, r, SCREW_HEAD);
        k.p.stroke_circle(c, r + 0.5f, SCREW_RIM, 1.0f);
        // Half of the diagonal slot, about 0.0041 long in panel units against a head radius of
        // 0.0045, so the slot ends inside the head.
        const Vec2 half{0.0035f * s, 0.0021f * s};
        k.p.line(c - half, c + half, SCREW_SLOT, std::max(0.0008f * s, 1.0f));
    }
}

// The comparison is false for NaN, so NaN gives 0 as well.
float clamp01(float x) { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; }

// Light 0 has a second role: for step LEDs it holds the current step, and the LED whose index
// equals the rounded value is lit. With lights[0] at 2, step LED 2 is on and the others are off.
// NaN counts as step 0. Other LEDs take their brightness from the light at their own index.
void draw_leds(const Panel& k, const std::array<float, MAX_LIGHTS>& lights) {
    const float step = std::isnan(lights[0]) ? 0.0f : lights[0];
    const long long position = round_cast<long long>(step);
    const float d = 0.0045f * k.s;
    for (const FaceLed& led : k.layout.leds) {
        float b = 0.0f;
        if (led.kind == LedKind::StepLed) {
            // The sign is tested before the cast, since a negative position would wrap to a huge
            // unsigned index; a negative step lights no LED.
            b = position >= 0 && led.index == static_cast<std::uint64_t>(position) ? 1.0f : 0.0f;
        } else if (led.index < MAX_LIGHTS) {
            b = clamp01(lights[led.index]);
        }
        const Vec2 c = k.at(led.x, led.y);
        k.p.fill_circle(c, 1.25f * d, BEZEL);
        // An unlit LED keeps a dark shade of its own colour, and brightness blends from there to
        // the full colour.
        const Colour off = lerp_colour(led.colour, BLACK, 0.78f);
        k.p.fill_circle(c, d, lerp_colour(off, led.colour, b));
        // The glow's opacity follows the brightness, up to 0.22 at full; below the threshold it is
        // left out.
        if (!k.moving && b > 0.05f) k.p.fill_circle(c, 2.4f * d, with_alpha(led.colour, std::min(b * 0.22f, 1.0f)));
    }
}

// Input and output jacks share this drawing; what sets them apart can come only from the layout's
// box and nut colours.
void draw_jack(const Panel& k, const FaceControl& fc, Vec2 c) {
    const float s = k.s;
    if (fc.boxed) {
        // Whole points, up to 6: s = 1000 gives 3, and from about 2000 on it stays at 6.
        const float rounding = std::floor(std::min(0.003f * s, 6.0f));
        k.bar(k.at(fc.x, fc.y - JACK_BOX_LIFT), fc.box_width * s, fc.box_height * s, fc.box_colour, rounding);
    }
    // A hexagonal nut, turned a little so it does not look machine-drawn.
    const float R = 0.0125f * s;
    std::array<Vec2, 6> nut;
    for (std::size_t i = 0; i < nut.size(); ++i) {
        const float theta = 0.26f + static_cast<float>(i) * std::numbers::pi_v<float> / 3.0f;
        nut[i] = c + R * Vec2{std::cos(theta), std::sin(theta)};
    }
    k.p.fill_convex(nut, lerp_colour(fc.nut_colour, BLACK, 0.35f));
    k.p.polyline(nut, fc.nut_colour, 1.0f, true);
    // The ring's radius is less than the distance from the centre to the nut's flat sides, about
    // 0.0108, so the nut shows all round it.
    k.p.fill_circle(c, 0.0086f * s, JACK_RING);
    k.p.fill_circle(c, 0.0054f * s, JACK_HOLE);
}

void draw_switch(const Panel& k, const FaceControl& fc, Vec2 c, float value) {
    const float r = fc.size * k.s;
    // Compares the plain parameter value, not a normalised position.
    const bool on = value > 0.5f;
    k.p.fill_circle(c, 1.2f * r, BEZEL);
    k.p.fill_circle(c, r, on ? fc.light_colour : lerp_colour(fc.light_colour, BLACK, 0.72f));
    if (on && !k.moving) {
        const Colour l = fc.light_colour;
        k.p.fill_circle(c, 1.9f * r, premultiplied(l.r, l.g, l.b, SWITCH_HALO_ALPHA));
    }
}

// Puts the tag at the knob's upper right and shows macros 0 to 7 as 1 to 8. For a knob radius of
// 20 the disc has radius 8.4 and the digit size 12; for a radius of 5 the minimums of 4 and 7
// apply, which keeps the digit above MIN_TEXT_SIZE.
void draw_macro_tag(const Panel& k, Vec2 c, float knob_radius, std::uint8_t macro) {
    const float r = knob_radius;
    const Vec2 at = c + Vec2{1.05f * r, -1.05f * r};
    k.p.fill_circle(at, std::max(0.42f * r, 4.0f), MACRO_TAG);
    draw_panel_text(k.p, at, TextAlign::Centre, std::to_string(macro + 1), std::max(0.6f * r, 7.0f), 0.0f, BLACK);
}

void draw_controls(const Panel& k, const FaceValues& values) {
    const ModuleInfo& info = *values.info;
    for (const FaceControl& fc : k.layout.controls) {
        const Vec2 c = k.at(fc.x, fc.y);
        // Read before the kind is known, so the index is limited to the array for jacks too, which
        // don't use the value.
        const std::size_t param = std::min<std::uint64_t>(fc.index, MAX_PARAMS - 1);
        const float value = values.params[param];
        switch (fc.kind) {
            case ControlKind::InputJack:
            case ControlKind::OutputJack:
                draw_jack(k, fc, c);
                break;
            case ControlKind::Switch:
                draw_switch(k, fc, c, value);
                break;
            case ControlKind::Knob: {
                // Leaves the switch and not the loop: a knob without a matching parameter is not
                // drawn, but its label still is.
                if (fc.index >= info.params.size()) break;
                const float r = fc.size * k.s;
                draw_knob(k.p, c, r, param_position(info.params[fc.index], value), fc.style, fc.body_colour, fc.pointer_colour,
                          fc.ticks, fc.label_colour);
                if (const auto macro = values.macros[param]) draw_macro_tag(k, c, r, *macro);
                break;
            }
        }
        draw_panel_text(k.p, k.at(fc.x, fc.label_y), TextAlign::Centre, fc.label, fc.label_size * k.s,
                        fc.label_width * k.s, fc.label_colour);
    }
}

}  // namespace

void draw_panel_text(Painter& painter, Vec2 at, TextAlign align, std::string_view text, float size, float limit,
                     Colour colour) {
    // Written as a negated comparison so that a NaN size is rejected too. The test sees the
    // requested size, so a text of size 5 that shrinks to 3.1 is still drawn.
    if (text.empty() || !(size >= MIN_TEXT_SIZE)) return;
    Vec2 extent = painter.text_size(text, size, TextWeight::Regular, 0.0f);
    if (limit > 0.0f && extent.x > limit) {
        // With size 10 and limit 50, a text 60 wide shrinks to about 8.3 and fits. One 100 wide
        // would need 5 but stops at 6.2, so it still overruns its limit.
        size = std::max(limit * size / extent.x, MIN_TEXT_SHRINK * size);
        // Measured again because the alignment below needs the width at the new size.
        extent = painter.text_size(text, size, TextWeight::Regular, 0.0f);
    }
    if (!(extent.y > 0.0f)) return;
    float left = at.x;
    if (align == TextAlign::Centre) left -= extent.x / 2;
    if (align == TextAlign::End) left -= extent.x;
    painter.text({left, at.y - extent.y / 2}, text, size, colour, TextWeight::Regular, 0.0f);
}

// Copies the parameters and lights, but info still points at the slot's module description, so the
// result must not outlive the slot's current module.
std::optional<FaceValues> face_values(const Studio& studio, std::uint16_t slot_id) {
    const HandleSlot* slot = studio.handle().slot(slot_id);
    if (!slot || !slot->info) return std::nullopt;
    FaceValues v{.info = slot->info, .params = slot->params, .lights = studio.handle().lights(slot_id), .macros = {}};
    // Assignments are looked up by parameter id but stored by position, the index that
    // draw_controls uses.
    for (std::size_t i = 0; i < slot->info->params.size() && i < MAX_PARAMS; ++i)
        if (const auto m = studio.knob_macro(slot_id, slot->info->params[i].id)) v.macros[i] = m->macro;
    return v;
}

void draw_faceplate(FaceplateCaches caches, const Studio& studio, Painter& painter, std::uint16_t slot_id,
                    const Rect& screen, bool moving) {
    const std::optional<FaceValues> values = face_values(studio, slot_id);
    if (!values) return;
    // The shared pointer holds the layout for the whole paint, whatever happens to the cache entry
    // meanwhile.
    const std::shared_ptr<const FaceplateLayout> layout = layout_for(caches.layouts, *values->info);
    paint_faceplate(painter, caches.pictures, *layout, *values, screen, moving);
}

void paint_faceplate(Painter& painter, FacePictures& pictures, const FaceplateLayout& layout_ref,
                     const FaceValues& values, const Rect& screen, bool moving) {
    const FaceplateLayout* layout = &layout_ref;
    // A layout width that is zero, negative or NaN draws nothing, as the scale is a division by
    // it. The check on info covers draw_controls, which dereferences it unchecked.
    if (!values.info || !(layout->width > 0.0f)) return;
    FadedPainter faded_painter(painter);
    Painter& p = moving ? static_cast<Painter&>(faded_painter) : painter;
    const float width = screen.max.x - screen.min.x, height = screen.max.y - screen.min.y;
    const Panel k{.p = p,
                  .layout = *layout,
                  .origin = screen.min,
                  .s = width / layout->width,
                  .width = width,
                  .height = height,
                  .moving = moving};
    const float s = k.s;

    // Whole points from 0 to 3: square corners below s of about 833, 1 at s = 1000, and 3 from
    // about 2500.
    const float rounding = std::floor(std::clamp(s * 0.0012f, 0.0f, 3.0f));
    // The shadow's alpha is its final one, moving or not.
    const Vec2 shadow_offset{0.002f * s, 0.004f * s};
    // Drawn first so the panel covers all but the strip that sticks out at the right and bottom.
    painter.fill_rect(screen.min + shadow_offset, screen.max + shadow_offset,
                      premultiplied(0, 0, 0, moving ? MOVING_SHADOW_ALPHA : SHADOW_ALPHA), rounding);
    p.fill_rect(screen.min, screen.max, layout->look.bg, rounding);
    draw_finish(k, rounding);
    draw_picture(k, painter, pictures);
    for (const DecorElement& d : layout->decor) std::visit(DecorDrawer{k}, d);
    if (layout->screws && s > SCREWS_MIN_SCALE) draw_screws(k);
    if (layout->title)
        draw_panel_text(p, k.at(layout->width / 2, layout->title_y), TextAlign::Centre, *layout->title,
                        layout->title_size * s, (layout->width - TITLE_MARGIN) * s, layout->look.ink);
    // The optional value is the line's height on the panel; the line is centred and spans half the
    // panel's width.
    if (layout->accent_line)
        k.bar(k.at(layout->width / 2, *layout->accent_line), layout->width / 2 * s, std::max(0.0016f * s, 1.0f),
              layout->look.accent);
    // Before the controls, so LED glows lie beneath the knobs and jacks.
    draw_leds(k, values.lights);
    draw_controls(k, values);
}

}  // namespace vantorium::editor
