// The demo racks: the table, each demo loaded from it with the counts and
// places the demos are made of, the builder's three operations and their
// messages, and demos that fail midway.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "modules/registry.h"
#include "playable/demo_racks.h"
#include "studio_rig.h"

using namespace vantorium;
using vantorium::test::StudioRig;

namespace {

// What each demo is made of, counted from its description: modules with the
// output, cables with the two into the output, knob assignments, named
// macros, and where the output lands.
struct DemoShape {
    std::string_view id;
    std::string_view name;
    std::size_t modules, cables, assignments, names;
    RackPlace output;
    float volume;
};

// Examples of the counting: "pad" has A, 4 swarms, 4 envelopes, Q, L, F, N, R
// and the output (15); 4 x 4 voice cables, 6 more and 2 into the output (24);
// 1 + 4 + 4 + 4 + 1 + 1 + 1 + 1 knobs (17). "kit" feeds F "out" into both
// output inputs (9 + 2 cables). "fx-dub" assigns B and C, or D and E, four
// times (8).
constexpr DemoShape SHAPES[] = {
    {"acid", "Acid Bass", 11, 14, 8, 7, {0, 72, 0}, 0.8f},
    {"pad", "Ambient Pad", 15, 24, 17, 8, {0, 44, 1}, 0.8f},
    {"arp", "Berlin Arp", 11, 16, 8, 8, {0, 74, 0}, 0.8f},
    {"bongo", "West Coast Bongos", 7, 9, 6, 6, {0, 48, 0}, 0.8f},
    {"stab", "Techno Stab", 9, 12, 8, 8, {0, 62, 0}, 0.8f},
    {"keys", "Lo-Fi Keys", 15, 23, 12, 6, {0, 40, 1}, 0.8f},
    {"dub", "Dub Chord", 10, 13, 7, 7, {0, 70, 0}, 1.0f},
    {"kit", "Kit on Keys", 7, 11, 7, 7, {0, 54, 0}, 0.8f},
    {"vox", "Vowel Lead", 12, 16, 7, 6, {0, 74, 0}, 0.8f},
    {"fx-dub", "Dub Echo", 6, 6, 8, 4, {0, 38, 0}, 1.0f},
    {"fx-tape", "Lo-Fi Tape", 7, 8, 7, 4, {0, 34, 0}, 1.0f},
    {"fx-filter", "Beat Filter", 5, 6, 5, 5, {0, 34, 0}, 1.0f},
    {"fx-shimmer", "Shimmer Space", 4, 6, 5, 5, {0, 28, 0}, 1.0f},
    {"fx-phaser", "Stereo Phaser", 4, 4, 8, 4, {0, 18, 0}, 1.0f},
};

// The demo's row of SHAPES, or a failure that names the demo.
const DemoShape* shape_of(const DemoRack& demo) {
    for (const DemoShape& shape : SHAPES)
        if (shape.id == demo.id) return &shape;
    ADD_FAILURE() << "the demo \"" << demo.id << "\" has no row in SHAPES";
    return nullptr;
}

StudioKind kind_of(const DemoRack& d) { return d.is_effect ? StudioKind::Effect : StudioKind::Instrument; }

std::uint16_t output_of(const Studio& s) {
    for (const std::uint16_t id : s.module_ids())
        if (s.module_info(id)->type_id == demo_text::OUTPUT_TYPE) return id;
    ADD_FAILURE() << "no output module";
    return 0;
}

std::size_t named_macros(const Studio& s) {
    const auto names = s.macro_names();
    return static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const auto& n) { return !n.empty(); }));
}

// The module and output port whose cable ends at that input.
std::pair<std::uint16_t, std::string> source_of(const Studio& s, std::uint16_t to, std::string_view input) {
    const auto& inputs = s.module_info(to)->inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].id == input)
            if (const auto c = s.cable_into(to, i))
                return {c->from_slot, std::string(s.module_info(c->from_slot)->outputs[c->from_output].id)};
    return {0, "(none)"};
}

std::vector<std::uint16_t> ids_of_type(const Studio& s, std::string_view type) {
    std::vector<std::uint16_t> out;
    for (const std::uint16_t id : s.module_ids())
        if (s.module_info(id)->type_id == type) out.push_back(id);
    return out;
}

}  // namespace

TEST(DemoTable, HoldsEveryDemoInMenuOrderAndFindsExactIds) {
    std::vector<std::string_view> table, shaped;
    for (const DemoRack& d : DEMO_RACKS) table.push_back(d.id);
    for (const DemoShape& shape : SHAPES) shaped.push_back(shape.id);
    ASSERT_EQ(shaped, table) << "SHAPES holds one row for each demo, in the table's order";
    for (std::size_t i = 0; i < DEMO_RACKS.size(); ++i) {
        const DemoRack& d = DEMO_RACKS[i];
        EXPECT_EQ(d.name, SHAPES[i].name);
        EXPECT_EQ(d.is_effect, d.id.starts_with("fx-")) << d.id;
        // The instruments first, then the effects.
        if (i > 0) {
            EXPECT_LE(DEMO_RACKS[i - 1].is_effect, d.is_effect) << d.id;
        }
        EXPECT_EQ(DemoRack::by_id(d.id), &d);
    }
    EXPECT_EQ(DEMO_RACKS[1].category, "Pad \u00b7 4 voices");
    EXPECT_EQ(DEMO_RACKS[7].description,
              "A drum kit on your keyboard: C1 kick, D1 snare, F1 tom, F#1 hat (General MIDI notes).");
    for (const std::string_view miss : {"FX-DUB", "Acid", "", "fx-dub ", "dub2"})
        EXPECT_EQ(DemoRack::by_id(miss), nullptr) << miss;
}

// Each demo into a studio that had another rack and another patch: the main
// rack alone, the counts, every module in its row at 2 HP plus the widths
// before it, the output's place and volume, and a document that reads back
// without a warning.
TEST(DemoRacks, EachLoadsIntoAClearedMainRackWithItsCounts) {
    for (const DemoRack& demo : DEMO_RACKS) {
        const DemoShape* found = shape_of(demo);
        if (!found) continue;
        const DemoShape& shape = *found;
        SCOPED_TRACE(std::string(demo.id));
        StudioRig rig(kind_of(demo));
        Studio& s = rig.studio;
        ASSERT_TRUE(s.add_rack("pod60"));
        ASSERT_TRUE(s.add_module("vca", RackPlace{1, 0, 0}));
        s.game["theirs"] = true;
        const std::uint64_t before = s.revision();

        ASSERT_EQ(load_demo(s, demo), StudioResult<void>{});
        rig.drain();
        EXPECT_EQ(s.racks, std::vector<Rack>{main_rack()});
        EXPECT_EQ(s.name, demo.name);
        EXPECT_FALSE(s.game.contains("theirs"));
        EXPECT_GT(s.revision(), before);
        EXPECT_EQ(s.module_ids().size(), shape.modules);
        EXPECT_EQ(s.handle().cables().size(), shape.cables);
        EXPECT_EQ(s.macro_assignments().size(), shape.assignments);
        EXPECT_EQ(named_macros(s), shape.names);

        std::map<std::uint8_t, std::uint32_t> next_hp;  // per row, from the left edge at 2 HP
        for (const std::uint16_t id : s.module_ids()) {
            const auto place = s.module_place(id);
            ASSERT_TRUE(place) << id;
            EXPECT_EQ(place->rack, MAIN_RACK_ID);
            const auto [at, fresh] = next_hp.try_emplace(place->row, demo_text::FIRST_HP);
            EXPECT_EQ(place->hp, at->second) << s.module_info(id)->type_id;
            at->second += s.module_info(id)->hp;
        }
        const std::uint16_t out = output_of(s);
        EXPECT_EQ(s.module_place(out), shape.output);
        EXPECT_EQ(s.handle().param_named(out, demo_text::OUTPUT_VOLUME), shape.volume);

        // The whole studio reads back into a fresh one without a warning.
        StudioRig other(kind_of(demo));
        const auto warnings = other.studio.read_json(s.write_json());
        ASSERT_TRUE(warnings) << warnings.error();
        EXPECT_TRUE(warnings->empty());
        EXPECT_EQ(json_io::compact(other.studio.write_json()), json_io::compact(s.write_json()));
    }
}

// The recipes against what the studio holds: every type in placing order,
// every value unclamped, every macro knob a parameter of its module.
TEST(DemoRacks, EveryValueAndKnobOfTheRecipesLandsAsWritten) {
    for (const DemoRack& demo : DEMO_RACKS) {
        SCOPED_TRACE(std::string(demo.id));
        StudioRig rig(kind_of(demo));
        Studio& s = rig.studio;
        ASSERT_TRUE(load_demo(s, demo));
        const auto ids = s.module_ids();
        const DemoRecipe& r = demo.recipe();
        std::size_t index = 0;
        for (const DemoModule& m : r.modules)
            for (std::uint8_t k = 0; k < m.count; ++k, ++index) {
                ASSERT_LT(index, ids.size());
                EXPECT_EQ(s.module_info(ids[index])->type_id, m.type);
                for (const auto& [param, value] : m.params)
                    EXPECT_EQ(s.handle().param_named(ids[index], param), value) << m.type << "." << param;
            }
        for (std::size_t macro = 0; macro < r.macros.size(); ++macro)
            for (const DemoKnob& knob : r.macros[macro].knobs)
                for (std::uint8_t k = 0; k < knob.count; ++k) {
                    const std::uint16_t id = ids.at(knob.module + k);
                    EXPECT_TRUE(s.handle().param_named(id, knob.param))
                        << s.module_info(id)->type_id << "." << knob.param;
                    const auto assigned = s.knob_macro(id, knob.param);
                    ASSERT_TRUE(assigned) << s.module_info(id)->type_id << "." << knob.param;
                    EXPECT_EQ(assigned->macro, macro);
                }
        rig.drain();
    }
}

// The knobs of each macro against their recipe positions: where they share
// one, the whole range; else one width, 1 less their spread, over which they
// keep their distances, and at the value the editor's load gives the macro
// (from its first knob) each stands at its recipe value. The two echoes'
// feedbacks of "fx-dub" and the two phasers' rates of "fx-phaser" differ.
TEST(DemoRacks, KnobsOfOneMacroKeepTheirRecipeDistancesOverItsSweep) {
    std::vector<std::string> apart;
    for (const DemoRack& demo : DEMO_RACKS) {
        SCOPED_TRACE(std::string(demo.id));
        StudioRig rig(kind_of(demo));
        Studio& s = rig.studio;
        ASSERT_TRUE(load_demo(s, demo));
        for (std::uint8_t number = 1; number <= MACRO_COUNT; ++number) {
            std::vector<MacroTarget> knobs;
            std::vector<float> recipe, position;
            for (const MacroAssignment& a : s.macro_assignments()) {
                if (a.target.macro_number != number) continue;
                knobs.push_back(a.target);
                recipe.push_back(s.param_value(a.module, a.param));
                position.push_back(knob_position(a.target.min, a.target.max,
                                                 static_cast<Curve>(a.target.curve), recipe.back()));
            }
            if (knobs.empty()) continue;
            const auto [low, high] = std::minmax_element(position.begin(), position.end());
            const float spread = *high - *low;
            if (spread > 0.0f) apart.push_back(std::string(demo.id) + " " + s.macro_names()[number - 1u]);
            const MacroTarget& first = knobs[0];
            const float loaded = (position[0] - first.from) / (first.to - first.from);
            for (std::size_t k = 0; k < knobs.size(); ++k) {
                const MacroTarget& t = knobs[k];
                if (spread == 0.0f) {
                    EXPECT_EQ(t.from, 0.0f);
                    EXPECT_EQ(t.to, 1.0f);
                }
                EXPECT_GE(t.from, 0.0f);
                EXPECT_LE(t.to, 1.0f);
                EXPECT_NEAR(t.to - t.from, 1.0f - spread, 1e-6f);
                EXPECT_NEAR(macro_knob_value(t, loaded), recipe[k], 1e-6f * std::max(1.0f, recipe[k]));
                for (const float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
                    auto at = [&](const MacroTarget& m) {
                        return knob_position(m.min, m.max, static_cast<Curve>(m.curve), macro_knob_value(m, v));
                    };
                    EXPECT_NEAR(at(t) - at(first), position[k] - position[0], 1e-5f) << int{number} << " at " << v;
                }
            }
        }
        rig.drain();
    }
    for (const char* pair : {"fx-dub Feedbk", "fx-phaser Rate"})
        EXPECT_NE(std::find(apart.begin(), apart.end(), pair), apart.end()) << pair;
}

TEST(DemoRacks, ThePhaserAndTheFilterAsDescribed) {
    StudioRig rig(StudioKind::Effect);
    Studio& s = rig.studio;
    ASSERT_TRUE(load_demo(s, *DemoRack::by_id("fx-phaser")));
    std::vector<std::uint16_t> hps;
    for (const std::uint16_t id : s.module_ids()) hps.push_back(s.module_place(id)->hp);
    EXPECT_EQ(hps, (std::vector<std::uint16_t>{2, 6, 12, 18}));
    EXPECT_EQ(s.macro_names(), (std::array<std::string, MACRO_COUNT>{"Rate", "Depth", "Feedbk", "Mix"}));
    EXPECT_EQ(s.macro_assignments().size(), 8u);

    ASSERT_TRUE(load_demo(s, *DemoRack::by_id("fx-filter")));
    EXPECT_EQ(json_io::compact(s.game.at("plugin_macro_names")),
              R"(["Cutoff","Reso","Sweep","Mode","Spread","","",""])");
}

TEST(DemoRacks, KitNamesItsSevenMacros) {
    StudioRig rig;
    Studio& s = rig.studio;
    ASSERT_TRUE(load_demo(s, *DemoRack::by_id("kit")));
    const auto names = s.macro_names();
    EXPECT_EQ(names[1], "Kick dc");
    EXPECT_EQ(names[7], "");
    // The filtered kit goes to both sides.
    const std::uint16_t out = output_of(s);
    const auto spring = ids_of_type(s, "spring").at(0);
    EXPECT_EQ(source_of(s, out, "l"), (std::pair<std::uint16_t, std::string>{spring, "out"}));
    EXPECT_EQ(source_of(s, out, "r"), (std::pair<std::uint16_t, std::string>{spring, "out"}));
}

// The voice cables of "pad" and "keys" take the voice's own module and the
// numbered jack of the shared one.
TEST(DemoRacks, FourVoiceDemosPatchEachVoiceByNumber) {
    struct Voices {
        std::string_view demo, source, source_out;
    };
    for (const Voices v : {Voices{"pad", "swarm", "mono"}, Voices{"keys", "osc110", "tri"}}) {
        SCOPED_TRACE(std::string(v.demo));
        StudioRig rig;
        Studio& s = rig.studio;
        ASSERT_TRUE(load_demo(s, *DemoRack::by_id(v.demo)));
        const std::uint16_t midi = ids_of_type(s, "midi4").at(0);
        const std::uint16_t vca = ids_of_type(s, "quadvca").at(0);
        const auto sources = ids_of_type(s, v.source);
        const auto envelopes = ids_of_type(s, "adsr");
        ASSERT_EQ(sources.size(), 4u);
        ASSERT_EQ(envelopes.size(), 4u);
        for (std::size_t n = 1; n <= 4; ++n) {
            const std::string number = std::to_string(n);
            using Source = std::pair<std::uint16_t, std::string>;
            EXPECT_EQ(source_of(s, sources[n - 1], "voct"), (Source{midi, "v" + number}));
            EXPECT_EQ(source_of(s, envelopes[n - 1], "gate"), (Source{midi, "g" + number}));
            EXPECT_EQ(source_of(s, vca, "i" + number), (Source{sources[n - 1], std::string(v.source_out)}));
            EXPECT_EQ(source_of(s, vca, "c" + number), (Source{envelopes[n - 1], "env"}));
        }
        // Nine voice modules in row 0, the rest and the output in row 1.
        std::size_t row1 = 0;
        for (const std::uint16_t id : s.module_ids()) row1 += s.module_place(id)->row == 1;
        EXPECT_EQ(row1, 6u);
    }
}

// ---- the builder's operations ----

TEST(DemoBuilder, PlaceAdvancesByTheWidthWhereverTheModuleLands) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    DemoBuilder b{s};
    const auto vca = b.place("vca", {});
    ASSERT_TRUE(vca);
    EXPECT_EQ(s.module_place(*vca), (RackPlace{0, 2, 0}));
    EXPECT_EQ(b.cursor, 6);
    // HP 4 is taken by the VCA: the envelope goes to the first free place.
    b.cursor = 4;
    const auto env = b.place("adsr", {});
    ASSERT_TRUE(env);
    EXPECT_EQ(s.module_place(*env), (RackPlace{0, 6, 0}));
    EXPECT_EQ(b.cursor, 10);
    b.row = 1;
    const NamedValue values[] = {{"attack", 0.5f}, {"attack", 0.25f}, {"sustain", 2.0f}};
    const auto second = b.place("adsr", values);
    ASSERT_TRUE(second);
    EXPECT_EQ(s.module_place(*second), (RackPlace{0, 10, 1}));
    EXPECT_EQ(s.handle().param_named(*second, "attack"), 0.25f);  // in the order given
    EXPECT_EQ(s.handle().param_named(*second, "sustain"), 1.0f);  // clamped to the range
}

TEST(DemoBuilder, RefusalsNameWhatWasRefused) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    DemoBuilder b{s};
    EXPECT_EQ(b.place("nope", {}), (StudioResult<std::uint16_t>{std::unexpected("unknown module nope")}));
    EXPECT_EQ(b.cursor, 2);
    EXPECT_TRUE(s.module_ids().empty());

    const NamedValue typo[] = {{"level", 0.5f}, {"levl", 1.0f}};
    EXPECT_EQ(b.place("vca", typo),
              (StudioResult<std::uint16_t>{std::unexpected("vca.levl: unknown parameter: levl")}));
    ASSERT_EQ(s.module_ids().size(), 1u);  // the module stays, with the values before the refused one
    const std::uint16_t vca = s.module_ids()[0];
    EXPECT_EQ(s.handle().param_named(vca, "level"), 0.5f);
    EXPECT_EQ(b.cursor, 6);

    EXPECT_EQ(b.cable(vca, "outt", vca, "in"),
              (StudioResult<void>{std::unexpected("outt \u2192 in: unknown jack: outt")}));
    EXPECT_EQ(b.cable(vca, "out", 99, "in"),
              (StudioResult<void>{std::unexpected("out \u2192 in: module not found: 99")}));
    EXPECT_TRUE(s.handle().cables().empty());
}

TEST(DemoBuilder, PlaceFailsWhenTheMainRackIsFull) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    DemoBuilder b{s};
    // Ten 12 HP modules fill each 126 HP row, the first row from HP 2 and the
    // second from HP 0 once the cursor has run past the first.
    std::size_t placed = 0;
    StudioResult<std::uint16_t> last;
    while ((last = b.place("nuage", {})) && placed < 30) ++placed;
    EXPECT_EQ(placed, 20u);
    EXPECT_EQ(last, (StudioResult<std::uint16_t>{std::unexpected("No room left for GRAINS (12 HP): add a rack.")}));
    EXPECT_EQ(s.racks.size(), 1u);
}

TEST(DemoBuilder, OutputIsPlacedAtTheDemoVolumeAndFedBothSides) {
    StudioRig rig;
    Studio& s = rig.emptied().studio;
    DemoBuilder b{s};
    const std::uint16_t verb = b.place("brume", {}).value();
    const auto out = b.output({verb, "l"}, {verb, "r"});
    ASSERT_TRUE(out);
    EXPECT_EQ(s.module_info(*out)->type_id, "sortie");
    EXPECT_EQ(s.module_place(*out), (RackPlace{0, 12, 0}));
    EXPECT_EQ(s.handle().param_named(*out, "volume"), 0.8f);
    EXPECT_EQ(source_of(s, *out, "l"), (std::pair<std::uint16_t, std::string>{verb, "l"}));
    EXPECT_EQ(source_of(s, *out, "r"), (std::pair<std::uint16_t, std::string>{verb, "r"}));
    EXPECT_EQ(b.output({verb, "wet"}, {verb, "r"}),
              (StudioResult<std::uint16_t>{std::unexpected("wet \u2192 l: unknown jack: wet")}));
}

// ---- demos that fail midway ----

namespace {

const DemoRecipe& unknown_type() {
    static const DemoRecipe r{.modules = {{"vca", {}}, {"nope", {}}, {"vca", {}}},
                              .macros = {{"Level", {{0, "level"}}}}};
    return r;
}
const DemoRecipe& refused_param() {
    static const DemoRecipe r{.modules = {{"vca", {}}, {"adsr", {{"attack", 0.1f}, {"atack", 0.2f}}}},
                              .macros = {{"Level", {{0, "level"}}}}};
    return r;
}
const DemoRecipe& refused_cable() {
    static const DemoRecipe r{.modules = {{"vca", {}, 2}},
                              .cables = {{{0, "out"}, {1, "in"}}, {{1, "out"}, {0, "gate"}}},
                              .macros = {{"Level", {{0, "level"}}}}};
    return r;
}
const DemoRecipe& refused_output() {
    static const DemoRecipe r{.modules = {{"vca", {}}}, .left = {0, "out"}, .right = {0, "wet"}};
    return r;
}
const DemoRecipe& past_its_modules() {
    static const DemoRecipe r{.modules = {{"vca", {}}}, .cables = {{{0, "out"}, {3, "in"}}}};
    return r;
}

}  // namespace

// A demo that fails part way fails on a trial studio first: its message
// comes back and the studio is as it was, down to the bytes of its save.
TEST(DemoRacks, AFailingDemoLeavesTheStudioAsItWas) {
    struct Case {
        const DemoRecipe& (*recipe)();
        std::string message;
    };
    const Case cases[] = {
        {unknown_type, "unknown module nope"},
        {refused_param, "adsr.atack: unknown parameter: atack"},
        {refused_cable, "out \u2192 gate: unknown jack: gate"},
        {refused_output, "wet \u2192 r: unknown jack: wet"},
        {past_its_modules, std::string(demo_text::RECIPE_FAULT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        StudioRig rig;
        Studio& s = rig.studio;
        ASSERT_TRUE(s.add_rack("pod60"));
        const std::string before = s.plugin_document(nullptr);
        const std::uint64_t revision = s.revision();
        const DemoRack broken{"broken", "Broken", "Test", "", c.recipe, false};
        EXPECT_EQ(load_demo(s, broken), (StudioResult<void>{std::unexpected(c.message)}));
        EXPECT_EQ(s.plugin_document(nullptr), before);
        EXPECT_EQ(s.revision(), revision);
    }
}
