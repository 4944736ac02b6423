// The faceplate layout in its ten steps: look, picture, flags, title, accent
// line, decorations, vertical budget, knob area, jacks, LEDs. Every key of the
// look is read through the small readers below, which treat a missing key and
// a key of the wrong JSON type alike, so no look value can make it fail.
#include "layout/faceplate.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/utf8.h"
#include "formats/json_text.h"
#include "studio/json_values.h"

namespace vantorium::editor {

namespace {

using nlohmann::json;

// -- Reading the look ------------------------------------------------------

const json* member(const json* obj, std::string_view key) { return obj ? json_values::member(*obj, key) : nullptr; }

// The pointer refers into the look's own JSON, so it is valid only while that look lives
// unchanged. Since member() passes a null object through, these readers can be chained without
// checks between them.
const std::string* text_of(const json* obj, std::string_view key) {
    const json* v = member(obj, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

bool text_is(const json* obj, std::string_view key, std::string_view expected) {
    const std::string* s = text_of(obj, key);
    return s && *s == expected;
}

// The empty result keeps "not given" apart from an explicit false. Callers rely on this:
// value_or() supplies a default, and a test such as bool_of(...) == false holds only when the look
// really says false.
std::optional<bool> bool_of(const json* obj, std::string_view key) {
    const json* v = member(obj, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// Integers and floats alike, narrowed to 32 bits.
std::optional<float> number_in(const json* v) {
    const auto d = json_values::number(v);
    return d ? std::optional<float>(json_io::to_f32(*d)) : std::nullopt;
}

std::optional<float> number_of(const json* obj, std::string_view key) { return number_in(member(obj, key)); }

std::optional<Colour> colour_of(const json* obj, std::string_view key) {
    const std::string* s = text_of(obj, key);
    return s ? parse_hex_colour(*s) : std::nullopt;
}

// -- Names the look may use --------------------------------------------------

struct NamedSize {
    std::string_view name;
    float size;
};
// A named size goes around the KNOB_MIN_SIZE to KNOB_MAX_SIZE clamp in knob_grid, which is how
// "xl" can be larger than any automatic knob.
constexpr NamedSize KNOB_SIZES[] = {{"xl", 0.034f}, {"l", 0.026f}, {"m", 0.018f}, {"s", 0.012f}};

// A null name and an unknown one both give nothing, so place_knobs keeps the size it had before.
// The match is exact, so "L" is not "l".
std::optional<float> knob_size_named(const std::string* name) {
    if (name)
        for (const NamedSize& s : KNOB_SIZES)
            if (s.name == *name) return s.size;
    return std::nullopt;
}

struct NamedNut {
    std::string_view name;
    std::uint32_t rgb;
};
// These two are named because they are also the defaults of nut_colour; black is reached only
// through the look.
constexpr std::uint32_t GOLD_NUT = 0xd0a64a, SILVER_NUT = 0xc4c8cc;
constexpr NamedNut NUT_FINISHES[] = {{"gold", GOLD_NUT}, {"black", 0x2a2a2c}, {"silver", SILVER_NUT}};

// Gates get gold nuts unless the look names a finish.
Colour nut_colour(const std::string* name, PortKind kind) {
    if (name)
        for (const NamedNut& n : NUT_FINISHES)
            if (n.name == *name) return Colour::rgb(n.rgb);
    return Colour::rgb(kind == PortKind::Gate ? GOLD_NUT : SILVER_NUT);
}

constexpr float TITLE_SMALL = 0.01932f, TITLE_MEDIUM = 0.02688f, TITLE_LARGE = 0.03528f;

// "m", an unknown name and a missing key all end as the medium size.
float title_size(const json* look) {
    const std::string* s = text_of(look, "title_size");
    if (s && *s == "s") return TITLE_SMALL;
    if (s && *s == "l") return TITLE_LARGE;
    return TITLE_MEDIUM;
}

// Step sequencers keep one fixed grid whatever suits the panel best.
struct FixedGrid {
    std::string_view type_id;
    std::size_t columns;
};
// An entry replaces only the column count. knob_grid works out the rows, the knob size and the
// label width from it afterwards, and the count may exceed the one column per 2 HP that the search
// allows.
constexpr FixedGrid FIXED_GRIDS[] = {{"pas8", 8}, {"stage8", 8}, {"beats", 16}, {"harmonia", 4}};

// The step rows that follow a sequencer's light 0: LED i sits over the
// control with id prefix + i.
struct StepRow {
    std::string_view type_id, prefix;
    std::size_t count;
};
// The ids run from prefix + 0 to prefix + (count - 1), "s0" to "s7" for the first entry, and must
// equal parameter ids of the module. A step whose id is not found gets no LED.
constexpr StepRow STEP_ROWS[] = {{"pas8", "s", 8}, {"stage8", "n", 8}, {"beats", "a", 16}};

// -- Figures of the panel ----------------------------------------------------

constexpr std::size_t MIN_PICTURE_CHARS = 17;  // shorter texts cannot hold a picture
constexpr float BRUSHED_FINISH_ABOVE = 0.3f;

// These go into the layout as they are, in the same panel units as x, y and the sizes, while
// TITLE_BAND is a fraction that is still to be multiplied by PANEL_HEIGHT. Keep the two kinds
// apart when changing figures here.
constexpr float TITLE_TOP_Y = 0.038f, TITLE_BOTTOM_Y = 0.57f;
constexpr float ACCENT_LINE_Y = 0.062f;
constexpr float TITLE_BAND = 0.06f;  // height fraction the title takes

// Jack rows, as fractions of the height.
constexpr float JACK_ROW_PITCH = 0.105f, JACK_AREA_BOTTOM = 0.96f, JACK_ROW_CENTRE = 0.62f;
constexpr float JACK_SIZE = 0.016f;
constexpr float JACK_LABEL_ABOVE = 0.022f, JACK_LABEL_MAX_WIDTH = 0.058f, JACK_LABEL_MARGIN = 0.008f;
constexpr float BOX_MAX_WIDTH = 0.062f, BOX_MARGIN = 0.006f, BOX_HEIGHT = 0.0567f;

// The knob area, as fractions of the height.
constexpr float KNOB_TOP_WITH_LOGO = 0.295f, KNOB_TOP = 0.135f;
constexpr float CELL_FILL = 0.72f;          // a cell's height that the knob grid uses
constexpr float BETTER_CELL = 0.0005f;      // a wider grid must beat the best by this much
constexpr float KNOB_ROW_CENTRE = 0.42f;
constexpr float KNOB_SIZE_OF_CELL = 0.3f, KNOB_MIN_SIZE = 0.009f, KNOB_MAX_SIZE = 0.026f;
constexpr float KNOB_LABEL_MARGIN = 0.004f, KNOB_LABEL_MIN_WIDTH = 0.02f;
constexpr float SWITCH_SHRINK = 0.7f, SWITCH_MAX_SIZE = 0.014f, SWITCH_LABEL_GAP = 0.011f;
constexpr float KNOB_LABEL_BELOW = 1.18f, KNOB_LABEL_GAP = 0.012f;
constexpr float LABEL_TEXT = 0.01092f, SMALL_LABEL_TEXT = 0.00924f;
constexpr float SMALL_KNOB = 0.012f;  // at or below this a knob's label is small
constexpr float STEP_LED_GAP = 0.011f;

constexpr float LED_SPACING = 0.016f, LED_TOP_Y = 0.082f, LED_BOTTOM_Y = 0.03f;

constexpr std::uint32_t DARK_POINTER = 0x151515;
constexpr float DARK_BODY_BELOW = 0.5f;

// Decorations: defaults as fractions, and the smallest sizes kept visible.
constexpr float DECOR_X = 0.5f, DECOR_Y = 0.5f, DECOR_W = 0.3f, DECOR_H = 0.02f;
constexpr float DECOR_MIN = 0.0005f, DECOR_MIN_LINE = 0.0008f;
// The look gives text sizes on its own scale and DECOR_TEXT_SCALE turns them into panel units: the
// default 28 becomes 28 * 0.00042 = 0.01176.
constexpr float DECOR_TEXT_SIZE = 28.0f, DECOR_TEXT_SCALE = 0.00042f;
constexpr std::string_view DECOR_DEFAULT_TEXT = "TEXT";

// b must not be zero; the callers pass column and per-row counts of at least 1. Nothing needs no
// rows: 0 over 4 gives 0, while 9 over 4 gives 12 / 4 = 3.
constexpr std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// The look's "layout" position of an element on the panel, else the automatic one.
Vec2 position(const json* look, std::string_view key, float width, Vec2 automatic) {
    // The look stores fractions of the panel, so [0.5, 0.5] is its centre, whereas the automatic
    // position must come in panel units already. Values outside 0 to 1 are not clamped.
    if (const auto pos = layout_position(look, key)) return {pos->x * width, pos->y * PANEL_HEIGHT};
    return automatic;
}

// -- Steps -------------------------------------------------------------------

std::optional<DecorElement> decoration(const json& entry, float width, Colour ink) {
    // An entry that is no object, has no text "type" or names an unknown type yields nothing, and
    // faceplate_layout then goes on with the next one.
    if (!entry.is_object()) return std::nullopt;
    const std::string* type = text_of(&entry, "type");
    if (!type) return std::nullopt;
    const float x = number_of(&entry, "x").value_or(DECOR_X) * width;
    const float y = number_of(&entry, "y").value_or(DECOR_Y) * PANEL_HEIGHT;
    // A zero or negative width or height from the look is raised to DECOR_MIN here, so later
    // shapes have a positive extent.
    const float w = std::max(number_of(&entry, "w").value_or(DECOR_W) * width, DECOR_MIN);
    const float h = std::max(number_of(&entry, "h").value_or(DECOR_H) * PANEL_HEIGHT, DECOR_MIN);
    const bool filled = bool_of(&entry, "filled").value_or(true);
    const Colour colour = colour_of(&entry, "color").value_or(ink);
    // Only "w" sizes a circle, as its full width; "h" has no effect on it.
    if (*type == "circle") return DecorCircle{x, y, w / 2.0f, colour, filled};
    if (*type == "rect") return DecorRect{x, y, w, h, colour, filled};
    // A line needs a thicker minimum than the other shapes, so its height is raised a second time,
    // from at least 0.0005 to at least 0.0008.
    if (*type == "line") return DecorLine{x, y, w, std::max(h, DECOR_MIN_LINE), colour};
    if (*type == "text") {
        const std::string* text = text_of(&entry, "text");
        return DecorText{text ? *text : std::string(DECOR_DEFAULT_TEXT), x, y,
                         number_of(&entry, "size").value_or(DECOR_TEXT_SIZE) * DECOR_TEXT_SCALE, colour};
    }
    return std::nullopt;
}

// The number after an id's first character ("s3" is 3, "a+12" is 12).
std::optional<std::uint64_t> step_number(std::string_view id) {
    // A second byte of 0x80 or more means that the first character may be longer than one byte,
    // and cutting after one byte would split it.
    if (id.size() < 2 || static_cast<unsigned char>(id[1]) >= 0x80) return std::nullopt;
    std::string_view rest = id.substr(1);
    // std::from_chars takes no plus sign, so one is removed by hand. A second one stays and makes
    // the parse fail.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    std::uint64_t k = 0;
    const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), k);
    // The digits must reach the end of the id, so "s3x" is refused, as is a number too large for
    // 64 bits.
    if (rest.empty() || r.ec != std::errc() || r.ptr != rest.data() + rest.size()) return std::nullopt;
    return k;
}

std::string number_label(std::optional<std::uint64_t> k) {
    // k + 1 in decimal without overflow at the top of the range.
    if (!k) return {};
    if (*k == UINT64_MAX) return "18446744073709551616";
    return std::to_string(*k + 1);
}

// Step sequencers number their step controls and leave the rest unlabelled;
// nothing for controls that keep their name.
std::optional<std::string> step_label(std::string_view type_id, std::string_view id) {
    // An empty string means "show no label", while an empty optional means "keep the parameter's
    // name". Ids count from 0 and labels from 1: "s0" reads "1" and, under "beats", "a15" reads
    // "16". The size test restricts "pas8" and "stage8" to one digit; "beats" goes past 9 and has
    // no such limit.
    if (type_id == "pas8" && id.size() == 2) {
        if (id[0] == 'g') return std::string();
        if (id[0] == 's') return number_label(step_number(id));
    } else if (type_id == "beats") {
        if (const auto k = step_number(id)) return id[0] == 'a' ? number_label(k) : std::string();
    } else if (type_id == "stage8" && id.size() == 2) {
        if (const auto k = step_number(id)) return id[0] == 'n' ? number_label(k) : std::string();
    }
    return std::nullopt;
}

// What the placing steps share. It holds references only, so it must not outlive
// faceplate_layout's locals, and out is both read (width, hp, logo, look, controls) and added to.
struct Frame {
    const ModuleInfo& info;
    const json* look;
    FaceplateLayout& out;
    bool top;         // title position top (even when hidden)
    bool hide;        // no title
    float jack_top;   // height fraction where the jack rows begin
    std::size_t jacks_per_row;
};

// Where the knobs go: the grid that gives the largest cells in the band
// between the title and the jacks (or the type's fixed grid), and the size
// and label width that grid leaves them.
struct KnobGrid {
    std::size_t columns = 1, rows = 1;
    float top = 0.0f;    // height fraction of the band's top
    // In panel units, unlike top, because it is compared with the panel's width when cells are
    // measured.
    float avail = 0.0f;  // the band's height
    float size = 0.0f;   // a knob's size unless the look names one
    float label_width = 0.0f;
};

// A cell is the smaller of a column's width and the usable part of a row's height. With four knobs
// and both W and avail at 0.1, one column gives 0.018, two give 0.036, three 0.033 and four 0.025,
// so two columns win.
KnobGrid knob_grid(const Frame& f, std::size_t n) {
    KnobGrid g;
    const float W = f.out.width;
    const float t0 = f.out.logo ? KNOB_TOP_WITH_LOGO : KNOB_TOP;
    // Without a title at the top its band goes to the knobs: the top moves from 0.135 to 0.075, or
    // from 0.295 to 0.235 under a logo.
    g.top = (!f.hide && f.top) ? t0 : t0 - TITLE_BAND;
    // With a bottom title the knobs stop one TITLE_BAND sooner, at the height where place_jacks
    // starts the jacks when that title is shown.
    const float end = f.top ? f.jack_top : f.jack_top - TITLE_BAND;
    g.avail = (end - g.top) * PANEL_HEIGHT;

    const auto cell_for = [&](std::size_t c) {
        return std::min(W / static_cast<float>(c), g.avail / static_cast<float>(ceil_div(n, c)) * CELL_FILL);
    };
    float best = 0.0f;
    // One column for each 2 HP at most, and still one on a panel of 0 or 1 HP, so the divisions by
    // c are defined.
    const std::size_t most = std::max<std::size_t>(1, f.out.hp / 2);
    for (std::size_t c = 1; c <= most; ++c) {
        const float cell = cell_for(c);
        // The margin lets the smaller column count win a near tie. If the jacks leave no height,
        // avail is not positive, no cell passes this test and the grid stays at one column.
        if (cell > best + BETTER_CELL) {
            best = cell;
            g.columns = c;
        }
    }
    for (const FixedGrid& fixed : FIXED_GRIDS)
        if (fixed.type_id == f.info.type_id) g.columns = fixed.columns;
    // Measured again because a fixed grid may have replaced the columns that best belongs to.
    const float cell = cell_for(g.columns);
    g.rows = ceil_div(n, g.columns);
    // A cell of 0.05 gives a knob of 0.015. Cells under 0.03 end at the minimum, including
    // negative ones from a band without height.
    g.size = std::min(KNOB_MAX_SIZE, std::max(KNOB_MIN_SIZE, cell * KNOB_SIZE_OF_CELL));
    g.label_width = std::max(W / static_cast<float>(g.columns) - KNOB_LABEL_MARGIN, KNOB_LABEL_MIN_WIDTH);
    return g;
}

// A control's label and colours: the look's element for it, else the type's
// defaults.
void dress_control(FaceControl& c, const Frame& f, const ParamInfo& p, const json* el, const std::string* knob_style) {
    const ModuleLook& look = f.out.look;
    if (const std::string* label = text_of(el, "label"))
        c.label = *label;
    else
        c.label = step_label(f.info.type_id, p.id).value_or(std::string(p.name));
    // This comes after the label is chosen, so it hides even a label that the look sets itself.
    if (bool_of(el, "show_label") == false) c.label.clear();

    const std::optional<Colour> element_colour = colour_of(el, "color");
    c.label_colour = colour_of(el, "label_color").value_or(look.ink);
    // The element's one "color" key feeds both the body and the light; without it they part, into
    // the look's knob colour and its LED colour.
    c.body_colour = element_colour.value_or(look.knob);
    // The default pointer contrasts with the body actually used, the element's own colour
    // included: white on a luminance below 0.5, dark from 0.5 up.
    c.pointer_colour = colour_of(el, "cap").value_or(
        luminance(c.body_colour) < DARK_BODY_BELOW ? WHITE : Colour::rgb(DARK_POINTER));
    c.light_colour = element_colour.value_or(look.led);
    if (const std::string* style = text_of(el, "knob"))
        c.style = *style;
    else
        c.style = knob_style ? *knob_style : "classic";
    c.ticks = bool_of(el, "ticks").value_or(true);
}

// A stepped parameter of two values is a switch, every other a knob.
void shape_control(FaceControl& c, const ParamInfo& p) {
    // Reads and changes c.size, so the look's sizes must be applied before. A switch named "m"
    // becomes 0.018 * 0.7 = 0.0126; one named "l" would be 0.0182 and is held at 0.014. The label
    // is then placed from the reduced size.
    if (p.curve == Curve::Step && p.max - p.min <= 1.0f) {
        c.kind = ControlKind::Switch;
        c.size = std::min(c.size * SWITCH_SHRINK, SWITCH_MAX_SIZE);
        c.label_y = c.y + c.size + SWITCH_LABEL_GAP;
        c.label_size = LABEL_TEXT;
    } else {
        c.kind = ControlKind::Knob;
        c.label_y = c.y + c.size * KNOB_LABEL_BELOW + KNOB_LABEL_GAP;
        // The comparison is strict, so a knob named "s", exactly 0.012, gets the small label.
        c.label_size = c.size > SMALL_KNOB ? LABEL_TEXT : SMALL_LABEL_TEXT;
    }
}

void place_knobs(const Frame& f) {
    const std::size_t n = f.info.params.size();
    // Without parameters the grid would have zero rows, and knob_grid would divide the height by
    // them.
    if (n == 0) return;
    const float W = f.out.width;
    const KnobGrid g = knob_grid(f, n);
    const json* sizes = member(f.look, "sizes");
    const std::string* knob_style = text_of(f.look, "knob_style");

    for (std::size_t i = 0; i < n; ++i) {
        const ParamInfo& p = f.info.params[i];
        const std::string key = param_element_key(p.id);
        const json* el = layout_element(f.look, key);
        FaceControl c;
        // place_leds uses this index to get back to the parameter, so it must stay the position in
        // info.params.
        c.index = i;
        // Cells fill from left to right, then down. A short last row keeps the columns of the rows
        // above and is not centred, unlike a short row of jacks.
        const std::size_t column = i % g.columns, row = i / g.columns;
        const Vec2 at = position(
            f.look, key, W,
            {(static_cast<float>(column) + 0.5f) * W / static_cast<float>(g.columns),
             g.top * PANEL_HEIGHT + (static_cast<float>(row) + KNOB_ROW_CENTRE) * g.avail / static_cast<float>(g.rows)});
        c.x = at.x;
        c.y = at.y;
        c.size = g.size;
        // Later choices win: the automatic size, then "sizes" under the bare parameter id, then
        // the element's own "size". An unknown name changes nothing.
        if (const auto s = knob_size_named(text_of(sizes, p.id))) c.size = *s;
        if (const auto s = knob_size_named(text_of(el, "size"))) c.size = *s;
        dress_control(c, f, p, el, knob_style);
        c.label_width = g.label_width;
        shape_control(c, p);
        f.out.controls.push_back(std::move(c));
    }
}

void place_jacks(const Frame& f) {
    const float W = f.out.width;
    // A title shown at the bottom lifts all jack rows by its band; a hidden one leaves them where
    // they are.
    const float base = f.jack_top - ((!f.hide && !f.top) ? TITLE_BAND : 0.0f);
    const bool boxes = bool_of(f.look, "output_boxes").value_or(true);
    const std::string* jack_nut = text_of(f.look, "jack_nut");
    const ModuleLook& look = f.out.look;
    const std::size_t per_row = f.jacks_per_row;
    std::size_t first_row = 0;  // runs on from the inputs into the outputs

    for (const bool output : {false, true}) {
        const std::span<const PortInfo> ports = output ? f.info.outputs : f.info.inputs;
        for (std::size_t j = 0; j < ports.size(); ++j) {
            const PortInfo& port = ports[j];
            const std::size_t row = j / per_row, in_row = j % per_row;
            // The number of jacks really in this row, so that a short row spreads over the full
            // width. With six ports at four per row, the second row has m = 2 and its jacks sit at
            // W/4 and 3W/4.
            const std::size_t m = std::min(per_row, ports.size() - row * per_row);
            const std::string key = jack_element_key(output, port.id);
            const json* el = layout_element(f.look, key);
            FaceControl c;
            c.index = j;
            c.kind = output ? ControlKind::OutputJack : ControlKind::InputJack;
            const Vec2 at = position(
                f.look, key, W,
                {(static_cast<float>(in_row) + 0.5f) * W / static_cast<float>(m),
                 ((static_cast<float>(first_row + row) + JACK_ROW_CENTRE) * JACK_ROW_PITCH + base) * PANEL_HEIGHT});
            c.x = at.x;
            c.y = at.y;
            c.size = JACK_SIZE;
            c.label_y = c.y - JACK_LABEL_ABOVE;
            c.label_size = SMALL_LABEL_TEXT;
            c.label_width = std::min(W / static_cast<float>(m) - JACK_LABEL_MARGIN, JACK_LABEL_MAX_WIDTH);
            const std::string* nut = text_of(el, "nut");
            // The element's finish replaces the look's "jack_nut" even when its name is unknown;
            // the colour then comes from the port's kind, not from "jack_nut".
            c.nut_colour = nut_colour(nut ? nut : jack_nut, port.kind);
            Colour label_default = look.ink;
            if (output) {
                // Boxes exist for outputs only. The default box is filled with the ink colour, so
                // the default label turns to the background colour to stay readable on it.
                c.boxed = bool_of(el, "boxed").value_or(boxes);
                if (c.boxed) {
                    c.box_width = std::min(W / static_cast<float>(m) - BOX_MARGIN, BOX_MAX_WIDTH);
                    c.box_height = BOX_HEIGHT;
                    c.box_colour = colour_of(el, "box_color").value_or(look.ink);
                    label_default = look.bg;
                }
            }
            c.label_colour = colour_of(el, "label_color").value_or(label_default);
            const std::string* label = text_of(el, "label");
            c.label = label ? *label : std::string(port.name);
            if (bool_of(el, "show_label") == false) c.label.clear();
            c.light_colour = look.led;
            c.ticks = false;
            f.out.controls.push_back(std::move(c));
        }
        // Outputs begin on a fresh row: six inputs at four per row take rows 0 and 1, and the
        // first output goes to row 2. Without inputs this adds 0.
        first_row += ceil_div(ports.size(), per_row);
    }
}

void place_leds(const Frame& f) {
    const std::size_t lights = f.info.lights;
    if (lights == 0) return;
    const Colour led = f.out.look.led;
    for (const StepRow& step : STEP_ROWS) {
        if (step.type_id != f.info.type_id) continue;
        for (std::size_t i = 0; i < step.count; ++i) {
            const std::string id = std::string(step.prefix) + std::to_string(i);
            for (const FaceControl& c : f.out.controls) {
                // The jack test must come first: a jack's index counts ports, and using it on
                // info.params would read the wrong entry or run past the end.
                if (is_jack(c.kind) || f.info.params[c.index].id != id) continue;
                // Taken from the control's final place and size, so the LED follows a control that
                // the look has moved or resized. The look's "led:" entries are not consulted for
                // step LEDs.
                f.out.leds.push_back(FaceLed{LedKind::StepLed, i, c.x,
                                             c.y - (c.size * KNOB_LABEL_BELOW + STEP_LED_GAP), led});
                break;
            }
        }
        // A type with a step row gets no other LEDs, whatever its number of lights.
        return;
    }
    const float W = f.out.width;
    // The row is centred on the panel: three lights sit at W/2 - 0.016, W/2 and W/2 + 0.016. The
    // early return for zero lights keeps lights - 1 from wrapping around.
    for (std::size_t i = 0; i < lights; ++i) {
        const std::string key = led_element_key(i);
        const Vec2 at =
            position(f.look, key, W,
                     {(static_cast<float>(i) - static_cast<float>(lights - 1) / 2.0f) * LED_SPACING + W / 2.0f,
                      f.top ? LED_TOP_Y : LED_BOTTOM_Y});
        f.out.leds.push_back(
            FaceLed{LedKind::LightLed, i, at.x, at.y, colour_of(layout_element(f.look, key), "color").value_or(led)});
    }
}

}  // namespace

// The prefixes keep parameters, inputs, outputs and lights apart in the look's shared "layout" and
// "elements" objects, so a parameter and a port may have the same id. Changing one would detach
// the entries of existing looks.
std::string param_element_key(std::string_view param_id) { return "p:" + std::string(param_id); }

std::string jack_element_key(bool is_output, std::string_view port_id) {
    return (is_output ? "out:" : "in:") + std::string(port_id);
}

std::string led_element_key(std::size_t light) { return "led:" + std::to_string(light); }

const json* layout_element(const json* look, std::string_view key) {
    const json* el = member(member(look, "elements"), key);
    return el && el->is_object() ? el : nullptr;
}

std::optional<Vec2> layout_position(const json* look, std::string_view key) {
    const json* pos = member(member(look, "layout"), key);
    // A position counts only as a whole: unless it is an array of exactly two numbers, the
    // automatic place is used for both axes.
    if (!pos || !pos->is_array() || pos->size() != 2) return std::nullopt;
    const auto x = number_in(&(*pos)[0]), y = number_in(&(*pos)[1]);
    if (!x || !y) return std::nullopt;
    return Vec2{*x, *y};
}

FaceplateLayout faceplate_layout(const ModuleInfo& info, const json* look) {
    // From here on a look that is no object equals no look at all, and each step falls back to its
    // defaults.
    if (look && !look->is_object()) look = nullptr;
    FaceplateLayout out;
    out.hp = info.hp;
    out.width = PANEL_UNITS_PER_HP * static_cast<float>(info.hp);

    // 1. Look.
    out.look = module_look(info.type_id, look);

    // 2. Picture.
    const std::string* image = text_of(look, "image");
    // Characters are counted, not bytes. A text that is too short leaves logo false as well, so
    // "image_mode" then moves neither the knobs nor the accent line.
    if (image && utf8::count(*image) >= MIN_PICTURE_CHARS) {
        out.image = *image;
        out.logo = text_is(look, "image_mode", "logo");
        out.image_alpha = number_of(look, "image_alpha").value_or(1.0f);
    }

    // 3. Flags.
    const bool hide = bool_of(look, "hide_name").value_or(false);
    // Only the exact text "bottom" moves the title; a missing or unknown value means top.
    const bool top = !text_is(look, "title_pos", "bottom");
    const std::string* finish = text_of(look, "finish");
    out.finish = finish ? *finish : (out.look.brushed > BRUSHED_FINISH_ABOVE ? "brushed" : "matte");
    out.screws = bool_of(look, "screws").value_or(true);

    // 4. Title.
    if (!hide) out.title = std::string(info.name);
    out.title_size = title_size(look);
    out.title_y = top ? TITLE_TOP_Y : TITLE_BOTTOM_Y;

    // 5. Accent line.
    if (!hide && !out.logo && top && bool_of(look, "accent_line").value_or(true)) out.accent_line = ACCENT_LINE_Y;

    // 6. Decorations.
    if (const json* decor = member(look, "decor"); decor && decor->is_array())
        for (const json& entry : *decor)
            if (auto d = decoration(entry, out.width, out.look.ink)) out.decor.push_back(std::move(*d));

    // 7. Vertical budget: jacks per row is floor(HP / 2.5), at least 1.
    const std::size_t per_row = std::max<std::size_t>(1, std::size_t{info.hp} * 2 / 5);
    // Inputs and outputs are rounded up separately because they never share a row. At 12 HP, 24 /
    // 5 gives four per row; six inputs and four outputs need 2 + 1 = 3 rows, so the jacks begin at
    // 0.96 - 0.315 = 0.645 and the first row's centre is at about 0.71 of the height.
    const std::size_t jack_rows = ceil_div(info.inputs.size(), per_row) + ceil_div(info.outputs.size(), per_row);
    // The steps below read hp, width, look and logo through this frame, so those must be set in
    // out by now.
    const Frame frame{info, look, out, top, hide,
                      JACK_AREA_BOTTOM - JACK_ROW_PITCH * static_cast<float>(jack_rows), per_row};

    // 8. to 10. Knob area, jacks, LEDs.
    place_knobs(frame);
    place_jacks(frame);
    // Must follow place_knobs, since step LEDs are found by searching the controls already placed.
    place_leds(frame);
    return out;
}

}  // namespace vantorium::editor
