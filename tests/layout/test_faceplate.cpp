// Faceplate layouts: the figures of the automatic layout and every look key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layout/faceplate.h"
#include "layout/fake_type.h"
#include "modules/registry.h"

using namespace vantorium;
using namespace vantorium::editor;
using nlohmann::json;

namespace {

// The id doubles as the name, so a control's label equals its id unless a rule or a look key
// changes it. A range of 0 to 10 with a linear curve gives a knob.
ParamInfo knob(std::string_view id) { return p(id, id, 0.0f, 10.0f, 0.0f, "", Curve::Lin); }
ParamInfo toggle(std::string_view id) { return p(id, id, 0.0f, 1.0f, 0.0f, "", Curve::Step); }
PortInfo cv(std::string_view id) { return port(id, id, PortKind::Cv); }
PortInfo gate(std::string_view id) { return port(id, id, PortKind::Gate); }

// Finds a control by kind and index, first exactly, then with knobs and switches treated as one
// group: asking for Knob 2 finds the Switch with that parameter index. A jack is never returned
// for a parameter or the other way round. The reference points into f, so f must outlive it, and a
// missing control throws, which fails the test.
const FaceControl& control(const FaceplateLayout& f, ControlKind kind, std::size_t index) {
    for (const FaceControl& c : f.controls)
        if (c.kind == kind && c.index == index) return c;
    for (const FaceControl& c : f.controls)  // knobs and switches share the parameter indices
        if (!is_jack(kind) && !is_jack(c.kind) && c.index == index) return c;
    throw std::out_of_range("no such control");
}

// Asks for a Knob even where the parameter is a switch, as control() falls back to the other kind.
// The id must exist in info, since the index is dereferenced directly, and f must have been laid
// out from the same info.
const FaceControl& param_control(const FaceplateLayout& f, const ModuleInfo& info, std::string_view id) {
    return control(f, ControlKind::Knob, *info.param_index(id));
}

FaceplateLayout builtin_layout(std::string_view id, const json* look = nullptr) {
    return faceplate_layout(*modules::find_info(id), look);
}

}  // namespace

TEST(FaceplateLayout, FourHpWithTwoKnobsAndFourJacks) {
    // jpr = floor(4 / 2.5) = 1 and R = 2 + 2, so the jacks start at 0.96 − 0.42 = 0.54.
    const FakeType t("fake", 4, {knob("a"), knob("b")}, {cv("i1"), cv("i2")}, {cv("o1"), cv("o2")});
    const FaceplateLayout f = faceplate_layout(t.info);
    ASSERT_EQ(f.controls.size(), 6u);
    // Knob area 0.135 .. 0.54: avail = 0.405 × 0.6 = 0.243. One column gives
    // min(0.096, 0.243 / 2 × 0.72) = 0.08748, two min(0.048, 0.17496): one column.
    const FaceControl& a = f.controls[0];
    const FaceControl& b = f.controls[1];
    // The width is 4 × 0.024 = 0.096, so a single column sits at 0.048. The two rows are 0.243 / 2
    // = 0.1215 high from 0.135 × 0.6 = 0.081, with each knob 0.42 down its row: a.y = 0.13203 and
    // b.y = 0.25353.
    EXPECT_FLOAT_EQ(a.x, 0.048f);
    EXPECT_FLOAT_EQ(b.x, 0.048f);
    EXPECT_NEAR(a.y, 0.081f + 0.42f * 0.1215f, 1e-6f);
    EXPECT_NEAR(b.y, 0.081f + 1.42f * 0.1215f, 1e-6f);
    EXPECT_FLOAT_EQ(a.size, 0.026f);  // min(0.026, 0.3 × 0.08748)
    EXPECT_NEAR(a.label_y, a.y + 0.026f * 1.18f + 0.012f, 1e-6f);
    EXPECT_FLOAT_EQ(a.label_size, 0.01092f);
    EXPECT_FLOAT_EQ(a.label_width, 0.092f);
    // Jack rows of 0.105 from 0.54, centred 0.62 into the row.
    for (std::size_t j = 0; j < 4; ++j) {
        const FaceControl& c = f.controls[2 + j];
        EXPECT_FLOAT_EQ(c.x, 0.048f);
        // Vertical figures are fractions of the 0.6 panel height, hence the last factor. Jack 0
        // lands at (0.0651 + 0.54) × 0.6 = 0.36306 and jack 3 at 0.55206.
        EXPECT_NEAR(c.y, ((j + 0.62f) * 0.105f + 0.54f) * 0.6f, 1e-6f) << j;
        EXPECT_FLOAT_EQ(c.size, 0.016f);
        EXPECT_NEAR(c.label_y, c.y - 0.022f, 1e-6f);
        EXPECT_FLOAT_EQ(c.label_width, 0.058f);  // min(0.096 − 0.008, 0.058)
    }
    const FaceControl& out = f.controls[4];
    EXPECT_TRUE(out.boxed);
    EXPECT_FLOAT_EQ(out.box_width, 0.062f);
    EXPECT_FLOAT_EQ(out.box_height, 0.0567f);
    EXPECT_EQ(out.label_colour, f.look.bg);  // a boxed output's label is in the panel colour
    EXPECT_FALSE(f.controls[2].boxed);
    EXPECT_EQ(f.controls[2].label_colour, f.look.ink);
}

TEST(FaceplateLayout, JacksShareRowsAndTheRowCountRunsOn) {
    // 10 HP: four jacks a row. Three inputs fill row 0, five outputs rows 1 and 2.
    const FakeType t("fake", 10, {}, {cv("a"), cv("b"), cv("c")},
                     {cv("o1"), cv("o2"), cv("o3"), cv("o4"), gate("o5")});
    const FaceplateLayout f = faceplate_layout(t.info);
    // The top is 0.96 − 0.315 = 0.645. Each row is divided by its own jack count, not by four: the
    // inputs get thirds, the first four outputs quarters, and o5 the full width, so it stands in
    // the middle.
    const float W = 0.24f, top = 0.96f - 0.105f * 3.0f;  // no parameters: no knob area
    EXPECT_NEAR(f.controls[1].x, 1.5f * W / 3.0f, 1e-6f);
    EXPECT_NEAR(f.controls[1].y, (0.62f * 0.105f + top) * 0.6f, 1e-6f);
    EXPECT_NEAR(f.controls[3].x, 0.5f * W / 4.0f, 1e-6f);
    EXPECT_NEAR(f.controls[3].y, (1.62f * 0.105f + top) * 0.6f, 1e-6f);
    const FaceControl& last = f.controls[7];  // alone in row 2
    EXPECT_NEAR(last.x, W / 2.0f, 1e-6f);
    EXPECT_NEAR(last.y, (2.62f * 0.105f + top) * 0.6f, 1e-6f);
    EXPECT_NEAR(last.label_width, 0.058f, 1e-6f);
    EXPECT_NEAR(f.controls[3].label_width, W / 4.0f - 0.008f, 1e-6f);
    EXPECT_NEAR(f.controls[3].box_width, W / 4.0f - 0.006f, 1e-6f);
    // Gates have gold nuts, the others silver.
    EXPECT_EQ(last.nut_colour, Colour::rgb(0xd0a64a));
    EXPECT_EQ(f.controls[0].nut_colour, Colour::rgb(0xc4c8cc));
}

TEST(FaceplateLayout, TitleAndPicture) {
    const FakeType t("fake", 8, {knob("a")}, {cv("i")}, {});
    const FaceplateLayout plain = faceplate_layout(t.info);
    EXPECT_EQ(plain.title, "Fake");
    EXPECT_FLOAT_EQ(plain.title_y, 0.038f);
    EXPECT_FLOAT_EQ(plain.title_size, 0.02688f);
    EXPECT_EQ(plain.accent_line, 0.062f);
    EXPECT_EQ(plain.finish, "matte");
    EXPECT_TRUE(plain.screws);
    EXPECT_FALSE(plain.image);
    EXPECT_EQ(plain.image_alpha, 0.0f);

    struct SizeCase {
        json value;
        float size;
    };
    // Only the exact strings s and l change the size; wrong case, longer words and numbers give
    // the default.
    for (const SizeCase& c : {SizeCase{"s", 0.01932f}, SizeCase{"l", 0.03528f}, SizeCase{"S", 0.02688f},
                              SizeCase{"small", 0.02688f}, SizeCase{1, 0.02688f}}) {
        const json look = {{"title_size", c.value}};
        EXPECT_FLOAT_EQ(faceplate_layout(t.info, &look).title_size, c.size) << c.value;
    }

    // Hidden with the title at the bottom: the knob area starts 0.06 higher and
    // ends 0.06 above the jacks, which stay where they were.
    const json hidden = {{"hide_name", true}, {"title_pos", "bottom"}, {"accent_line", true}};
    const FaceplateLayout h = faceplate_layout(t.info, &hidden);
    EXPECT_FALSE(h.title);
    // The look sets accent_line to true, yet there is no line. In b below the bottom position
    // alone is enough to drop the default one.
    EXPECT_FALSE(h.accent_line);
    EXPECT_EQ(h.controls[1].y, plain.controls[1].y);
    // One row of jacks starts at 0.96 − 0.105 = 0.855. The knob area then runs from 0.135 − 0.06 =
    // 0.075 to 0.795, so avail is 0.432 and the single knob sits at 0.045 + 0.42 × 0.432 =
    // 0.22644.
    const float jack_top = 0.96f - 0.105f;
    const float avail = (jack_top - 0.06f - 0.075f) * 0.6f;
    EXPECT_NEAR(h.controls[0].y, 0.075f * 0.6f + 0.42f * avail, 1e-6f);

    // At the bottom and shown: the jacks move up by 0.06 too.
    const json bottom = {{"title_pos", "bottom"}};
    const FaceplateLayout b = faceplate_layout(t.info, &bottom);
    EXPECT_FLOAT_EQ(b.title_y, 0.57f);
    EXPECT_FALSE(b.accent_line);
    EXPECT_NEAR(b.controls[1].y, plain.controls[1].y - 0.06f * 0.6f, 1e-6f);

    const json no_line = {{"accent_line", false}, {"screws", false}, {"finish", "wood"}};
    const FaceplateLayout n = faceplate_layout(t.info, &no_line);
    EXPECT_FALSE(n.accent_line);
    EXPECT_FALSE(n.screws);
    EXPECT_EQ(n.finish, "wood");
    EXPECT_EQ(builtin_layout("osc110").finish, "brushed");  // brushed factor 0.55
    EXPECT_EQ(builtin_layout("harmonia").finish, "brushed");  // 0.4
    EXPECT_EQ(builtin_layout("echelle").finish, "matte");

    // A picture needs 17 characters; the mode and alpha count only with one.
    const json short_image = {{"image", "0123456789abcdef"}, {"image_mode", "logo"}, {"image_alpha", 0.5}};
    // At 16 characters the string is one short, so the picture is unset, and its mode and alpha
    // fall back to false and 0 although the look gives both.
    const FaceplateLayout s = faceplate_layout(t.info, &short_image);
    EXPECT_FALSE(s.image);
    EXPECT_FALSE(s.logo);
    EXPECT_EQ(s.image_alpha, 0.0f);
    const json logo = {{"image", "0123456789abcdefg"}, {"image_mode", "logo"}, {"image_alpha", 0.5}};
    const FaceplateLayout l = faceplate_layout(t.info, &logo);
    EXPECT_EQ(l.image, "0123456789abcdefg");
    EXPECT_TRUE(l.logo);
    EXPECT_EQ(l.image_alpha, 0.5f);
    EXPECT_FALSE(l.accent_line);
    const float logo_avail = (jack_top - 0.295f) * 0.6f;  // a logo pushes the knobs down
    EXPECT_NEAR(l.controls[0].y, 0.295f * 0.6f + 0.42f * logo_avail, 1e-6f);
    // The mode is matched by case, so Logo is no logo. A picture without an alpha gets 1, whereas
    // a layout without a picture reports 0.
    const json full = {{"image", "0123456789abcdefg"}, {"image_mode", "Logo"}};
    EXPECT_FALSE(faceplate_layout(t.info, &full).logo);
    EXPECT_EQ(faceplate_layout(t.info, &full).image_alpha, 1.0f);
}

TEST(FaceplateLayout, PositionsFromTheLayoutKey) {
    const FakeType t("fake", 8, {knob("a"), knob("b"), knob("c")}, {cv("i")}, {cv("o")}, 2);
    const float W = 0.192f;
    const json look = {{"layout",
                        {{"p:a", {0.5, 0.5}},
                         {"p:b", {0.5, 0.5, 0.5}},
                         {"p:c", {"a", 1}},
                         {"in:i", {1, 0}},
                         {"out:o", {0.25, 1e300}},
                         {"led:1", {0.1, 0.2}}}}};
    // Keys are p:, in: or out: with an id, or led: with an LED's place in the list. A value must
    // be exactly two numbers, read as fractions of the panel width and height; a bad pair leaves
    // that control at its automatic position and does not affect the others.
    const FaceplateLayout plain = faceplate_layout(t.info);
    const FaceplateLayout f = faceplate_layout(t.info, &look);
    EXPECT_FLOAT_EQ(f.controls[0].x, W / 2.0f);
    EXPECT_FLOAT_EQ(f.controls[0].y, 0.3f);
    EXPECT_NEAR(f.controls[0].label_y, 0.3f + f.controls[0].size * 1.18f + 0.012f, 1e-6f);
    EXPECT_EQ(f.controls[1].x, plain.controls[1].x);  // three numbers: ignored
    EXPECT_EQ(f.controls[2].y, plain.controls[2].y);  // not numbers: ignored
    EXPECT_FLOAT_EQ(f.controls[3].x, W);
    EXPECT_FLOAT_EQ(f.controls[3].y, 0.0f);
    EXPECT_FLOAT_EQ(f.controls[4].x, 0.25f * W);
    // 1e300 is a valid number and so is accepted; it becomes infinite as a float and is neither
    // clamped nor dropped.
    EXPECT_TRUE(std::isinf(f.controls[4].y));  // beyond the 32-bit range
    EXPECT_FLOAT_EQ(f.leds[1].x, 0.1f * W);
    EXPECT_FLOAT_EQ(f.leds[1].y, 0.12f);
    // LEDs without a position spread 0.016 apart about the centre, 0.082 down.
    EXPECT_FLOAT_EQ(f.leds[0].x, -0.5f * 0.016f + W / 2.0f);
    // Two LEDs sit half a step either side of the middle, so this one is at 0.096 − 0.008 = 0.088
    // across. LED 1 still counts in the spread although the key moved it away.
    EXPECT_FLOAT_EQ(f.leds[0].y, 0.082f);
    EXPECT_EQ(f.leds[0].kind, LedKind::LightLed);
    const json bottom = {{"title_pos", "bottom"}, {"hide_name", true}};
    EXPECT_FLOAT_EQ(faceplate_layout(t.info, &bottom).leds[1].y, 0.03f);
}

TEST(FaceplateLayout, StepSequencerLabelsAndLeds) {
    const ModuleInfo& pas8 = *modules::find_info("pas8");
    const FaceplateLayout f = faceplate_layout(pas8);
    // Step knobs show their number counted from 1 and the gate switches stay blank, while a
    // parameter outside the steps keeps its name.
    EXPECT_EQ(param_control(f, pas8, "s3").label, "4");
    EXPECT_EQ(param_control(f, pas8, "g3").label, "");
    EXPECT_EQ(param_control(f, pas8, "gatelen").label, pas8.params[*pas8.param_index("gatelen")].name);
    EXPECT_EQ(param_control(f, pas8, "g3").kind, ControlKind::Switch);
    // Eight step LEDs over the step knobs, whatever the light count.
    ASSERT_EQ(f.leds.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // The temporary id string may die after this line, because the reference returned points
        // into f and not into the id.
        const FaceControl& s = param_control(f, pas8, "s" + std::to_string(i));
        EXPECT_EQ(f.leds[i].kind, LedKind::StepLed);
        EXPECT_EQ(f.leds[i].index, i);
        EXPECT_EQ(f.leds[i].x, s.x);
        EXPECT_NEAR(f.leds[i].y, s.y - (s.size * 1.18f + 0.011f), 1e-7f);
        EXPECT_EQ(f.leds[i].colour, f.look.led);
    }
    // Fixed grids, whatever suits the panel: 8 columns here, 16 on BEATS, 4 on HARMONIA.
    EXPECT_NEAR(param_control(f, pas8, "s1").x, 1.5f * f.width / 8.0f, 1e-6f);
    EXPECT_EQ(param_control(f, pas8, "g0").x, param_control(f, pas8, "s0").x);  // the gates: row 2
    const ModuleInfo& harmonia = *modules::find_info("harmonia");
    const FaceplateLayout hf = faceplate_layout(harmonia);
    EXPECT_NEAR(hf.controls[3].x, 3.5f * hf.width / 4.0f, 1e-6f);
    EXPECT_EQ(hf.controls[4].x, hf.controls[0].x);
    EXPECT_GT(hf.controls[4].y, hf.controls[0].y);

    const json renamed = {{"elements", {{"p:g3", {{"label", "Gate"}}}, {"p:s3", {{"show_label", false}}}}}};
    const FaceplateLayout r = faceplate_layout(pas8, &renamed);
    EXPECT_EQ(param_control(r, pas8, "g3").label, "Gate");
    EXPECT_EQ(param_control(r, pas8, "s3").label, "");

    const ModuleInfo& beats = *modules::find_info("beats");
    const FaceplateLayout bf = faceplate_layout(beats);
    EXPECT_EQ(param_control(bf, beats, "a3").label, "4");
    EXPECT_EQ(param_control(bf, beats, "a15").label, "16");
    EXPECT_EQ(param_control(bf, beats, "b3").label, "");
    EXPECT_EQ(bf.leds.size(), 16u);
    EXPECT_NEAR(param_control(bf, beats, "a1").x, 1.5f * bf.width / 16.0f, 1e-6f);

    const ModuleInfo& stage8 = *modules::find_info("stage8");
    const FaceplateLayout sf = faceplate_layout(stage8);
    EXPECT_EQ(param_control(sf, stage8, "n0").label, "1");
    EXPECT_EQ(param_control(sf, stage8, "c0").label, "");
    EXPECT_EQ(param_control(sf, stage8, "m7").label, "");
    EXPECT_EQ(param_control(sf, stage8, "length").label, stage8.params[*stage8.param_index("length")].name);
}

TEST(FaceplateLayout, StepNumbersReadByTheirRules) {
    // Made-up step types: the id rules, not the built-in ids.
    const FakeType beats("beats", 24, {knob("a+3"), knob("a03"), knob("a"), knob("ax"), knob("a\xc3\xa9"),
                                       knob("b+"), knob("a99999999999999999999")},
                         {}, {});
    // The rules go by type_id, so a made-up type called beats gets them. The text after the a is
    // read as a whole number: +3 and 03 both give 3 and show 4. With nothing, other characters or
    // a number too large to hold after the a, the name stays.
    const FaceplateLayout f = faceplate_layout(beats.info);
    const std::vector<std::string> want = {"4", "4", "a", "ax", "a\xc3\xa9", "b+", "a99999999999999999999"};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(f.controls[i].label, want[i]) << i;
    const FakeType pas8("pas8", 16, {knob("sx"), knob("s1x"), knob("g"), knob("gx")}, {}, {});
    // For pas8 the letter and the length decide, not a digit: sx and gx have two characters and
    // lose their name, while g and s1x have one and three and keep it.
    const FaceplateLayout p8 = faceplate_layout(pas8.info);
    EXPECT_EQ(p8.controls[0].label, "");   // 2 characters starting with s, no number
    EXPECT_EQ(p8.controls[1].label, "s1x");
    EXPECT_EQ(p8.controls[2].label, "g");
    EXPECT_EQ(p8.controls[3].label, "");
}

TEST(FaceplateLayout, KnobSizesKindsAndColours) {
    const FakeType t("fake", 12,
                     {knob("a"), knob("b"), toggle("sw"), p("three", "Three", 0, 2, 0, "", Curve::Step), knob("c")},
                     {}, {});
    const json look = {{"knob_style", "soft"},
                       {"sizes", {{"a", "xl"}, {"b", "huge"}, {"c", "s"}}},
                       {"elements",
                        {{"p:a", {{"size", "m"}, {"color", "#808080"}, {"knob", "metal"}, {"ticks", false}}},
                         {"p:b", {{"color", "#7f7f7f"}, {"cap", "#00ff00"}, {"label_color", "#123"}}},
                         {"p:sw", {{"color", "#ff0000"}, {"label", "Go"}}}}}};
    const FaceplateLayout f = faceplate_layout(t.info, &look);
    const FaceplateLayout plain = faceplate_layout(t.info);
    const float auto_size = plain.controls[1].size;

    EXPECT_FLOAT_EQ(f.controls[0].size, 0.018f);  // the element's size beats "sizes"
    EXPECT_EQ(f.controls[1].size, auto_size);     // an unknown name leaves the automatic size
    EXPECT_FLOAT_EQ(f.controls[4].size, 0.012f);
    EXPECT_FLOAT_EQ(f.controls[4].label_size, 0.00924f);  // 0.012 is not above 0.012
    EXPECT_EQ(f.controls[0].style, "metal");
    EXPECT_EQ(f.controls[1].style, "soft");
    EXPECT_FALSE(f.controls[0].ticks);
    EXPECT_TRUE(f.controls[1].ticks);
    EXPECT_EQ(plain.controls[0].style, "classic");

    // Luminance 0.502 gets the dark pointer, 0.498 the white one, unless "cap" says.
    EXPECT_EQ(f.controls[0].body_colour, Colour::rgb(0x808080));
    EXPECT_EQ(f.controls[0].pointer_colour, Colour::rgb(0x151515));
    EXPECT_EQ(f.controls[0].light_colour, Colour::rgb(0x808080));
    // The body of b, 127 / 255 = 0.498, would call for the white pointer, but its cap colour wins.
    EXPECT_EQ(f.controls[1].pointer_colour, Colour::rgb(0x00ff00));
    EXPECT_EQ(f.controls[1].label_colour, Colour::rgb(0x112233));
    EXPECT_EQ(plain.controls[1].pointer_colour, Colour::rgb(0x151515));  // the fallback knob is light
    EXPECT_EQ(plain.controls[1].body_colour, plain.look.knob);
    EXPECT_EQ(plain.controls[1].light_colour, plain.look.led);

    // A Step parameter over 0..1 is a switch, over 0..2 a knob.
    const FaceControl& sw = f.controls[2];
    EXPECT_EQ(sw.kind, ControlKind::Switch);
    // A switch takes 0.7 of the automatic knob size up to 0.014, a limit reached once that size is
    // 0.02.
    EXPECT_FLOAT_EQ(sw.size, std::min(auto_size * 0.7f, 0.014f));
    EXPECT_NEAR(sw.label_y, sw.y + sw.size + 0.011f, 1e-6f);
    EXPECT_FLOAT_EQ(sw.label_size, 0.01092f);
    EXPECT_EQ(sw.label, "Go");
    EXPECT_EQ(sw.light_colour, Colour::rgb(0xff0000));
    EXPECT_EQ(f.controls[3].kind, ControlKind::Knob);
    EXPECT_EQ(f.controls[3].label, "Three");
}

TEST(FaceplateLayout, JackElements) {
    const FakeType t("fake", 10, {}, {cv("i"), gate("g")}, {cv("o"), cv("p"), cv("q")});
    const json look = {{"jack_nut", "black"},
                       {"output_boxes", false},
                       {"elements",
                        {{"in:g", {{"nut", "silver"}, {"label", "Trig"}}},
                         {"in:i", {{"show_label", false}, {"label", "ignored"}}},
                         {"out:p", {{"boxed", true}, {"box_color", "#010203"}}},
                         {"out:q", {{"boxed", true}, {"label_color", "#040506"}}}}}};
    const FaceplateLayout f = faceplate_layout(t.info, &look);
    // jack_nut applies to i, which has no nut of its own. g is a gate, yet its element's silver
    // replaces both the black and the usual gold.
    EXPECT_EQ(f.controls[0].nut_colour, Colour::rgb(0x2a2a2c));
    EXPECT_EQ(f.controls[0].label, "");
    EXPECT_EQ(f.controls[1].nut_colour, Colour::rgb(0xc4c8cc));
    EXPECT_EQ(f.controls[1].label, "Trig");
    const FaceControl &o = f.controls[2], &p = f.controls[3], &q = f.controls[4];
    // output_boxes turns the boxes off for the whole panel, and an element's boxed turns one on
    // again. Inside a box the label takes the panel colour unless label_color is set, and the box
    // takes the ink colour unless box_color is set.
    EXPECT_FALSE(o.boxed);
    EXPECT_EQ(o.label_colour, f.look.ink);
    EXPECT_TRUE(p.boxed);
    EXPECT_EQ(p.box_colour, Colour::rgb(0x010203));
    EXPECT_EQ(p.label_colour, f.look.bg);
    EXPECT_EQ(q.box_colour, f.look.ink);
    EXPECT_EQ(q.label_colour, Colour::rgb(0x040506));
    for (const FaceControl& c : f.controls) {
        EXPECT_EQ(c.style, "");
        EXPECT_FALSE(c.ticks);
        EXPECT_EQ(c.light_colour, f.look.led);
    }
}

TEST(FaceplateLayout, Decorations) {
    const FakeType t("fake", 10, {}, {}, {});
    const json look = {{"ink", "#102030"},
                       {"decor",
                        {{{"type", "line"}, {"h", 0}},
                         {{"type", "line"}, {"h", 0}, {"w", 0.5}},
                         {{"type", "circle"}, {"x", 0.25}, {"w", 0.1}, {"filled", false}},
                         {{"type", "rect"}, {"y", 1}, {"w", 0}, {"h", 0.1}, {"color", "#ff0000"}},
                         {{"type", "text"}, {"text", "HI"}, {"size", 10}},
                         {{"type", "text"}, {"text", 5}},
                         "not an object",
                         {{"type", "star"}},
                         {{"type", 3}},
                         {{"x", 0.1}}}}};
    const FaceplateLayout f = faceplate_layout(t.info, &look);
    const float W = f.width;
    // Of the ten entries four are skipped: the plain string, the unknown star, the numeric type
    // and the one without a type. The rest keep their order.
    ASSERT_EQ(f.decor.size(), 6u);
    const Colour ink = Colour::rgb(0x102030);
    // Without x and y an element is centred, at (0.12, 0.3) on this panel. A line defaults to 0.3
    // of the width, and a height of 0 is raised to 0.0008. The comparison is exact, so regrouping
    // these products could change the last bit and fail.
    EXPECT_EQ(f.decor[0], DecorElement(DecorLine{0.5f * W, 0.3f, 0.3f * W, 0.0008f, ink}));
    EXPECT_EQ(std::get<DecorLine>(f.decor[1]).w, 0.5f * W);
    EXPECT_EQ(f.decor[2], DecorElement(DecorCircle{0.25f * W, 0.3f, 0.1f * W / 2.0f, ink, false}));
    // The zero width is raised to 0.0005, and heights scale by the panel height of 0.6, so 0.1
    // becomes 0.06.
    EXPECT_EQ(f.decor[3], DecorElement(DecorRect{0.5f * W, 0.6f, 0.0005f, 0.1f * 0.6f, Colour::rgb(0xff0000), true}));
    EXPECT_EQ(f.decor[4], DecorElement(DecorText{"HI", 0.5f * W, 0.3f, 10.0f * 0.00042f, ink}));
    // A text that is not a string becomes TEXT, and a missing size counts as 28, scaled by 0.00042
    // to 0.01176.
    EXPECT_EQ(std::get<DecorText>(f.decor[5]).text, "TEXT");
    EXPECT_FLOAT_EQ(std::get<DecorText>(f.decor[5]).size, 28.0f * 0.00042f);
}

TEST(FaceplateLayout, AnyLookValueGivesALayout) {
    const ModuleInfo& vca = *modules::find_info("vca");
    const FaceplateLayout plain = faceplate_layout(vca);
    // A look that is not an object, or is an empty one, must give the same layout as no look at
    // all.
    for (const json& look : {json(nullptr), json("look"), json::array({1, 2}), json(3.5), json::object()})
        EXPECT_EQ(faceplate_layout(vca, &look), plain) << look.dump();
    // Every key of the wrong type counts as absent.
    const json wrong = {{"image", 5},        {"hide_name", "yes"},  {"title_pos", 1},  {"finish", false},
                        {"screws", "no"},    {"decor", "line"},     {"knob_style", 2}, {"sizes", {1, 2}},
                        {"jack_nut", {}},    {"output_boxes", 0},   {"elements", "x"}, {"layout", {{"p:level", "x"}}},
                        {"accent_line", 1},  {"title_size", nullptr}};
    EXPECT_EQ(faceplate_layout(vca, &wrong), plain);
    // The same holds one level down: wrongly typed element fields, a colour with two digits and an
    // element that is a string all leave the defaults.
    const json wrong_elements = {{"elements",
                                  {{"p:level", {{"size", 1}, {"label", 2}, {"color", "#12"}, {"ticks", "no"}}},
                                   {"in:in", "x"}}}};
    EXPECT_EQ(faceplate_layout(vca, &wrong_elements), plain);
}

TEST(FaceplateLayout, DegenerateTypesStillLayOut) {
    // With 0 HP the width is 0 and floor(0 / 2.5) gives no jacks per row, so this covers the case
    // where that count cannot serve as a divisor.
    const FakeType zero("fake", 0, {knob("a")}, {cv("i")}, {cv("o")}, 3);
    const FaceplateLayout z = faceplate_layout(zero.info);
    EXPECT_EQ(z.controls.size(), 2u + 1u);
    EXPECT_EQ(z.leds.size(), 3u);
    std::vector<ParamInfo> many;
    std::vector<std::string> ids;
    for (int i = 0; i < 32; ++i) ids.push_back("k" + std::to_string(i));
    // A second loop, because knob() takes a view: growing ids could move its strings and leave
    // views taken earlier dangling. Here ids has its final size before the first view is made.
    for (const std::string& id : ids) many.push_back(knob(id));
    std::vector<PortInfo> jacks(16, cv("j"));
    const FakeType crowded("fake", 2, many, jacks, jacks, 8);
    const FaceplateLayout c = faceplate_layout(crowded.info);
    // There are 32 knobs and 32 jacks, and the jacks all sharing one id does not merge them. In
    // single file the jacks would need 32 × 0.105 = 3.36 of a height of 1, so nothing is left for
    // the knobs.
    EXPECT_EQ(c.controls.size(), 64u);
    for (const FaceControl& k : c.controls) {
        if (!is_jack(k.kind)) {
            EXPECT_EQ(k.size, 0.009f);  // no room left: the smallest knobs
        }
    }
}
